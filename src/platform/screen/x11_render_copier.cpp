// The fastest copy of the screen: the server composites the root window straight into a
// 32-bit pixmap that lives in our shared segment. RENDER fills in the opaque alpha byte
// that a depth-24 screen leaves undefined as it copies, so the pixels are final when the
// server is done, and nothing of ours touches them (see x11_shm_copier.cpp for the cost of
// that pass). Needs RENDER and MIT-SHM shared pixmaps; without them the copy falls back.

#include "platform/screen/x11_render_copier.h"

#include "platform/screen/shm_segment_pool.h"
#include "platform/screen/x11_internal.h"

#include <QImage>
#include <xcb/render.h>
#include <xcb/shm.h>

namespace {

bool IsArgb32(const xcb_render_pictforminfo_t& format)
{
    const xcb_render_directformat_t& d = format.direct;
    return format.type == XCB_RENDER_PICT_TYPE_DIRECT && format.depth == 32 &&
           d.alpha_shift == 24 && d.alpha_mask == 0xff && d.red_shift == 16 && d.red_mask == 0xff &&
           d.green_shift == 8 && d.green_mask == 0xff && d.blue_shift == 0 && d.blue_mask == 0xff;
}

} // namespace

std::unique_ptr<X11RenderCopier> X11RenderCopier::Create(xcb_connection_t* connection,
                                                         xcb_window_t root,
                                                         std::shared_ptr<ShmSegmentPool> pool)
{
    const xcb_query_extension_reply_t* render = xcb_get_extension_data(connection, &xcb_render_id);
    if (!pool || !render || !render->present) {
        return nullptr;
    }
    auto shmCookie = xcb_shm_query_version(connection);
    auto formatsCookie = xcb_render_query_pict_formats(connection);
    Reply<xcb_shm_query_version_reply_t> shm(
        xcb_shm_query_version_reply(connection, shmCookie, nullptr));
    Reply<xcb_render_query_pict_formats_reply_t> formats(
        xcb_render_query_pict_formats_reply(connection, formatsCookie, nullptr));
    if (!shm || !shm->shared_pixmaps || shm->pixmap_format != XCB_IMAGE_FORMAT_Z_PIXMAP ||
        !formats) {
        return nullptr;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    std::uint32_t rootFormat = 0;
    std::uint32_t argbFormat = 0;
    for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.get()); s.rem;
         xcb_render_pictscreen_next(&s)) {
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem;
             xcb_render_pictdepth_next(&d)) {
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
                 xcb_render_pictvisual_next(&v)) {
                if (v.data->visual == screen->root_visual) {
                    rootFormat = v.data->format;
                }
            }
        }
    }
    for (auto f = xcb_render_query_pict_formats_formats_iterator(formats.get()); f.rem;
         xcb_render_pictforminfo_next(&f)) {
        if (IsArgb32(*f.data)) {
            argbFormat = f.data->id;
        }
    }
    if (rootFormat == 0 || argbFormat == 0) {
        return nullptr;
    }
    return std::unique_ptr<X11RenderCopier>(
        new X11RenderCopier(connection, root, std::move(pool), rootFormat, argbFormat));
}

std::unique_ptr<QImage> X11RenderCopier::Copy(const QRect& area)
{
    const qsizetype bytesPerLine = qsizetype(area.width()) * 4;
    const std::optional<ShmSegmentPool::Segment> segment =
        m_pool->Acquire(size_t(bytesPerLine) * size_t(area.height()));
    if (!segment) {
        return nullptr;
    }
    const auto width = std::uint16_t(area.width());
    const auto height = std::uint16_t(area.height());
    const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
    xcb_shm_create_pixmap(m_connection, pixmap, m_root, width, height, 32, segment->xcbSegment, 0);
    // The root's picture must include its children, or it would hold only the background.
    const std::uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    const xcb_render_picture_t source = xcb_generate_id(m_connection);
    xcb_render_create_picture(m_connection, source, m_root, m_rootPictFormat,
                              XCB_RENDER_CP_SUBWINDOW_MODE, &includeInferiors);
    const xcb_render_picture_t target = xcb_generate_id(m_connection);
    xcb_render_create_picture(m_connection, target, pixmap, m_argbPictFormat, 0, nullptr);
    const xcb_void_cookie_t composite = xcb_render_composite_checked(
        m_connection, XCB_RENDER_PICT_OP_SRC, source, XCB_NONE, target, std::int16_t(area.x()),
        std::int16_t(area.y()), 0, 0, 0, 0, width, height);
    xcb_render_free_picture(m_connection, source);
    xcb_render_free_picture(m_connection, target);
    xcb_free_pixmap(m_connection, pixmap);
    // The check waits for the server, so the pixels are in the segment once it returns.
    if (xcb_generic_error_t* error = xcb_request_check(m_connection, composite)) {
        std::free(error);
        m_pool->Release(*segment);
        return nullptr;
    }
    return std::make_unique<QImage>(static_cast<uchar*>(segment->address), area.width(),
                                    area.height(), bytesPerLine, QImage::Format_RGB32,
                                    ShmSegmentPool::ReleaseLease, m_pool->Lease(*segment));
}
