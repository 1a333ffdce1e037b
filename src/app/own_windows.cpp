#include "app/own_windows.h"

#include <QGuiApplication>
#include <QThread>
#include <cstdlib>
#include <xcb/xcb.h>

namespace own_windows {

namespace {

// Long enough for a usual client to redraw what a balloon or a dialog covered; only paid
// when one of them was on the screen.
constexpr unsigned long kRepaintMs = 150;

} // namespace

void WaitUntilOffScreen()
{
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return;
    }
    // A round trip: the server answers only after the requests sent before it, the unmaps
    // among them. The capture uses a connection of its own, which this does not order.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    QThread::msleep(kRepaintMs);
}

} // namespace own_windows
