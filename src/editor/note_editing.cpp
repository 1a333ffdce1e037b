#include "editor/note_editing.h"

#include "editor/drawing_wnd.h"
#include "editor/model/note.h"
#include "editor/model/picture.h"
#include "editor/note_edit.h"

#include <QSignalBlocker>
#include <QtMath>
#include <algorithm>

CNoteEditing::CNoteEditing(CDrawingWnd& canvas) : m_canvas(canvas) {}

bool CNoteEditing::IsOpen() const
{
    return m_pEdit && m_pEdit->isVisible();
}

void CNoteEditing::OnClick(int x, int y)
{
    // A click while a note is open only closes it.
    if (IsOpen()) {
        End();
        return;
    }
    CNote* note = m_canvas.m_pPicture->NoteAt(x, y);
    if (!note) {
        return; // outside the crop
    }
    m_pNote = note;
    m_strOpened = note->GetText();
    if (!m_pEdit) {
        m_pEdit = new CNoteEdit(&m_canvas);
        connect(m_pEdit, &CNoteEdit::Finished, this, &CNoteEditing::End);
        connect(m_pEdit, &QPlainTextEdit::textChanged, this, &CNoteEditing::OnTextChange);
    }
    const QPoint scroll(m_canvas.m_nScrollX, m_canvas.m_nScrollY);
    m_pEdit->raise(); // above the scroll bars
    m_pEdit->FitToScale(m_canvas.Scale());
    {
        const QSignalBlocker quiet(m_pEdit);
        m_pEdit->setGeometry(m_canvas.ToWidget(note->m_rcNote.translated(-scroll)));
        m_pEdit->setPlainText(note->GetText());
        m_pEdit->moveCursor(QTextCursor::End);
        m_pEdit->ensureCursorVisible();
    }
    // While open, the canvas draws the empty box and the edit shows the text over it.
    CPicture* picture = m_canvas.m_pPicture;
    picture->OpenNote(note);
    if (!note->GetText().isEmpty()) {
        note->SetText(QString());
        if (picture->IsSettled(note)) {
            picture->MarkupsChanged(note->Bounds());
        }
    }
    m_pEdit->show();
    m_pEdit->setFocus(Qt::OtherFocusReason);
    m_canvas.Repaint(note->m_rcNote.translated(-scroll));
}

void CNoteEditing::OnTextChange()
{
    if (!m_pEdit || !m_pNote) {
        return;
    }
    const QString text = m_pEdit->toPlainText();
    const int textWidth = CNote::TextRect(m_pNote->m_rcNote).width();
    // Scaled, the edit lays its lines out in widget coordinates, each rounded up there: it
    // may need a little more than the note's own measure.
    const int editNeeds = qCeil(m_pEdit->ContentHeight() * m_canvas.Scale());
    // The note grows with its text up to the height of its bounds; the text beyond that is
    // cut off at its bottom (the edit scrolls to the caret meanwhile).
    const int height =
        std::min(std::max({CNote::TextHeight(text, textWidth), editNeeds, int(CNote::kMinHeight)}),
                 std::max(m_pNote->m_rcBounds.height(), int(CNote::kMinHeight)));
    const QRect before = m_pNote->m_rcNote;
    const QRect beforeBounds = m_pNote->Bounds();
    m_pNote->m_rcNote.setHeight(height);
    m_pNote->FitInside();
    const bool resized = m_pNote->m_rcNote != before;
    if (resized && m_canvas.m_pPicture->IsSettled(m_pNote)) {
        m_canvas.m_pPicture->MarkupsChanged(beforeBounds.united(m_pNote->Bounds()));
    }
    const QPoint scroll(m_canvas.m_nScrollX, m_canvas.m_nScrollY);
    // The edit keeps the note's size, so the caret stays visible in an emptied note too.
    m_pEdit->setGeometry(m_canvas.ToWidget(m_pNote->m_rcNote.translated(-scroll)));
    Invalidate();
    // A note that shrinks by more than the margin repainted around the edit (all its text
    // deleted at once) would leave its old box behind.
    if (resized) {
        m_canvas.Repaint(before.translated(-scroll).adjusted(-2, -2, 2, 2));
    }
    emit m_canvas.NoteTextChanged();
}

void CNoteEditing::Invalidate()
{
    if (m_pEdit) {
        m_canvas.Repaint(m_canvas.ToClient(m_pEdit->geometry()).adjusted(-2, -30, 2, 30));
    }
}

void CNoteEditing::End()
{
    if (!IsOpen()) {
        return;
    }
    const QString text = m_pEdit->toPlainText();
    // Without a note (undo removed it meanwhile) the text is dropped.
    CPicture* picture = m_canvas.m_pPicture;
    if (m_pNote && picture) {
        // The newest note goes on top of the others as it closes; an older one is drawn
        // again where it lies.
        const bool drawn = picture->IsSettled(m_pNote);
        picture->CloseNote();
        if (text.isEmpty()) {
            CNote* emptied = m_pNote;
            m_pNote = nullptr;
            picture->DeleteMarkup(emptied);
        } else {
            // Changed text is an edit: what Undo took back cannot come back over it.
            if (text != m_strOpened) {
                picture->DropRedo();
            }
            m_pNote->SetText(text);
            if (drawn) {
                picture->MarkupsChanged(m_pNote->Bounds());
            }
        }
    }
    m_pEdit->hide();
    Invalidate();
    if (picture) {
        emit m_canvas.Edited();
    }
}

void CNoteEditing::Drop()
{
    m_pNote = nullptr;
    if (m_pEdit) {
        const QSignalBlocker quiet(m_pEdit);
        m_pEdit->hide();
        m_pEdit->clear();
    }
}

void CNoteEditing::Follow()
{
    if (m_pEdit && m_pNote) {
        m_pEdit->setGeometry(m_canvas.ToWidget(
            m_pNote->m_rcNote.translated(-m_canvas.m_nScrollX, -m_canvas.m_nScrollY)));
    }
}
