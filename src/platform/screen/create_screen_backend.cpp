#include "platform/screen/screen_backend.h"
#include "platform/screen/stand_in_screen_backend.h"
#include "platform/screen/x11_screen_backend.h"

#include <QGuiApplication>

namespace screen {

std::unique_ptr<IScreenBackend> CreateScreenBackend()
{
    QByteArray choice = qgetenv("QUORVEL_SCREEN_BACKEND");
    if (choice.isEmpty()) {
        const bool onX11 = qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
        choice = onX11 ? "x11" : "standin";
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
