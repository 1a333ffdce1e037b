#include "platform/screen/x11_window_owner.h"

#include "platform/screen/x11_internal.h"

#include <climits>
#include <unistd.h>

X11WindowOwner::X11WindowOwner(xcb_connection_t* connection, xcb_window_t root,
                               const X11Atoms& atoms, bool useRes)
    : m_connection(connection), m_root(root), m_atoms(atoms)
{
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(connection, &xcb_res_id);
    if (useRes && res && res->present) {
        // Client ids by window need XRes 1.2.
        Reply<xcb_res_query_version_reply_t> version(xcb_res_query_version_reply(
            connection, xcb_res_query_version(connection, 1, 2), nullptr));
        m_resUsable = version && (version->server_major > 1 ||
                                  (version->server_major == 1 && version->server_minor >= 2));
    }
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        m_hostName = QByteArray(host);
    }
}

X11WindowOwner::Query X11WindowOwner::Request(xcb_window_t window)
{
    Query query;
    query.window = window;
    if (m_resUsable) {
        // The server knows which client created the window; ask for that client's pid.
        xcb_res_client_id_spec_t clientId = {window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        query.res = xcb_res_query_client_ids(m_connection, 1, &clientId);
        query.viaRes = true;
    }
    query.netWmPid = RequestProperty(m_connection, window, m_atoms.netWmPid);
    query.machine = RequestProperty(m_connection, window, XCB_ATOM_WM_CLIENT_MACHINE);
    return query;
}

qint64 X11WindowOwner::Read(Query& query)
{
    qint64 pid = 0;
    if (query.viaRes) {
        Reply<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(m_connection, query.res, nullptr));
        if (reply) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
                 xcb_res_client_id_value_next(&it)) {
                [[maybe_unused]] const auto& [clientId, valueLength] = *it.data;
                if ((clientId.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                    xcb_res_client_id_value_value_length(it.data) >= 1) {
                    pid = *xcb_res_client_id_value_value(it.data);
                }
            }
        }
    }
    const std::vector<std::uint32_t> netWmPid = PropertyValues(m_connection, query.netWmPid);
    Reply<xcb_get_property_reply_t> machine(
        xcb_get_property_reply(m_connection, query.machine, nullptr));
    if (pid != 0 || netWmPid.empty() || !machine || machine->format != 8) {
        return pid;
    }
    // _NET_WM_PID is the client's own word and names a process of its host only.
    const QByteArray host(static_cast<const char*>(xcb_get_property_value(machine.get())),
                          xcb_get_property_value_length(machine.get()));
    return host == m_hostName ? qint64(netWmPid.front()) : 0;
}

qint64 X11WindowOwner::ProcessOf(xcb_window_t window)
{
    // The root window is the server's own, and the server is no application.
    if (window == 0 || window == m_root) {
        return 0;
    }
    Query query = Request(window);
    if (const qint64 pid = Read(query)) {
        return pid;
    }
    // Without XRes only the client window names its process (_NET_WM_PID); a child window
    // belongs to the process of the client it lies in.
    const xcb_window_t frame = TopLevelAncestor(m_connection, m_root, window);
    const xcb_window_t client =
        frame ? FindClientBelow(m_connection, m_atoms.wmState, frame, 2) : 0;
    if (client == 0 || client == window) {
        return 0;
    }
    Query clientQuery = Request(client);
    return Read(clientQuery);
}
