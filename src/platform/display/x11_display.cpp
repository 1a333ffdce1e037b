#include "platform/display/x11_display.h"

#include <xcb/xcb.h>

namespace x11_display {

bool CanConnect(const QString& displayName)
{
    const QByteArray name = displayName.toLocal8Bit();
    xcb_connection_t* connection =
        xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    const bool ok = connection && xcb_connection_has_error(connection) == 0;
    if (connection) {
        xcb_disconnect(connection);
    }
    return ok;
}

} // namespace x11_display
