/*
 * Probes the X server by opening a bare xcb connection and closing it at once, which needs no Qt
 * application object.
 */
#include "platform/display/x11_display.h"

#include <QByteArray>
#include <xcb/xcb.h>

namespace x11_display {

QString StartupProblem()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb")) {
        return QString();
    }
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        return QStringLiteral("quorvel: needs an X11 display, and DISPLAY is not set.");
    }
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    // xcb_connect returns a connection object even on failure, so the error is read first and the
    // object is then released either way.
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) {
        return QStringLiteral("quorvel: needs an X11 display, and none answers on %1.")
            .arg(QString::fromLocal8Bit(display));
    }
    return QString();
}

} // namespace x11_display
