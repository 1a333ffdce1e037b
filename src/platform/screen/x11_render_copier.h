#pragma once

#include <QRect>
#include <cstdint>
#include <memory>
#include <xcb/xcb.h>

class QImage;
class ShmSegmentPool;

// The fastest copy of the root's pixels: RENDER composites them into a 32-bit pixmap over a
// shared segment (see x11_render_copier.cpp).
class X11RenderCopier
{
public:
    // Null when the server lacks RENDER or MIT-SHM shared pixmaps, or the formats they need.
    static std::unique_ptr<X11RenderCopier> Create(xcb_connection_t* connection, xcb_window_t root,
                                                   std::shared_ptr<ShmSegmentPool> pool);

    // The area of the root (on the screen); null when the server refused the copy.
    std::unique_ptr<QImage> Copy(const QRect& area);

private:
    X11RenderCopier(xcb_connection_t* connection, xcb_window_t root,
                    std::shared_ptr<ShmSegmentPool> pool, std::uint32_t rootFormat,
                    std::uint32_t argbFormat)
        : m_connection(connection), m_root(root), m_pool(std::move(pool)),
          m_rootPictFormat(rootFormat), m_argbPictFormat(argbFormat)
    {
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    std::shared_ptr<ShmSegmentPool> m_pool;
    std::uint32_t m_rootPictFormat; // RENDER formats of the root and of 32-bit ARGB
    std::uint32_t m_argbPictFormat;
};
