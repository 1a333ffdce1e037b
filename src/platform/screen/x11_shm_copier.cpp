#include "platform/screen/x11_shm_copier.h"

#include "platform/screen/shm_segment_pool.h"
#include "platform/screen/x11_internal.h"

#include <QImage>
#include <optional>
#include <xcb/shm.h>

// Depth 24 leaves the top byte of each pixel undefined (Xvfb sends 0), and QPainter takes
// a Format_RGB32 pixel's top byte as its alpha: each pixel gets an opaque top byte here.
// Over MIT-SHM that pass costs half as much as the copy itself, and it cannot overlap the
// server's work (split into strips, the answers still come only once the server is through
// with them all), which is why the RENDER copy (x11_render_copier.cpp) goes first. Other screen
// formats (16 or 30 bits) are converted by the same pass.

std::unique_ptr<QImage> X11ShmCopier::Copy(const QRect& area)
{
    const qsizetype bytesPerLine = m_format.BytesPerLine(area.width());
    const std::optional<ShmSegmentPool::Segment> segment =
        m_pool->Acquire(size_t(bytesPerLine) * size_t(area.height()));
    if (!segment) {
        return nullptr;
    }
    auto* bits = static_cast<uchar*>(segment->address);

    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        m_connection,
        xcb_shm_get_image(m_connection, m_root, std::int16_t(area.x()), std::int16_t(area.y()),
                          std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment->xcbSegment, 0),
        nullptr));
    if (!reply) {
        m_pool->Release(*segment);
        return nullptr;
    }
    if (!m_format.IsNative()) {
        auto image = std::make_unique<QImage>(area.size(), QImage::Format_RGB32);
        if (!image->isNull()) {
            m_format.ConvertRows(bits, bytesPerLine, image->bits(), image->bytesPerLine(),
                                 area.width(), area.height());
        }
        m_pool->Release(*segment);
        return image->isNull() ? nullptr : std::move(image);
    }
    m_format.ConvertRows(bits, bytesPerLine, bits, bytesPerLine, area.width(), area.height());
    // The image is the segment the server wrote, with no copy of ours; it keeps the segment
    // until it is freed, and then the segment serves the next copy.
    return std::make_unique<QImage>(bits, area.width(), area.height(), bytesPerLine,
                                    QImage::Format_RGB32, ShmSegmentPool::ReleaseLease,
                                    m_pool->Lease(*segment));
}
