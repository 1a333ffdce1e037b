#pragma once

// Pieces shared by the source files of X11ScreenBackend; nothing outside this folder
// includes it.

#include "platform/screen/x11_screen_backend.h"

#include <cstdlib>
#include <memory>
#include <xcb/res.h>
#include <xcb/xcb.h>

struct FreeDeleter
{
    void operator()(void* reply) const { std::free(reply); }
};

// An xcb reply, freed when it goes out of scope.
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

struct X11ScreenBackend::Atoms
{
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

// The two ways of asking who owns a window, sent together so that a whole window list
// costs one round trip.
struct X11ScreenBackend::PidQuery
{
    xcb_window_t window = 0;
    bool viaRes = false;
    xcb_res_query_client_ids_cookie_t res = {};
    xcb_get_property_cookie_t netWmPid = {};
    xcb_get_property_cookie_t machine = {};
};

inline xcb_get_property_cookie_t RequestProperty(xcb_connection_t* connection, xcb_window_t window,
                                                 xcb_atom_t property)
{
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
}

// The 32-bit values of a property reply (CARDINAL, ATOM or WINDOW lists); empty when the
// property is absent or of another format.
std::vector<std::uint32_t> PropertyValues(xcb_connection_t* connection,
                                          xcb_get_property_cookie_t cookie);
