#include "editor/drawing_wnd.h"
#include "editor/model/note.h"
#include "editor/model/picture.h"
#include "editor/note_edit.h"

// The canvas's notes: the edit that opens on a note, follows its text and closes.

void CDrawingWnd::OnNoteClick(int x, int y)
{
    // A click while a note is open only closes it.
    if (m_pNoteEdit && m_pNoteEdit->isVisible()) {
        EndNoteEdit();
        return;
    }
    CNote* note = m_pPicture->NoteAt(x, y);
    if (!note) {
        return; // outside the crop
    }
    m_pEditNote = note;
    if (!m_pNoteEdit) {
        m_pNoteEdit = new CNoteEdit(this);
        connect(m_pNoteEdit, &CNoteEdit::Finished, this, &CDrawingWnd::EndNoteEdit);
        connect(m_pNoteEdit, &QPlainTextEdit::textChanged, this, &CDrawingWnd::OnNoteTextChange);
    }
    m_pNoteEdit->raise(); // above the scroll bars
    m_pNoteEdit->FitToScale(Scale());
    {
        const QSignalBlocker quiet(m_pNoteEdit);
        m_pNoteEdit->setGeometry(ToWidget(note->m_rcNote.translated(-m_nScrollX, -m_nScrollY)));
        m_pNoteEdit->setPlainText(note->GetText());
        m_pNoteEdit->moveCursor(QTextCursor::End);
        m_pNoteEdit->ensureCursorVisible();
    }
    // While open, the canvas draws the empty box and the edit shows the text over it.
    if (!note->GetText().isEmpty()) {
        note->SetText(QString());
        m_pPicture->MarkupsChanged();
    }
    m_pNoteEdit->show();
    m_pNoteEdit->setFocus(Qt::OtherFocusReason);
    Repaint(note->m_rcNote.translated(-m_nScrollX, -m_nScrollY));
}

void CDrawingWnd::OnNoteTextChange()
{
    if (!m_pNoteEdit || !m_pEditNote) {
        return;
    }
    const QString text = m_pNoteEdit->toPlainText();
    const int textWidth = CNote::TextRect(m_pEditNote->m_rcNote).width();
    // Scaled, the edit lays its lines out in widget coordinates, each rounded up there: it
    // may need a little more than the note's own measure.
    const int editNeeds = qCeil(m_pNoteEdit->ContentHeight() * Scale());
    // The note grows with its text up to the height of its bounds; the text beyond that is
    // cut off at its bottom (the edit scrolls to the caret meanwhile).
    const int height =
        std::min(std::max({CNote::TextHeight(text, textWidth), editNeeds, int(CNote::kMinHeight)}),
                 std::max(m_pEditNote->m_rcBounds.height(), int(CNote::kMinHeight)));
    const QRect before = m_pEditNote->m_rcNote;
    m_pEditNote->m_rcNote.setHeight(height);
    m_pEditNote->FitInside();
    const bool resized = m_pEditNote->m_rcNote != before;
    if (resized) {
        m_pPicture->MarkupsChanged();
    }
    // The edit keeps the note's size, so the caret stays visible in an emptied note too.
    m_pNoteEdit->setGeometry(ToWidget(m_pEditNote->m_rcNote.translated(-m_nScrollX, -m_nScrollY)));
    InvalidateNoteEdit();
    // A note that shrinks by more than the margin repainted around the edit (all its text
    // deleted at once) would leave its old box behind.
    if (resized) {
        Repaint(before.translated(-m_nScrollX, -m_nScrollY).adjusted(-2, -2, 2, 2));
    }
}

void CDrawingWnd::InvalidateNoteEdit()
{
    if (m_pNoteEdit) {
        Repaint(ToClient(m_pNoteEdit->geometry()).adjusted(-2, -30, 2, 30));
    }
}

void CDrawingWnd::EndNoteEdit()
{
    if (!m_pNoteEdit || !m_pNoteEdit->isVisible()) {
        return;
    }
    const QString text = m_pNoteEdit->toPlainText();
    // Without a note (undo removed it meanwhile) the text is dropped.
    if (m_pEditNote && m_pPicture) {
        if (text.isEmpty()) {
            CNote* emptied = m_pEditNote;
            m_pEditNote = nullptr;
            m_pPicture->DeleteMarkup(emptied);
        } else {
            m_pEditNote->SetText(text);
            m_pPicture->MarkupsChanged();
        }
    }
    m_pNoteEdit->hide();
    InvalidateNoteEdit();
}

void CDrawingWnd::FollowNoteEdit()
{
    if (m_pNoteEdit && m_pEditNote) {
        m_pNoteEdit->setGeometry(
            ToWidget(m_pEditNote->m_rcNote.translated(-m_nScrollX, -m_nScrollY)));
    }
}
