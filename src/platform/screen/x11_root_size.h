#pragma once

#include <QRect>
#include <xcb/xcb.h>

// The root window's rectangle, kept up to date as the monitors change it (RandR) while the
// program runs. The root spans every monitor, so its coordinates are screen coordinates.
class X11RootSize
{
public:
    // `initial`: the size the server announced when we connected.
    X11RootSize(xcb_connection_t* connection, xcb_window_t root, QSize initial);

    // The rectangle now, from the size changes that have arrived since the last call.
    QRect Rect();

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    QRect m_rect;
};
