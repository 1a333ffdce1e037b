#pragma once

#include "platform/screen/x11_atoms.h"

#include <QByteArray>
#include <QtGlobal>
#include <xcb/res.h>
#include <xcb/xcb.h>

// Which process owns a window: asked of the server through the XRes extension where it
// offers client ids by window (1.2), else the client's own word, _NET_WM_PID, believed only
// when WM_CLIENT_MACHINE names this host.
class X11WindowOwner
{
public:
    // The two ways of asking, sent together so that a whole window list costs one round
    // trip: Request them all, then Read them all.
    struct Query
    {
        xcb_window_t window = 0;
        bool viaRes = false;
        xcb_res_query_client_ids_cookie_t res = {};
        xcb_get_property_cookie_t netWmPid = {};
        xcb_get_property_cookie_t machine = {};
    };

    X11WindowOwner(xcb_connection_t* connection, xcb_window_t root, const X11Atoms& atoms,
                   bool useRes);

    Query Request(xcb_window_t window);
    // The process id the query found; 0 when none.
    qint64 Read(Query& query);

    // The owner of any window, a child window included; 0 for the root and when unknown.
    qint64 ProcessOf(xcb_window_t window);

    bool UsesRes() const { return m_resUsable; }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    const X11Atoms& m_atoms;
    bool m_resUsable = false;
    QByteArray m_hostName;
};
