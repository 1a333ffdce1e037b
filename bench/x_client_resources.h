/*
 * Asks the X server for the process id behind each client, then sends two more queries for each
 * client that matches and adds up the replies, blocking on every round trip.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <xcb/res.h>
#include <xcb/xcb.h>

// What the X server holds for the clients of one process (X-Resource): the bytes of their
// pixmaps, and their windows, summed over every connection the process has open.
struct XClientResources
{
    double pixmapBytes = 0;
    std::uint32_t windows = 0;
    std::uint32_t pixmaps = 0;
};

inline XClientResources ResourcesOfPid(xcb_connection_t* c, std::uint32_t pid)
{
    XClientResources total;
    // XCB_NONE as the client matches every client, so one request covers all connections.
    xcb_res_client_id_spec_t wanted{XCB_NONE, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_res_query_client_ids_reply_t* ids =
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &wanted), nullptr);
    // A failed query gives all zeros, the same as a process with no clients.
    if (!ids) {
        return total;
    }
    const xcb_atom_t windowAtom = XCB_ATOM_WINDOW, pixmapAtom = XCB_ATOM_PIXMAP;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids); it.rem;
         xcb_res_client_id_value_next(&it)) {
        // The length is tested first because an empty value has no element 0 to read.
        if (xcb_res_client_id_value_value_length(it.data) < 1 ||
            xcb_res_client_id_value_value(it.data)[0] != pid) {
            continue;
        }
        const std::uint32_t client = it.data->spec.client;
        if (auto* bytes = xcb_res_query_client_pixmap_bytes_reply(
                c, xcb_res_query_client_pixmap_bytes(c, client), nullptr)) {
            // The overflow field counts whole units of 2^32: bytes 100 with overflow 1 adds
            // 4294967396.
            total.pixmapBytes +=
                double(bytes->bytes) + double(bytes->bytes_overflow) * 4294967296.0;
            std::free(bytes);
        }
        if (auto* res = xcb_res_query_client_resources_reply(
                c, xcb_res_query_client_resources(c, client), nullptr)) {
            for (auto t = xcb_res_query_client_resources_types_iterator(res); t.rem;
                 xcb_res_type_next(&t)) {
                if (t.data->resource_type == windowAtom) {
                    total.windows += t.data->count;
                } else if (t.data->resource_type == pixmapAtom) {
                    total.pixmaps += t.data->count;
                }
            }
            std::free(res);
        }
    }
    // The iterator points into this reply, so it is freed only after the loop.
    std::free(ids);
    return total;
}
