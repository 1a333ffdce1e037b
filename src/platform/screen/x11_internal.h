#pragma once

// Pieces shared by the X11 units of this folder; nothing outside it includes this header.

#include <QtGlobal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

struct FreeDeleter
{
    void operator()(void* reply) const { std::free(reply); }
};

// An xcb reply, freed when it goes out of scope.
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

inline xcb_get_property_cookie_t RequestProperty(xcb_connection_t* connection, xcb_window_t window,
                                                 xcb_atom_t property)
{
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
}

// The 32-bit values of a property reply (CARDINAL, ATOM or WINDOW lists); empty when the
// property is absent or of another format.
std::vector<std::uint32_t> PropertyValues(xcb_connection_t* connection,
                                          xcb_get_property_cookie_t cookie);

// The child of the root that holds `window` (its frame, for a managed window); 0 when the
// window is gone.
xcb_window_t TopLevelAncestor(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window);

// The client window at or below `frame` (the one that carries WM_STATE, `wmState`), looking
// `depth` levels down; 0 when there is none.
xcb_window_t FindClientBelow(xcb_connection_t* connection, xcb_atom_t wmState, xcb_window_t frame,
                             int depth);
