#include "platform/screen/portal_screen_backend.h"
#include "platform/screen/screen_backend.h"
#include "platform/screen/stand_in_screen_backend.h"
#include "platform/screen/x11_screen_backend.h"

#include <QGuiApplication>

namespace screen {

std::unique_ptr<IScreenBackend> CreateScreenBackend()
{
    QByteArray choice = qgetenv("QUORVEL_SCREEN_BACKEND");
    if (choice.isEmpty()) {
        const QString platform = qGuiApp ? QGuiApplication::platformName() : QString();
        if (platform == QLatin1String("xcb")) {
            choice = "x11";
        } else if (platform.startsWith(QLatin1String("wayland"))) {
            choice = "portal";
        } else {
            choice = "standin";
        }
    }
    if (choice == "portal") {
        return std::make_unique<PortalScreenBackend>();
    }
    if (choice == "x11") {
        if (auto x11 = X11ScreenBackend::Open()) {
            x11->PrepareCopy();
            return x11;
        }
    }
    return std::make_unique<StandInScreenBackend>();
}

} // namespace screen
