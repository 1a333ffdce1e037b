/*
 * Keeps a toolbar inside its parent widget and above the canvas there. Place chooses between a
 * stored position and a default offset, and Grab followed by Drag lets the user override it. The
 * wanted position is kept apart from the actual one, so a resize can fit the toolbar again from
 * where it belongs.
 */
#include "editor/overlay_toolbar_placement.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

OverlayToolbarPlacement::OverlayToolbarPlacement(QWidget& toolbar, QWidget* canvas)
    : m_toolbar(toolbar), m_pCanvas(canvas)
{
    QWidget* editor = m_toolbar.parentWidget();
    if (!editor) {
        return;
    }
    editor->installEventFilter(this);
    // The editor raises its canvas above its other children when it resizes it; the toolbar
    // is one of them here.
    if (canvas && canvas->parentWidget() == editor) {
        canvas->installEventFilter(this);
    }
}

QRect OverlayToolbarPlacement::Area() const
{
    const QWidget* editor = m_toolbar.parentWidget();
    return editor ? editor->rect() : QRect();
}

// In an area 800 wide, a toolbar 300 wide asked to x = 650 lands at 500. The upper limits never
// fall below the lower ones, as std::clamp requires.
QPoint OverlayToolbarPlacement::Inside(QPoint place) const
{
    const QRect area = Area();
    if (area.isEmpty()) {
        return place;
    }
    // A toolbar larger than the window keeps its top-left corner, with the caption, inside.
    const int right = std::max(area.left(), area.right() + 1 - m_toolbar.width());
    const int bottom = std::max(area.top(), area.bottom() + 1 - m_toolbar.height());
    return QPoint(std::clamp(place.x(), area.left(), right),
                  std::clamp(place.y(), area.top(), bottom));
}

void OverlayToolbarPlacement::Place(std::optional<QPoint> stored, const QRect& caption,
                                    QPoint offset)
{
    m_stored = stored;
    m_caption = caption;
    m_offset = offset;
    m_bMovedByUser = false;
    PlaceAsStored();
}

void OverlayToolbarPlacement::PlaceAsStored()
{
    const QRect area = Area();
    // The caption rectangle is relative to the toolbar and must fit entirely within the parent. An
    // empty area cannot be tested against, so the stored place is accepted.
    const bool reachable =
        m_stored && (area.isEmpty() || area.contains(m_caption.translated(*m_stored)));
    m_ptWanted = reachable ? *m_stored : m_offset;
    m_toolbar.move(Inside(m_ptWanted));
}

void OverlayToolbarPlacement::Grab(const QMouseEvent& event)
{
    m_bDragging = true;
    m_ptDrag = event.position().toPoint();
}

bool OverlayToolbarPlacement::Drag(const QMouseEvent& event)
{
    if (!m_bDragging || !(event.buttons() & Qt::LeftButton)) {
        return false;
    }
    // The event position is relative to the moving toolbar, hence the mapping: with the toolbar at
    // x = 100, grabbed at 10 and the pointer now at 30, the new x is 130 - 10 = 120.
    m_ptWanted = Inside(m_toolbar.mapToParent(event.position().toPoint()) - m_ptDrag);
    m_bMovedByUser = true;
    m_toolbar.move(m_ptWanted);
    return true;
}

QPoint OverlayToolbarPlacement::Position() const
{
    return m_toolbar.pos();
}

bool OverlayToolbarPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_toolbar.parentWidget() && event->type() == QEvent::Resize) {
        if (!m_bMovedByUser && m_stored && m_ptWanted != *m_stored) {
            PlaceAsStored(); // the stored place may be within reach now
        } else {
            // The wanted place stays unclamped here, so a window that shrinks and grows again gets
            // its toolbar back there.
            m_toolbar.move(Inside(m_ptWanted));
        }
    } else if (watched == m_pCanvas && event->type() == QEvent::ZOrderChange) {
        m_toolbar.raise();
    }
    return QObject::eventFilter(watched, event);
}
