#pragma once

#include "platform/screen/x11_pixel_format.h"

#include <QRect>
#include <memory>
#include <xcb/xcb.h>

class QImage;
class ShmSegmentPool;

// The copy of the root's pixels through MIT-SHM: the server writes them into a segment of
// the pool, which the image then keeps.
class X11ShmCopier
{
public:
    // The format must be usable.
    X11ShmCopier(xcb_connection_t* connection, xcb_window_t root, const X11PixelFormat& format,
                 std::shared_ptr<ShmSegmentPool> pool)
        : m_connection(connection), m_root(root), m_format(format), m_pool(std::move(pool))
    {
    }

    // The area of the root (on the screen); null when the server cannot reach our segments.
    std::unique_ptr<QImage> Copy(const QRect& area);

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    const X11PixelFormat& m_format;
    std::shared_ptr<ShmSegmentPool> m_pool;
};
