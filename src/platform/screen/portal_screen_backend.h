#pragma once

#include "platform/screen/screen_backend.h"
#include "platform/screen/sway_ipc.h"

#include <QRect>
#include <QString>
#include <optional>

// The screen of a Wayland session. The pixels come from the desktop portal's Screenshot
// interface, which GNOME, KDE and wlroots desktops all offer; a refused or cancelled request
// is a capture without an image, never a black one. Wayland tells a client nothing of other
// windows: under sway its IPC names the focused window; elsewhere there are no windows to
// list, and the window presets fall back to the whole screen.
class PortalScreenBackend : public screen::IScreenBackend
{
public:
    static constexpr screen::WindowId kDesktop = 0xffffffffu;

    // The portal on the session bus, or on the bus at `busAddress`.
    explicit PortalScreenBackend(const QString& busAddress = QString());
    PortalScreenBackend(const PortalScreenBackend&) = delete;
    PortalScreenBackend& operator=(const PortalScreenBackend&) = delete;
    ~PortalScreenBackend() override;

    screen::WindowId DesktopWindow() override { return kDesktop; }
    std::vector<screen::TopLevelWindow> TopLevelWindows() override;
    QRect ClientRect(screen::WindowId window) override;
    QRect WindowRect(screen::WindowId window) override;
    screen::WindowId ChildWindowFromPoint(screen::WindowId parent,
                                          const QPoint& clientPoint) override;
    qint64 WindowProcessId(screen::WindowId window) override;
    QString ProcessExecutableName(qint64 processId) override;
    QString BrowserVersion() override { return QString(); }
    std::unique_ptr<QImage> CopyScreenArea(const QRect& rect) override;

private:
    // The window sway named when the windows were last listed.
    const screen::SwayWindow* Known(screen::WindowId window) const;

    QString m_busName; // of our own connection to the portal's bus
    std::optional<screen::SwayWindow> m_focused;
};
