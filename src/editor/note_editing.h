#pragma once

#include <QObject>
#include <QString>

class CDrawingWnd;
class CNote;
class CNoteEdit;

// The note tool's text editing on one canvas: the edit that opens over a note, grows with
// its text and closes, writing the text into the note. It works in the canvas's picture,
// scrolling and scale.
class CNoteEditing : public QObject
{
    Q_OBJECT

public:
    explicit CNoteEditing(CDrawingWnd& canvas);

    CNoteEdit* Edit() const { return m_pEdit; }
    // The note being edited; null when none is, or it was deleted meanwhile.
    CNote* Note() const { return m_pNote; }
    bool IsOpen() const;

    // A click of the note tool at an image point: closes the open note, or else opens the
    // note there (a new one on empty space inside the crop).
    void OnClick(int x, int y);
    // Writes the typed text into its note and closes the edit; an emptied note is deleted,
    // and without a note the text is dropped.
    void End();
    // The note is about to go (undo, a new capture): the edit no longer writes to it.
    void ForgetNote() { m_pNote = nullptr; }
    // Closes the edit as its note's picture goes: nothing is written anywhere.
    void Drop();
    // Puts the edit back over its note, after the view scrolled.
    void Follow();

private:
    void OnTextChange();
    // Repaints the canvas around the edit.
    void Invalidate();

    CDrawingWnd& m_canvas;
    CNote* m_pNote = nullptr;
    QString m_strOpened;          // the note's text when its edit opened
    CNoteEdit* m_pEdit = nullptr; // the canvas's child, made at the first note click
};
