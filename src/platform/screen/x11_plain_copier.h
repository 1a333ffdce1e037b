#pragma once

#include "platform/screen/x11_pixel_format.h"

#include <QRect>
#include <memory>
#include <xcb/xcb.h>

class QImage;

// The copy of the root's pixels that every X server can make: GetImage through the socket.
class X11PlainCopier
{
public:
    // The format must be usable.
    X11PlainCopier(xcb_connection_t* connection, xcb_window_t root, const X11PixelFormat& format)
        : m_connection(connection), m_root(root), m_format(format)
    {
    }

    // The area of the root (on the screen); null when the server did not send it.
    std::unique_ptr<QImage> Copy(const QRect& area);

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    const X11PixelFormat& m_format;
};
