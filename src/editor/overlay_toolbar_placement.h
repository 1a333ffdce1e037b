#pragma once

#include "editor/toolbar_placement.h"

#include <QObject>
#include <QPointer>

// The toolbar drawn inside the editor window, in the window's coordinates, always wholly
// inside it: dragged by hand (no window manager moves a child), kept inside when the window
// changes size, and kept above the canvas, its sibling.
class OverlayToolbarPlacement : public QObject, public ToolbarPlacement
{
public:
    OverlayToolbarPlacement(QWidget& toolbar, QWidget* canvas);

    ToolbarHosting Hosting() const override { return ToolbarHosting::Overlay; }
    void Place(std::optional<QPoint> stored, const QRect& caption, QPoint offset) override;
    void Grab(const QMouseEvent& event) override;
    bool Drag(const QMouseEvent& event) override;
    void Release() override { m_bDragging = false; }
    QPoint Position() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The editor's area that the toolbar may cover, in the editor's coordinates.
    QRect Area() const;
    // `place` moved as little as needed for the whole toolbar to lie inside the editor.
    QPoint Inside(QPoint place) const;
    // The stored place while it shows the caption in the editor as it is now, else the
    // template's; the toolbar moves there.
    void PlaceAsStored();

    QWidget& m_toolbar;
    QPointer<QWidget> m_pCanvas;
    // Where the user left the toolbar: the editor's size may not be final when the toolbar
    // opens (the compositor answers a full-screen request in its own time), so every resize
    // puts the toolbar back there, as far as the window allows.
    QPoint m_ptWanted;
    // The place and caption given at opening: a stored place beyond the window's first,
    // smaller size is judged again at each resize until it is reached (once the window has
    // its full size) or the user moves the toolbar.
    std::optional<QPoint> m_stored;
    QRect m_caption;
    QPoint m_offset;
    bool m_bMovedByUser = false;
    bool m_bDragging = false;
    QPoint m_ptDrag; // the grabbed point, in the toolbar's coordinates
};
