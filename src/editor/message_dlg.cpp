/*
 * Builds a modal form with a text edit, OK, Cancel and a live count. Each change of the edit runs
 * OnChange, which copies the text to m_strMessage and refreshes the count, so the text is already
 * in place when the dialog ends, after Cancel too. Key presses for the edit pass through
 * eventFilter first, which decides what Enter does.
 */
#include "editor/message_dlg.h"

#include "ui/dialog_controls.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace dialog_controls;

CMessageDlg::CMessageDlg(QWidget* parent)
    : CTemplateDialog({kTemplateId, QStringLiteral("Message"), QSize(316, 70), true, false}, parent)
{
    const CDialogUnits& du = Units();
    AddStatic(this, du, kNoId,
              QStringLiteral("Enter a message for the image (leave blank for no message)"),
              QRect(7, 7, 194, 8));
    m_edit = new QPlainTextEdit(this);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to OK instead of typing a tab character.
    m_edit->setTabChangesFocus(true);
    Place(m_edit, kIdEdit, QRect(7, 19, 247, 44), du);
    m_edit->installEventFilter(this);
    connect(m_edit, &QPlainTextEdit::textChanged, this, &CMessageDlg::OnChange);

    QPushButton* ok = AddButton(this, du, kIdOk, QStringLiteral("OK"), QRect(259, 7, 50, 14), true);
    QPushButton* cancel =
        AddButton(this, du, kIdCancel, QStringLiteral("Cancel"), QRect(259, 25, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    AddStatic(this, du, kNoId, QStringLiteral("Chars:"), QRect(267, 55, 22, 8));
    m_count = AddStatic(this, du, kIdCount, QStringLiteral("0"), QRect(294, 55, 15, 8));
    m_count->setAlignment(Qt::AlignRight | Qt::AlignTop);

    setTabOrder(m_edit, ok);
    setTabOrder(ok, cancel);
    m_edit->setFocus();
}

int CMessageDlg::CountOf(const QString& text)
{
    // UCS-4 counts a surrogate pair once: "a", a character outside the BMP, a line break and "b"
    // are 4, plus 1 for the break, so 5.
    const qsizetype characters = text.toUcs4().size();
    return static_cast<int>(characters + text.count(QLatin1Char('\n')));
}

void CMessageDlg::OnChange()
{
    m_strMessage = m_edit->toPlainText();
    m_count->setText(QString::number(CountOf(m_strMessage)));
}

bool CMessageDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The edit does not take Enter: it ends the dialog, and Ctrl+Enter breaks the
            // line instead.
            if (key->modifiers() & Qt::ControlModifier) {
                // The insertion fires textChanged, so OnChange counts the new break.
                m_edit->insertPlainText(QStringLiteral("\n"));
            } else {
                accept();
            }
            // Swallows the key; the edit would otherwise act on it as well.
            return true;
        }
    }
    return CTemplateDialog::eventFilter(watched, event);
}
