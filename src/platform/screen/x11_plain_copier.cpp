#include "platform/screen/x11_plain_copier.h"

#include "platform/screen/x11_internal.h"

#include <QImage>
#include <algorithm>
#include <vector>

// Through the socket the image comes in strips, all asked for at once. Each strip arrives in
// a small buffer that is still in the cache when its pixels go into the image, made opaque
// (or converted) on the way: the pass then costs next to nothing, where a pass over a
// whole frame read back from memory cost as much as the copy. The server meanwhile sends
// the next strips.
std::unique_ptr<QImage> X11PlainCopier::Copy(const QRect& area)
{
    constexpr qsizetype kStripBytes = 512 * 1024;
    const qsizetype bytesPerLine = m_format.BytesPerLine(area.width());
    const int stripRows = int(std::clamp<qsizetype>(kStripBytes / bytesPerLine, 1, area.height()));
    std::vector<xcb_get_image_cookie_t> strips;
    for (int y = 0; y < area.height(); y += stripRows) {
        strips.push_back(xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
                                       std::int16_t(area.x()), std::int16_t(area.y() + y),
                                       std::uint16_t(area.width()),
                                       std::uint16_t(std::min(stripRows, area.height() - y)), ~0u));
    }
    xcb_flush(m_connection);
    auto image = std::make_unique<QImage>(area.size(), QImage::Format_RGB32);
    bool complete = !image->isNull();
    for (size_t i = 0; i < strips.size(); ++i) {
        if (!complete) {
            xcb_discard_reply(m_connection, strips[i].sequence);
            continue;
        }
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(m_connection, strips[i], nullptr));
        const int y = int(i) * stripRows;
        const int rows = std::min(stripRows, area.height() - y);
        if (!reply || xcb_get_image_data_length(reply.get()) < bytesPerLine * rows) {
            complete = false;
            continue;
        }
        m_format.ConvertRows(xcb_get_image_data(reply.get()), bytesPerLine, image->scanLine(y),
                             image->bytesPerLine(), area.width(), rows);
    }
    return complete ? std::move(image) : nullptr;
}
