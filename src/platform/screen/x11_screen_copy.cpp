// Copying the screen's pixels out of the X server.

#include "platform/screen/shm_segment_pool.h"
#include "platform/screen/x11_internal.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <optional>
#include <vector>
#include <xcb/shm.h>

using screen::WindowId;

namespace {

// How long a window manager may take to take down the frame of a window we unmapped.
constexpr int kFrameGoneTimeoutMs = 1000;

// Waits until the server has carried out every request Qt sent on its own connection, such
// as the unmap of a window hidden just before the capture.
void SyncWithQt()
{
#if QT_CONFIG(xcb)
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* qt = x11 ? x11->connection() : nullptr) {
        std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
    }
#endif
}

} // namespace

WindowId X11ScreenBackend::TopLevelAncestor(WindowId window)
{
    while (window != 0) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree) {
            return 0;
        }
        if (tree->parent == m_root) {
            return window;
        }
        window = tree->parent;
    }
    return 0;
}

void X11ScreenBackend::WaitForOwnWindowsGone()
{
    SyncWithQt();
    // Unmapping a managed window is a request to the window manager, which takes down the
    // frame (decorations and all) when it gets round to it. Wait until no frame of ours is
    // left on the screen around a client we unmapped. A window of ours that is still
    // mapped is meant to be seen and is not waited for.
    const QDeadlineTimer deadline(kFrameGoneTimeoutMs);
    for (;;) {
        const std::vector<std::uint32_t> clients = Cardinals(m_root, m_atoms->clientList);
        std::vector<PidQuery> pids;
        std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
        for (const std::uint32_t client : clients) {
            pids.push_back(RequestPid(client));
            attributeCookies.push_back(xcb_get_window_attributes(m_connection, client));
        }
        bool framePending = false;
        for (size_t i = 0; i < clients.size(); ++i) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(m_connection, attributeCookies[i], nullptr));
            if (ReadPid(pids[i]) != m_ownPid || !attributes ||
                attributes->map_state != XCB_MAP_STATE_UNMAPPED || framePending) {
                continue;
            }
            const WindowId frame = TopLevelAncestor(clients[i]);
            if (frame == 0 || frame == clients[i]) {
                continue;
            }
            Reply<xcb_get_window_attributes_reply_t> frameAttributes(
                xcb_get_window_attributes_reply(
                    m_connection, xcb_get_window_attributes(m_connection, frame), nullptr));
            framePending = frameAttributes && frameAttributes->map_state != XCB_MAP_STATE_UNMAPPED;
        }
        if (!framePending || deadline.hasExpired()) {
            return;
        }
        QThread::msleep(2);
    }
}

std::unique_ptr<QImage> X11ScreenBackend::CopyScreenArea(const QRect& rect)
{
    if ((!m_format.IsUsable() && !m_renderUsable) || rect.isEmpty()) {
        return nullptr;
    }
    WaitForOwnWindowsGone();
    const QRect area = rect.intersected(RootRect());
    if (area == rect) {
        return CopyRootArea(area);
    }
    // Part of the area lies off the screen: what is on it goes into a black image.
    auto image = std::make_unique<QImage>(rect.size(), QImage::Format_RGB32);
    image->fill(Qt::black);
    if (!area.isEmpty()) {
        const std::unique_ptr<QImage> visible = CopyRootArea(area);
        if (!visible) {
            return nullptr;
        }
        QPainter painter(image.get());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(area.topLeft() - rect.topLeft(), *visible);
    }
    return image;
}

void X11ScreenBackend::PrepareCopy()
{
    const QRect root = RootRect();
    if ((m_renderUsable || (m_shmUsable && m_format.IsUsable())) && !root.isEmpty()) {
        CopyRootArea(root);
    }
}

std::unique_ptr<QImage> X11ScreenBackend::CopyRootArea(const QRect& area)
{
    // RENDER converts whatever the screen's format is on the server's side.
    if (m_renderUsable) {
        if (auto image = CopyRootAreaRender(area)) {
            return image;
        }
        m_renderUsable = false;
    }
    if (!m_format.IsUsable()) {
        return nullptr;
    }
    if (m_shmUsable) {
        if (auto image = CopyRootAreaShm(area)) {
            return image;
        }
        // The server cannot reach our segments (another machine, or a container).
        m_shmUsable = false;
    }
    return CopyRootAreaPlain(area);
}

// Depth 24 leaves the top byte of each pixel undefined (Xvfb sends 0), and QPainter takes
// a Format_RGB32 pixel's top byte as its alpha: each pixel gets an opaque top byte here.
// Over MIT-SHM that pass costs half as much as the copy itself, and it cannot overlap the
// server's work (split into strips, the answers still come only once the server is through
// with them all), which is why the RENDER copy goes first. Other screen formats (16 or 30
// bits) are converted by the same pass.

std::unique_ptr<QImage> X11ScreenBackend::CopyRootAreaShm(const QRect& area)
{
    const qsizetype bytesPerLine = m_format.BytesPerLine(area.width());
    const std::optional<ShmSegmentPool::Segment> segment =
        m_shmPool->Acquire(size_t(bytesPerLine) * size_t(area.height()));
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
        m_shmPool->Release(*segment);
        return nullptr;
    }
    if (!m_format.IsNative()) {
        auto image = std::make_unique<QImage>(area.size(), QImage::Format_RGB32);
        if (!image->isNull()) {
            m_format.ConvertRows(bits, bytesPerLine, image->bits(), image->bytesPerLine(),
                                 area.width(), area.height());
        }
        m_shmPool->Release(*segment);
        return image->isNull() ? nullptr : std::move(image);
    }
    m_format.ConvertRows(bits, bytesPerLine, bits, bytesPerLine, area.width(), area.height());
    // The image is the segment the server wrote, with no copy of ours; it keeps the segment
    // until it is freed, and then the segment serves the next copy.
    return std::make_unique<QImage>(bits, area.width(), area.height(), bytesPerLine,
                                    QImage::Format_RGB32, ShmSegmentPool::ReleaseLease,
                                    m_shmPool->Lease(*segment));
}

// Through the socket the image comes in strips, all asked for at once. Each strip arrives in
// a small buffer that is still in the cache when its pixels go into the image, made opaque
// (or converted) on the way: the pass then costs next to nothing, where a pass over a
// whole frame read back from memory cost as much as the copy. The server meanwhile sends
// the next strips.
std::unique_ptr<QImage> X11ScreenBackend::CopyRootAreaPlain(const QRect& area)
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
