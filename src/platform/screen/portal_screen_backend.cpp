#include "platform/screen/portal_screen_backend.h"

#include "platform/screen/portal_screenshot.h"
#include "platform/screen/process_name.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <unistd.h>

using screen::WindowId;

namespace {

// The output layout's size: every screen's rectangle, measured from the layout's top-left
// corner, which is where the portal's picture begins.
QRect LayoutRect()
{
    QRect layout;
    if (qGuiApp) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            layout |= screen->geometry();
        }
    }
    return QRect(QPoint(0, 0), layout.size());
}

} // namespace

PortalScreenBackend::PortalScreenBackend(const QString& busAddress)
    : m_busName(QStringLiteral("quorvel-portal-%1").arg(reinterpret_cast<quintptr>(this)))
{
    // A connection of our own: Qt holds back every message to the shared session bus
    // connection until the main event loop has turned once, and the first capture of a
    // fresh start can come before that (its answer would then never arrive).
    if (busAddress.isEmpty()) {
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_busName);
    } else {
        QDBusConnection::connectToBus(busAddress, m_busName);
    }
}

PortalScreenBackend::~PortalScreenBackend()
{
    QDBusConnection::disconnectFromBus(m_busName);
}

std::vector<screen::TopLevelWindow> PortalScreenBackend::TopLevelWindows()
{
    m_focused = screen::FocusedSwayWindow();
    // Our own windows are never candidates (they are hidden while a capture runs anyway).
    if (!m_focused || m_focused->processId == ::getpid()) {
        m_focused.reset();
        return {};
    }
    screen::TopLevelWindow window;
    window.id = m_focused->id;
    window.visible = true;
    return {window};
}

const screen::SwayWindow* PortalScreenBackend::Known(WindowId window) const
{
    return m_focused && m_focused->id == window ? &*m_focused : nullptr;
}

QRect PortalScreenBackend::ClientRect(WindowId window)
{
    if (window == kDesktop) {
        return LayoutRect();
    }
    const screen::SwayWindow* known = Known(window);
    return known ? known->client : QRect();
}

QRect PortalScreenBackend::WindowRect(WindowId window)
{
    if (window == kDesktop) {
        return LayoutRect();
    }
    const screen::SwayWindow* known = Known(window);
    return known ? known->frame : QRect();
}

WindowId PortalScreenBackend::ChildWindowFromPoint(WindowId parent, const QPoint& clientPoint)
{
    // A Wayland window's inside is not made of windows that anyone else can see.
    const QRect client = ClientRect(parent);
    return QRect(QPoint(0, 0), client.size()).contains(clientPoint) ? parent : 0;
}

qint64 PortalScreenBackend::WindowProcessId(WindowId window)
{
    const screen::SwayWindow* known = Known(window);
    return known ? known->processId : 0;
}

QString PortalScreenBackend::ProcessExecutableName(qint64 processId)
{
    return screen::ExecutableNameOfProcess(processId);
}

std::unique_ptr<QImage> PortalScreenBackend::CopyScreenArea(const QRect& rect)
{
    screen::PortalScreenshot shot = screen::TakePortalScreenshot(QDBusConnection(m_busName));
    if (shot.result != screen::PortalScreenshot::Result::Taken) {
        return nullptr;
    }
    QImage screen = shot.image.convertToFormat(QImage::Format_RGB32);
    // A scaled output gives more pixels than the layout has points; the picture is in points,
    // like every rectangle the capture works with.
    const QSize layout = LayoutRect().size();
    if (!layout.isEmpty() && screen.size() != layout) {
        screen = screen.scaled(layout, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Any part of `rect` off the screen stays black.
    return std::make_unique<QImage>(screen.copy(rect));
}
