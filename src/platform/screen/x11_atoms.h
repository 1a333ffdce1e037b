#pragma once

#include <xcb/xcb.h>

// The atoms the X11 units ask about, interned once per connection in one round trip. An
// atom the server does not know stays None.
struct X11Atoms
{
    explicit X11Atoms(xcb_connection_t* connection);

    xcb_atom_t clientList = 0;
    xcb_atom_t clientListStacking = 0;
    xcb_atom_t wmState = 0;
    xcb_atom_t netWmState = 0;
    xcb_atom_t stateHidden = 0;
    xcb_atom_t stateSkipTaskbar = 0;
    xcb_atom_t windowType = 0;
    xcb_atom_t typeNormal = 0;
    xcb_atom_t typeDialog = 0;
    // Types that make a window a tool window (see x11_window_list.cpp).
    xcb_atom_t toolTypes[12] = {};
    xcb_atom_t frameExtents = 0;
    xcb_atom_t netWmPid = 0;
};
