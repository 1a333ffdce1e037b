// Our windows are hidden (Qt unmaps them) just before the screen is copied; the copy waits
// until they are really gone.

#include "platform/screen/x11_own_windows.h"

#include "platform/screen/x11_atoms.h"
#include "platform/screen/x11_internal.h"
#include "platform/screen/x11_window_owner.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>
#include <vector>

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

void X11OwnWindows::WaitUntilGone()
{
    SyncWithQt();
    // Unmapping a managed window is a request to the window manager, which takes down the
    // frame (decorations and all) when it gets round to it. Wait until no frame of ours is
    // left on the screen around a client we unmapped. A window of ours that is still
    // mapped is meant to be seen and is not waited for.
    const QDeadlineTimer deadline(kFrameGoneTimeoutMs);
    for (;;) {
        const std::vector<std::uint32_t> clients =
            PropertyValues(m_connection, RequestProperty(m_connection, m_root, m_atoms.clientList));
        std::vector<X11WindowOwner::Query> pids;
        std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
        for (const std::uint32_t client : clients) {
            pids.push_back(m_owner.Request(client));
            attributeCookies.push_back(xcb_get_window_attributes(m_connection, client));
        }
        bool framePending = false;
        for (size_t i = 0; i < clients.size(); ++i) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(m_connection, attributeCookies[i], nullptr));
            if (m_owner.Read(pids[i]) != m_ownPid || !attributes ||
                attributes->map_state != XCB_MAP_STATE_UNMAPPED || framePending) {
                continue;
            }
            const xcb_window_t frame = TopLevelAncestor(m_connection, m_root, clients[i]);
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
