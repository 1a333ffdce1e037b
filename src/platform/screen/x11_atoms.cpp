/*
 * Fills the atom fields from a table that pairs each name with the field it belongs to. Requests
 * go out together and the replies are collected afterwards, so the constructor waits for about one
 * round trip instead of one per name.
 */
#include "platform/screen/x11_atoms.h"

#include "platform/screen/x11_internal.h"

#include <cstring>

X11Atoms::X11Atoms(xcb_connection_t* connection)
{
    struct Name
    {
        const char* text;
        xcb_atom_t* atom;
    };
    // The pointers lead into this object's own fields, so a new atom needs a field and a row here.
    // The rows' order does not matter, except that each toolTypes index must stay below 12.
    const Name names[] = {
        {"_NET_CLIENT_LIST", &clientList},
        {"_NET_CLIENT_LIST_STACKING", &clientListStacking},
        {"WM_STATE", &wmState},
        {"_NET_WM_STATE", &netWmState},
        {"_NET_WM_STATE_HIDDEN", &stateHidden},
        {"_NET_WM_STATE_SKIP_TASKBAR", &stateSkipTaskbar},
        {"_NET_WM_WINDOW_TYPE", &windowType},
        {"_NET_WM_WINDOW_TYPE_NORMAL", &typeNormal},
        {"_NET_WM_WINDOW_TYPE_DIALOG", &typeDialog},
        {"_NET_WM_WINDOW_TYPE_UTILITY", &toolTypes[0]},
        {"_NET_WM_WINDOW_TYPE_TOOLBAR", &toolTypes[1]},
        {"_NET_WM_WINDOW_TYPE_MENU", &toolTypes[2]},
        {"_NET_WM_WINDOW_TYPE_SPLASH", &toolTypes[3]},
        {"_NET_WM_WINDOW_TYPE_DOCK", &toolTypes[4]},
        {"_NET_WM_WINDOW_TYPE_DESKTOP", &toolTypes[5]},
        {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", &toolTypes[6]},
        {"_NET_WM_WINDOW_TYPE_POPUP_MENU", &toolTypes[7]},
        {"_NET_WM_WINDOW_TYPE_TOOLTIP", &toolTypes[8]},
        {"_NET_WM_WINDOW_TYPE_NOTIFICATION", &toolTypes[9]},
        {"_NET_WM_WINDOW_TYPE_COMBO", &toolTypes[10]},
        {"_NET_WM_WINDOW_TYPE_DND", &toolTypes[11]},
        {"_NET_FRAME_EXTENTS", &frameExtents},
        {"_NET_WM_PID", &netWmPid},
    };
    std::vector<xcb_intern_atom_cookie_t> cookies;
    // Only sends. The 0 (only_if_exists off) lets the server create a name it has not seen yet.
    for (const Name& name : names) {
        cookies.push_back(
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name.text)), name.text));
    }
    // Cookie i belongs to names[i], as both were walked in the same order. A failed request leaves
    // its atom at None.
    for (size_t i = 0; i < cookies.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr));
        *names[i].atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
}
