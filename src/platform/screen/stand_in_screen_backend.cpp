/*
 * Answers screen queries from memory, using a window list, a desktop image and a table of process
 * names. List order serves as stacking order, because listing and hit testing both walk it from
 * the front. Client rectangles are kept in screen coordinates with frames as margins around them,
 * and a parent id of 0 marks a top-level window.
 */
#include "platform/screen/stand_in_screen_backend.h"

#include <QPainter>

using screen::WindowId;

std::vector<screen::TopLevelWindow> StandInScreenBackend::TopLevelWindows()
{
    std::vector<screen::TopLevelWindow> list;
    for (const Window& window : m_windows) {
        if (window.parent == 0) {
            list.push_back(window.flags);
        }
    }
    return list;
}

const StandInScreenBackend::Window* StandInScreenBackend::Find(WindowId window) const
{
    for (const Window& candidate : m_windows) {
        if (candidate.flags.id == window) {
            return &candidate;
        }
    }
    return nullptr;
}

QRect StandInScreenBackend::ClientRect(WindowId window)
{
    if (window == kDesktop) {
        return m_desktop.rect();
    }
    const Window* found = Find(window);
    return found ? found->clientRect : QRect();
}

QRect StandInScreenBackend::WindowRect(WindowId window)
{
    if (window == kDesktop) {
        return m_desktop.rect();
    }
    const Window* found = Find(window);
    return found ? found->clientRect.marginsAdded(found->frame) : QRect();
}

WindowId StandInScreenBackend::ChildWindowFromPoint(WindowId parent, const QPoint& clientPoint)
{
    const QRect parentRect = ClientRect(parent);
    // The point is relative to the client area, so the bounds test uses a rectangle at the origin.
    // With the client area at (100, 50), point (10, 5) then becomes screen point (110, 55).
    if (!QRect(QPoint(0, 0), parentRect.size()).contains(clientPoint)) {
        return 0;
    }
    const QPoint screenPoint = parentRect.topLeft() + clientPoint;
    for (const Window& child : m_windows) {
        if (child.parent == parent && child.flags.visible &&
            child.clientRect.marginsAdded(child.frame).contains(screenPoint)) {
            return child.flags.id;
        }
    }
    return parent;
}

qint64 StandInScreenBackend::WindowProcessId(WindowId window)
{
    const Window* found = Find(window);
    // A window without a process id takes that of its nearest ancestor that has one.
    while (found && found->processId == 0 && found->parent != 0) {
        found = Find(found->parent);
    }
    return found ? found->processId : 0;
}

QString StandInScreenBackend::ProcessExecutableName(qint64 processId)
{
    return m_processNames.value(processId);
}

std::unique_ptr<QImage> StandInScreenBackend::CopyScreenArea(const QRect& rect)
{
    if (m_desktop.isNull() || rect.isEmpty()) {
        return nullptr;
    }
    auto image = std::make_unique<QImage>(rect.size(), QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so the fill is what makes parts beyond the desktop
    // black.
    image->fill(Qt::black);
    QPainter painter(image.get());
    // Negating the corner brings the wanted area to pixel (0, 0): for an area at (200, 100), the
    // desktop is drawn at (-200, -100).
    painter.drawImage(-rect.topLeft(), m_desktop);
    return image;
}
