#include "editor/note_edit.h"

#include "editor/model/note.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>

CNoteEdit::CNoteEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("noteEdit"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    FitToScale(1);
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

void CNoteEdit::FitToScale(qreal devicePixelRatio)
{
    QFont font = CNote::Font();
    font.setPointSizeF(font.pointSizeF() / devicePixelRatio);
    setFont(font);
    // The text keeps its distance from the note's sides as the document's margin: a viewport
    // margin would cut the glyphs that reach left of their line (the hook of a "j"). The
    // document margin lies above the first line too, so the viewport starts that much above
    // the edit, and the lines stand where the closed note draws them.
    const int margin = qRound(kSideMargin / devicePixelRatio);
    document()->setDocumentMargin(margin);
    setViewportMargins(0, -margin, 0, -margin);
}

qreal CNoteEdit::ContentHeight() const
{
    qreal height = 0;
    const QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        height += layout->blockBoundingRect(block).height();
    }
    // The plain text layout counts the document margin below the last block; the note has
    // no margin above or below its lines.
    return height - document()->documentMargin();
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
