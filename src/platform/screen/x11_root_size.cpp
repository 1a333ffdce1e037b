#include "platform/screen/x11_root_size.h"

#include "platform/screen/x11_internal.h"

X11RootSize::X11RootSize(xcb_connection_t* connection, xcb_window_t root, QSize initial)
    : m_connection(connection), m_root(root), m_rect(QPoint(0, 0), initial)
{
    const std::uint32_t structureNotify = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &structureNotify);
    // A change before the server took the request is in no event: start from the size now.
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_root), nullptr));
    if (geometry) {
        m_rect = QRect(0, 0, geometry->width, geometry->height);
    }
}

QRect X11RootSize::Rect()
{
    // The server reports every change of the root's size as a ConfigureNotify (selected
    // above); they wait on the connection, so reading them costs no round trip. The same
    // queue holds the errors of requests that have no reply, dropped here.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & ~0x80) == XCB_CONFIGURE_NOTIFY) {
            const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (configure->window == m_root) {
                m_rect = QRect(0, 0, configure->width, configure->height);
            }
        }
        std::free(event);
    }
    return m_rect;
}
