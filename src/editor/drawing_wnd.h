#pragma once

#include "editor/model/markup_layer.h"
#include "editor/note_editing.h"

#include <QCursor>
#include <QPoint>
#include <QPointF>
#include <QWidget>
#include <memory>
#include <vector>

class CNote;
class CNoteEdit;
class CPicture;
class IPictureSource;
class QScrollBar;

// The drawing canvas: shows one picture at its natural size (scrolled when it is larger than
// the canvas) and turns mouse input into edits of it. The canvas only refers to its picture;
// whoever asked for the picture owns it.
class CDrawingWnd : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kScrollBarThickness = 15;

    // `source` fills every new picture; it must outlive the canvas.
    explicit CDrawingWnd(IPictureSource* source, QWidget* parent = nullptr);
    ~CDrawingWnd() override;

    // A new picture of that capture type, now shown on the canvas; the caller owns it.
    std::unique_ptr<CPicture> CapturePicture(int captureType, bool cropToWindow);
    CPicture* GetPicture() const { return m_pPicture; }
    // Shows a picture made elsewhere (a session opened again), from the top-left corner;
    // the caller owns it. Its markups may be rendered already (PrepareLayer).
    void ShowPicture(CPicture* picture);
    // Renders the settled markups of the picture about to be shown, so that its first frame
    // only composes them; the picture need not have its image yet, only its size.
    void PrepareLayer(const CPicture& picture);

    // Makes `tool` the picture's tool and loads its cursor.
    void SetTool(int tool);
    // Loads the cursor of `tool` (in the tool's current colour); remembers a drawing tool
    // (pen, highlighter, box, note) as the one to return to after each release.
    void LoadToolCursor(int tool);
    // Takes back the newest markup (or the newest crop when nothing was drawn after it) and
    // repaints; Redo does it again, until the next edit.
    void Undo();
    void Redo();
    void RemoveFromToolCycle(int tool);
    // Back to the top-left corner, scroll bars laid out for the current size, all repainted.
    void ResetView();
    // Lets go of the picture before its owner deletes it: the open note edit (if any) ends
    // without touching the picture, and nothing of the picture stays referred to. The
    // canvas shows nothing until the next capture.
    void ReleasePicture();
    // Writes the text typed into the open note (if any) into its note and closes the edit,
    // as leaving the note does. Whoever reads the picture's markups calls it first.
    void CommitNoteEdit();

    // View state, for the editor window and for tests.
    int ScrollX() const { return m_nScrollX; }
    int ScrollY() const { return m_nScrollY; }
    int LastDrawTool() const { return m_nLastDrawTool; }
    const std::vector<int>& ToolCycle() const { return m_toolCycle; }
    QScrollBar* HorizontalScrollBar() const { return m_pHScroll; }
    QScrollBar* VerticalScrollBar() const { return m_pVScroll; }
    CNoteEdit* NoteEdit() const { return m_notes.Edit(); }
    CNote* EditNote() const { return m_notes.Note(); }
    const QCursor& ToolCursor() const { return m_hCursor; }

signals:
    // After every left-button release and every wheel step: the picture's tool may have
    // changed.
    void ToolChanged();
    // After each edit that has settled: a stroke, stamp or crop ended, an undo or redo, a
    // note closed.
    void Edited();
    // Text was typed into (or deleted from) the open note.
    void NoteTextChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool HasImage() const;
    // Client coordinates are device pixels (see drawing_wnd.cpp); widget coordinates are
    // Qt's scaled ones.
    qreal Scale() const;
    QSize ClientSize() const;
    QRect ClientRect() const;
    QPoint ToClient(QPointF widgetPoint) const;
    QRect ToClient(const QRect& widgetRect) const;
    QRect ToWidget(const QRect& clientRect) const;
    // The part of the client area that shows the picture.
    QRect PictureArea() const;
    // The client point moved onto the nearest pixel of the picture area: a stroke stays on
    // the picture while the pointer leaves it.
    QPoint OnPicture(QPoint client) const;
    void Repaint(const QRect& clientRect);
    // The markup layer covers the picture and what panning may show beyond its far edges.
    QSize LayerExtent(const CPicture& picture) const;
    // Repaints what an undo or redo changed, an area of the image.
    void ShowChanged(const QRect& imageArea);
    // Ends the picture's stroke in progress.
    void EndStroke();
    // Repaints what the stroke in progress changed.
    void RepaintStroke();
    void UpdateCursor(QPoint client);

    // The note editing works in the canvas's picture, coordinates and repaints.
    friend class CNoteEditing;

    void CreateScrollBars();
    void LayOutScrollBars();
    void OnScroll(Qt::Orientation orientation, int position);
    void StartPanning(QPoint client);
    void Pan(QPoint client);
    void StopPanning();
    // Shows the view scrolled from `before` (the previous scroll offsets).
    void ShowScrolled(QPoint before);

    IPictureSource* m_pSource;
    CPicture* m_pPicture = nullptr;
    int m_nScrollX = 0;
    int m_nScrollY = 0;
    QCursor m_hCursor;
    bool m_bPanning = false;
    QPoint m_ptPan;
    std::vector<int> m_toolCycle;
    QScrollBar* m_pHScroll = nullptr; // children: Qt deletes them with the canvas
    QScrollBar* m_pVScroll = nullptr;
    CNoteEditing m_notes;
    int m_nLastDrawTool;
    bool m_bStroking = false; // the left button drags a stroke: the pointer stays on the picture
    QPoint m_ptStrokePointer; // where the stroke last followed the pointer (client, on the picture)
    CMarkupLayer m_layer;     // the settled markups of the current view
    int m_nWheelDelta = 0;    // wheel turn not yet spent on a tool step
};
