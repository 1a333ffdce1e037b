#include "service/dialogs/account_dialog_style.h"

#include "ui/dialog_controls.h"

#include <QLabel>
#include <QLineEdit>

namespace account_dialog_style {

QLabel* AddHead(QWidget* dialog, const CDialogUnits& du, const QString& title,
                const QRect& titleUnits)
{
    dialog_controls::AddIcon(dialog, du, {7, 7, 20, 20});
    return dialog_controls::AddStatic(dialog, du, kTitleId, title, titleUnits);
}

QLineEdit* AddField(QWidget* dialog, const CDialogUnits& du, const QString& label,
                    const QRect& labelUnits, int id, const QRect& units, bool password)
{
    QLabel* name =
        dialog_controls::AddStatic(dialog, du, dialog_controls::kNoId, label, labelUnits);
    QLineEdit* edit = dialog_controls::AddEdit(dialog, du, id, units, password);
    name->setBuddy(edit);
    return edit;
}

QLabel* AddNotice(QWidget* dialog, const CDialogUnits& du, const QString& text, const QRect& units)
{
    QLabel* notice = dialog_controls::AddStatic(dialog, du, kNoticeId, text, units);
    SetUpNotice(notice);
    return notice;
}

void SetUpNotice(QLabel* notice)
{
    notice->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    notice->setLineWidth(1);
    notice->setWordWrap(true);
    QPalette colours = notice->palette();
    colours.setColor(QPalette::WindowText, QColor(255, 0, 0));
    notice->setPalette(colours);
    notice->hide();
}

QFont BoldCopy(const QFont& font)
{
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    return bold;
}

} // namespace account_dialog_style
