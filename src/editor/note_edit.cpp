#include "editor/note_edit.h"

#include "editor/model/note.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTextDocument>

CNoteEdit::CNoteEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("noteEdit"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(CNote::Font());
    document()->setDocumentMargin(0);
    setViewportMargins(kSideMargin, 0, kSideMargin, 0);
    setBackgroundVisible(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    setPalette(palette);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(CNote::kWidth, CNote::kMinHeight);
    hide();
}

void CNoteEdit::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    // The edit's own context menu takes the focus only for a moment.
    if (event->reason() != Qt::PopupFocusReason) {
        emit Finished();
    }
}

void CNoteEdit::keyPressEvent(QKeyEvent* event)
{
    // Escape keeps what was typed: there is no cancel.
    if (event->key() == Qt::Key_Escape) {
        emit Finished();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
