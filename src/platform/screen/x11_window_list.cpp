// The top-level windows of an X server, described as the capture's window filter wants them.
//
// How the filter's terms map onto EWMH and ICCCM:
//  - Stacking order: _NET_CLIENT_LIST_STACKING (bottom to top, so it is read backwards).
//    Without a window manager that keeps it, the root's children in stacking order stand in,
//    each taken as its own client or the client below it (the window that carries WM_STATE),
//    override-redirect windows (menus, tooltips) left out.
//  - visible: the client is viewable, its WM_STATE is Normal (when a window manager set one)
//    and _NET_WM_STATE lacks _NET_WM_STATE_HIDDEN.
//  - minimised: WM_STATE Iconic or _NET_WM_STATE_HIDDEN.
//  - parent: never; every listed client is a top-level window.
//  - owned: WM_TRANSIENT_FOR names a window other than None, the root, the client itself and
//    the client's group leader (WM_HINTS). Toolkits such as Qt make a parentless tool or
//    splash window transient for their hidden group leader, which owns nothing.
//  - tool window: the window type is UTILITY, TOOLBAR, MENU, SPLASH, DOCK or DESKTOP (or one
//    of the pop-up types DROPDOWN_MENU, POPUP_MENU, TOOLTIP, NOTIFICATION, COMBO, DND), or
//    the state has _NET_WM_STATE_SKIP_TASKBAR.
//  - app window: an owned window whose type is NORMAL or DIALOG (a transient window without
//    a type counts as a DIALOG) and that is not SKIP_TASKBAR.
//  - The program's own windows (created by this process, see X11WindowOwner) are left out.

#include "platform/screen/x11_window_list.h"

#include "platform/screen/x11_internal.h"
#include "platform/screen/x11_window_owner.h"

#include <algorithm>

using screen::TopLevelWindow;
using screen::WindowId;

namespace {

constexpr std::uint32_t kWmStateNormal = 1;
constexpr std::uint32_t kWmStateIconic = 3;
constexpr std::uint32_t kWindowGroupHint = 1u << 6;
constexpr size_t kWindowGroupField = 8;

bool Contains(const std::vector<std::uint32_t>& values, std::uint32_t value)
{
    return value != XCB_ATOM_NONE && std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

std::vector<WindowId> X11WindowList::ClientsTopFirst()
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, m_root, m_atoms.clientListStacking,
                                                XCB_ATOM_WINDOW, 0, UINT32_MAX / 4),
                               nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_WINDOW) {
        return ClientsFromRootChildren();
    }
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    std::vector<WindowId> clients(windows,
                                  windows + xcb_get_property_value_length(reply.get()) / 4);
    std::reverse(clients.begin(), clients.end());
    return clients;
}

std::vector<WindowId> X11WindowList::ClientsFromRootChildren()
{
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree) {
        return {};
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<WindowId> clients;
    for (int i = count - 1; i >= 0; --i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
        if (!attributes || attributes->override_redirect ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
            continue;
        }
        const WindowId client = FindClientBelow(m_connection, m_atoms.wmState, children[i], 2);
        clients.push_back(client ? client : children[i]);
    }
    return clients;
}

std::vector<TopLevelWindow> X11WindowList::TopLevelWindows()
{
    struct Pending
    {
        WindowId id;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t wmState, netWmState, type, transientFor, hints;
        X11WindowOwner::Query pid;
    };
    const X11Atoms& a = m_atoms;
    // Every question about every window goes out before the first answer is read: one round
    // trip for the whole list.
    std::vector<Pending> pending;
    for (const WindowId id : ClientsTopFirst()) {
        pending.push_back({id, xcb_get_window_attributes(m_connection, id),
                           RequestProperty(m_connection, id, a.wmState),
                           RequestProperty(m_connection, id, a.netWmState),
                           RequestProperty(m_connection, id, a.windowType),
                           RequestProperty(m_connection, id, XCB_ATOM_WM_TRANSIENT_FOR),
                           RequestProperty(m_connection, id, XCB_ATOM_WM_HINTS),
                           m_owner.Request(id)});
    }

    std::vector<TopLevelWindow> list;
    for (Pending& p : pending) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(m_connection, p.attributes, nullptr));
        const std::vector<std::uint32_t> wmState = PropertyValues(m_connection, p.wmState);
        const std::vector<std::uint32_t> netWmState = PropertyValues(m_connection, p.netWmState);
        const std::vector<std::uint32_t> types = PropertyValues(m_connection, p.type);
        const std::vector<std::uint32_t> transientFor =
            PropertyValues(m_connection, p.transientFor);
        const std::vector<std::uint32_t> hints = PropertyValues(m_connection, p.hints);
        const qint64 pid = m_owner.Read(p.pid);
        if (!attributes || pid == m_ownPid) {
            continue;
        }

        TopLevelWindow window;
        window.id = p.id;
        const bool hidden = Contains(netWmState, a.stateHidden);
        const bool skipTaskbar = Contains(netWmState, a.stateSkipTaskbar);
        const bool iconic = !wmState.empty() && wmState.front() == kWmStateIconic;
        const bool normal = wmState.empty() || wmState.front() == kWmStateNormal;
        window.minimised = iconic || hidden;
        window.visible = attributes->map_state == XCB_MAP_STATE_VIEWABLE && normal && !hidden;

        const WindowId owner =
            transientFor.empty() ? WindowId(XCB_WINDOW_NONE) : transientFor.front();
        const bool hasGroup = hints.size() > kWindowGroupField && (hints[0] & kWindowGroupHint);
        const WindowId leader = hasGroup ? hints[kWindowGroupField] : WindowId(XCB_WINDOW_NONE);
        window.owned =
            owner != XCB_WINDOW_NONE && owner != m_root && owner != p.id && owner != leader;

        // The first type the window names that we know decides, as EWMH says; none at all
        // means NORMAL, or DIALOG for a transient window.
        bool tool = false;
        bool appType = types.empty();
        for (const std::uint32_t type : types) {
            if (type == a.typeNormal || type == a.typeDialog) {
                appType = true;
                break;
            }
            if (std::find(std::begin(a.toolTypes), std::end(a.toolTypes), type) !=
                std::end(a.toolTypes)) {
                tool = true;
                break;
            }
        }
        window.toolWindow = tool || skipTaskbar;
        window.appWindow = window.owned && appType && !skipTaskbar;
        list.push_back(window);
    }
    return list;
}
