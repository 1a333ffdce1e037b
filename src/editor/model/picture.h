#pragma once

#include "editor/model/cropper.h"
#include "editor/model/edit_history.h"
#include "editor/model/markup_changes.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <Qt>
#include <memory>
#include <vector>

class CBox;
class CNote;
class CPath;
class QPainter;

// One capture and everything drawn on it, with the editing state of that capture. The
// picture owns its image, its cropper and its markups (in creation order, which is also the
// drawing order); the three "current" pointers only refer to elements of m_markups.
// Rectangles are (x, y, width, height); their right and bottom edges are x + width and
// y + height.
class CPicture
{
public:
    CPicture();
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;
    virtual ~CPicture();

    // Drops the image, the cropper and every markup; does nothing without an image.
    void Clear();

    QString GetProcessName() const { return m_strProcess; }
    int Width() const { return m_rcImage.width(); }
    int Height() const { return m_rcImage.height(); }
    bool IsCropActive() const { return m_pCropper && m_pCropper->m_bActive; }

    // The press of the left button with the current tool at an image point; true when the
    // whole canvas must be repainted (a crop began).
    bool BeginStroke(int x, int y);
    // A mouse move with the button down; true when GetInvalidRect must be repainted. Shift
    // locks a free-hand line to one axis and makes a box or crop square.
    bool ContinueStroke(Qt::KeyboardModifiers flags, int x, int y);
    // Ends the stroke in progress; a line of one point gets the press point before it.
    void EndStroke();
    // The image rectangle that the stroke in progress changed.
    QRect GetInvalidRect();

    // The newest note under the image point, or a new note there; null outside an active
    // crop.
    CNote* NoteAt(int x, int y);
    // Appends a stamp of `kind` centred on the image point.
    void AddStamp(int x, int y, int kind);
    // Removes and deletes one markup (or the newest one), forgetting every reference to it.
    // Deleting is an edit: nothing is left to redo.
    void DeleteMarkup(const CBaseMarkUp* markup);
    bool DeleteNewestMarkup();

    // Takes back the newest edit: the newest markup, or the newest crop when no markup was
    // drawn after it. A stroke in progress ends first (a crop being dragged is an edit of
    // its own then). Returns the image area that changed: empty when there was nothing to
    // undo, everything when the crop changed.
    QRect Undo();
    // Does again what the last Undo took back, until a new edit: the same markup on top
    // again, or the same crop. Returns the area that changed, as Undo does.
    QRect Redo();
    bool CanRedo() const { return !m_redo.empty(); }
    // The markup that Undo would take back now; null when that is a crop, or nothing.
    const CBaseMarkUp* NextUndoneMarkup() const;
    // A new edit (a new markup or crop, a note's text changed): what Undo took back can no
    // longer come back.
    void DropRedo() { m_redo.clear(); }
    // To be called after changing a markup that may have been drawn already (a note's text
    // or size), with every image pixel the change may alter (the markup's bounds before and
    // after): cached renderings render that area again. Without an area they start afresh.
    void MarkupsChanged(const QRect& area) { m_changes.Changed(area); }
    void MarkupsChanged() { m_changes.Everything(); }
    // The markups that no stroke in progress changes any more: all but a line or box being
    // dragged out, or a note open for typing, when it is the newest.
    size_t SettledCount() const;
    bool IsSettled(const CBaseMarkUp* markup) const;
    // A note's edit opens and closes. While open, the newest note is drawn like a stroke in
    // progress: typing into it renders nothing again below it.
    void OpenNote(const CNote* note);
    void CloseNote() { m_pOpenNote = nullptr; }

    // Draws the w x h region from image point (sx, sy) at the painter's (0, 0). On screen
    // (not forOutput) the area outside an active crop is shaded; markups are always cut at
    // the crop. False without an image.
    bool Render(QPainter& g, bool forOutput, int w, int h, int sx, int sy, bool addLogo);
    // A new image of the cropped picture with its markups (and the logo if asked for);
    // null without an image or with an empty image or crop rectangle.
    std::unique_ptr<QImage> Flatten(bool addLogo);

    // The steps of Render, for painters that compose them differently.
    void DrawImage(QPainter& g, int w, int h, int sx, int sy) const;
    void ClipToCrop(QPainter& g, int sx, int sy) const;
    void DrawMarkups(QPainter& g, int sx, int sy, size_t first, size_t last) const;
    void DrawLogo(QPainter& g, int w, int h, int ox, int oy) const;

    std::unique_ptr<QImage> m_pBitmap;    // the captured image; null when the capture failed
    std::unique_ptr<CCropper> m_pCropper; // present whenever there is an image
    std::vector<std::unique_ptr<CBaseMarkUp>> m_markups;
    CBox* m_pCurBox = nullptr;          // box being dragged out
    CNote* m_pCurNote = nullptr;        // note of the last note click
    const CNote* m_pOpenNote = nullptr; // note whose edit is open
    QRect m_rcImage;                    // (0, 0, width, height) of the image
    QRect m_rcDirty;                    // area changed by the stroke in progress
    int m_nTool;
    bool m_bDrawing = false;     // a pen, highlighter, box or crop stroke is in progress
    CPath* m_pCurPath = nullptr; // pen or highlighter line being drawn
    int m_nPenColour;
    int m_nHighlightColour;
    int m_nBoxColour;
    QPoint m_ptLast;                   // last point of the stroke in progress
    QPoint m_ptPress;                  // where the stroke in progress began
    int m_nAxisLock = 0;               // 0 undecided, 1 vertical (x fixed), 2 horizontal (y fixed)
    QString m_strProcess;              // lower-case executable name of the captured window's owner
    bool m_bRepaintAll = false;        // the next GetInvalidRect returns the whole image
    CMarkupChanges m_changes;          // changes other than new markups and the stroke in progress
    std::vector<CropEdit> m_cropEdits; // the crops Undo can take back, oldest first
    std::vector<RedoStep> m_redo;      // what Undo took back, the next to redo last

private:
    // Takes one markup out of the list, forgetting every reference to it.
    std::unique_ptr<CBaseMarkUp> TakeMarkup(const CBaseMarkUp* markup);
    CropState CurrentCrop() const;
    void SetCrop(const CropState& crop);
    CropState m_cropPressed; // the crop when the crop stroke in progress began
    void ContinueLine(Qt::KeyboardModifiers flags, int x, int y);
    void ContinueRectangle(Qt::KeyboardModifiers flags, int x, int y);
};
