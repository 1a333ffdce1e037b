/*
 * Helpers that read window properties and walk the window tree, upwards to the root's child or
 * downwards to the client. Each query waits for its reply, so a walk costs at least one round trip
 * per window visited.
 */
#include "platform/screen/x11_internal.h"

// The values are copied because the reply's memory is freed on return. The length is in bytes: 12
// bytes make 3 values.
std::vector<std::uint32_t> PropertyValues(xcb_connection_t* connection,
                                          xcb_get_property_cookie_t cookie)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(values,
                                      values + xcb_get_property_value_length(reply.get()) / 4);
}

// A direct child of the root is returned as it is. The root itself has parent 0, which ends the
// loop and gives 0.
xcb_window_t TopLevelAncestor(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window)
{
    while (window != 0) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree) {
            return 0;
        }
        if (tree->parent == root) {
            return window;
        }
        window = tree->parent;
    }
    return 0;
}

// Depth 0 tests `frame` alone, depth 1 its children too. The search stops at the first window that
// has the property, whatever its value.
xcb_window_t FindClientBelow(xcb_connection_t* connection, xcb_atom_t wmState, xcb_window_t frame,
                             int depth)
{
    Reply<xcb_get_property_reply_t> state(
        xcb_get_property_reply(connection, RequestProperty(connection, frame, wmState), nullptr));
    if (state && state->type != XCB_ATOM_NONE) {
        return frame;
    }
    if (depth == 0) {
        return 0;
    }
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, frame), nullptr));
    if (!tree) {
        return 0;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // The server lists children from bottom to top, so counting down tries the topmost one first.
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
        if (const xcb_window_t client =
                FindClientBelow(connection, wmState, children[i], depth - 1)) {
            return client;
        }
    }
    return 0;
}
