#pragma once

#include "platform/screen/screen_backend.h"

#include <vector>
#include <xcb/xcb.h>

struct X11Atoms;
class X11WindowOwner;

// The top-level windows of an X server in stacking order, described in the terms of the
// capture's window filter (the mapping is written down in x11_window_list.cpp).
class X11WindowList
{
public:
    // The windows of process `ownPid` are never listed.
    X11WindowList(xcb_connection_t* connection, xcb_window_t root, const X11Atoms& atoms,
                  X11WindowOwner& owner, qint64 ownPid)
        : m_connection(connection), m_root(root), m_atoms(atoms), m_owner(owner), m_ownPid(ownPid)
    {
    }

    // From the top of the stacking order down.
    std::vector<screen::TopLevelWindow> TopLevelWindows();

private:
    std::vector<screen::WindowId> ClientsTopFirst();
    std::vector<screen::WindowId> ClientsFromRootChildren();

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    const X11Atoms& m_atoms;
    X11WindowOwner& m_owner;
    qint64 m_ownPid;
};
