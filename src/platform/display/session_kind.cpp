#include "platform/display/session_kind.h"

#include <QGuiApplication>
#include <cstdio>

namespace session_kind {

Kind Detect(const QProcessEnvironment& environment)
{
    const QString forced = environment.value(QStringLiteral("QUORVEL_PLATFORM")).toLower();
    if (forced == QLatin1String("x11")) {
        return Kind::X11;
    }
    if (forced == QLatin1String("wayland")) {
        return Kind::Wayland;
    }
    if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
        environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower() ==
            QLatin1String("wayland")) {
        return Kind::Wayland;
    }
    return Kind::X11;
}

void ChooseQtPlatform()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const Kind kind = Detect(environment);
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (environment.value(QStringLiteral("QUORVEL_PLATFORM")).toLower() == QLatin1String("x11")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return;
    }
    if (!chosen.isEmpty()) {
        if (kind == Kind::Wayland && chosen.startsWith("xcb")) {
            // On XWayland the screen copy sees only X11 windows: the rest comes back black.
            std::fputs("quorvel: QT_QPA_PLATFORM asks for X11 in a Wayland session; captures "
                       "will see only XWayland windows. Unset it to run on Wayland.\n",
                       stderr);
        }
        return;
    }
    if (kind == Kind::Wayland) {
        qputenv("QT_QPA_PLATFORM", "wayland");
    }
}

bool IsWayland()
{
    // qGuiApp is only a cast: a plain QCoreApplication is not one.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    }
    // Before Qt runs, the platform it has been told to use (ChooseQtPlatform sets it in a
    // Wayland session), so that the answer does not change once it runs.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty()) {
        return platform.startsWith("wayland");
    }
    return Detect(QProcessEnvironment::systemEnvironment()) == Kind::Wayland;
}

} // namespace session_kind
