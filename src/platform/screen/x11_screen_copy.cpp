// Copying the screen's pixels out of the X server.

#include "platform/screen/shm_segment_pool.h"
#include "platform/screen/x11_internal.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <optional>
#include <xcb/shm.h>

using screen::WindowId;

namespace {

// How long a window manager may take to take down the frame of a window we unmapped.
constexpr int kFrameGoneTimeoutMs = 1000;

void FreeReply(void* reply)
{
    std::free(reply);
}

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
    if (!m_pixelsUsable || rect.isEmpty()) {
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
    if (m_pixelsUsable && (m_renderUsable || m_shmUsable) && !root.isEmpty()) {
        CopyRootArea(root);
    }
}

std::unique_ptr<QImage> X11ScreenBackend::CopyRootArea(const QRect& area)
{
    if (m_renderUsable) {
        if (auto image = CopyRootAreaRender(area)) {
            return image;
        }
        m_renderUsable = false;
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

// Both copies give the image the server's buffer itself, with no copy of ours: the reply
// of a plain GetImage, or the shared segment that MIT-SHM wrote into.
//
// Depth 24 leaves the top byte of each pixel undefined (Xvfb sends 0), and QPainter takes
// a Format_RGB32 pixel's top byte as its alpha: each pixel gets an opaque top byte here.
// That pass costs half as much as the copy itself, and it cannot overlap the server's work
// (split into strips, the answers still come only once the server is through with them
// all), which is why the RENDER copy goes first.

namespace {

void MakeOpaque(uchar* bits, size_t pixels)
{
    auto* pixel = reinterpret_cast<std::uint32_t*>(bits);
    for (size_t i = 0; i < pixels; ++i) {
        pixel[i] |= 0xff000000u;
    }
}

} // namespace

std::unique_ptr<QImage> X11ScreenBackend::CopyRootAreaShm(const QRect& area)
{
    const qsizetype bytesPerLine = qsizetype(area.width()) * 4;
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
    MakeOpaque(bits, size_t(area.width()) * size_t(area.height()));
    // The image keeps the segment until it is freed; then the segment serves the next copy.
    return std::make_unique<QImage>(bits, area.width(), area.height(), bytesPerLine,
                                    QImage::Format_RGB32, ShmSegmentPool::ReleaseLease,
                                    m_shmPool->Lease(*segment));
}

std::unique_ptr<QImage> X11ScreenBackend::CopyRootAreaPlain(const QRect& area)
{
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(area.x()),
                      std::int16_t(area.y()), std::uint16_t(area.width()),
                      std::uint16_t(area.height()), ~0u),
        nullptr);
    const qsizetype bytesPerLine = qsizetype(area.width()) * 4;
    if (!reply || xcb_get_image_data_length(reply) < bytesPerLine * area.height()) {
        std::free(reply);
        return nullptr;
    }
    MakeOpaque(xcb_get_image_data(reply), size_t(area.width()) * size_t(area.height()));
    return std::make_unique<QImage>(xcb_get_image_data(reply), area.width(), area.height(),
                                    bytesPerLine, QImage::Format_RGB32, FreeReply, reply);
}
