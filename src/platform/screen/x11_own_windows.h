#pragma once

#include <QtGlobal>
#include <xcb/xcb.h>

struct X11Atoms;
class X11WindowOwner;

// The program's own windows on the way off the screen before a copy of it.
class X11OwnWindows
{
public:
    X11OwnWindows(xcb_connection_t* connection, xcb_window_t root, const X11Atoms& atoms,
                  X11WindowOwner& owner, qint64 ownPid)
        : m_connection(connection), m_root(root), m_atoms(atoms), m_owner(owner), m_ownPid(ownPid)
    {
    }

    // Returns once no window of ours that was unmapped still shows its frame (or after a
    // while, if a window manager never takes it down).
    void WaitUntilGone();

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    const X11Atoms& m_atoms;
    X11WindowOwner& m_owner;
    qint64 m_ownPid;
};
