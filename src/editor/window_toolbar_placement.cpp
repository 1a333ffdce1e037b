#include "editor/window_toolbar_placement.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

// Whether the whole of `caption` lies on the screens there are now.
bool OnTheScreens(const QRect& caption)
{
    QRegion screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens += screen->geometry();
    }
    return QRegion(caption).subtracted(screens).isEmpty();
}

} // namespace

void WindowToolbarPlacement::Place(std::optional<QPoint> stored, const QRect& caption,
                                   QPoint offset)
{
    // The stored place may lie on a monitor removed since, or beyond a smaller screen, where
    // the toolbar could not be reached at all.
    if (stored && OnTheScreens(caption.translated(*stored))) {
        m_toolbar.move(*stored);
        return;
    }
    QWidget* editor = m_toolbar.parentWidget();
    m_toolbar.move(editor ? editor->mapToGlobal(offset) : offset);
}

void WindowToolbarPlacement::Grab(const QMouseEvent& event)
{
    // The window manager's own move where it offers one.
    QWindow* window = m_toolbar.windowHandle();
    if (!window || !window->startSystemMove()) {
        m_bDragging = true;
        m_ptDrag = event.globalPosition().toPoint() - m_toolbar.pos();
    }
}

bool WindowToolbarPlacement::Drag(const QMouseEvent& event)
{
    if (!m_bDragging || !(event.buttons() & Qt::LeftButton)) {
        return false;
    }
    m_toolbar.move(event.globalPosition().toPoint() - m_ptDrag);
    return true;
}

QPoint WindowToolbarPlacement::Position() const
{
    return m_toolbar.frameGeometry().topLeft();
}
