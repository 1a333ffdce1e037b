/*
 * Answers questions about the screen and its windows over one xcb connection, which the object
 * owns from Open until its destructor. The constructor gathers what later calls share: the root
 * window and its size, the pixel format, the usable extensions, the host name and the atoms.
 * Queries mostly send their requests together and then read the replies, so that the wait for the
 * server is paid once. A window can vanish between two requests, so a missing reply is an ordinary
 * outcome that yields an empty rectangle, a zero id or a skipped child. Process ids come from the
 * XRes extension where it is usable, and otherwise from properties the client set itself.
 */
#include "platform/screen/process_name.h"
#include "platform/screen/shm_segment_pool.h"
#include "platform/screen/x11_internal.h"

#include <QPoint>
#include <QString>
#include <climits>
#include <cstring>
#include <unistd.h>
#include <xcb/shm.h>

using screen::WindowId;

std::vector<std::uint32_t> PropertyValues(xcb_connection_t* connection,
                                          xcb_get_property_cookie_t cookie)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // xcb gives the length in bytes, hence the division by 4. RequestProperty asks for at most
    // 1024 32-bit units, so a longer list arrives cut off at 1024 values.
    return std::vector<std::uint32_t>(values,
                                      values + xcb_get_property_value_length(reply.get()) / 4);
}

std::unique_ptr<X11ScreenBackend> X11ScreenBackend::Open(const char* display, Options options)
{
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    // xcb_connect returns a connection object even when it fails, and that object still has to be
    // released with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11ScreenBackend>(new X11ScreenBackend(connection, options));
}

X11ScreenBackend::X11ScreenBackend(xcb_connection_t* connection, Options options)
    : m_connection(connection), m_ownPid(getpid()), m_atoms(std::make_unique<Atoms>())
{
    // The setup data belongs to the connection and must not be freed. The iterator starts at the
    // first screen the server lists, and that is the one used throughout.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    m_root = screen->root;
    // The root window spans every monitor, so its coordinates are screen coordinates. Its
    // size changes with the monitors (RandR) while the program runs.
    m_rootRect = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    // The size in the setup data dates from the moment of connecting, so this call replaces it
    // with the current one.
    WatchRootSize();
    // What the server's pixels look like: any TrueColor layout converts into the picture's
    // 32-bit pixels (a depth-24 screen's do not even need converting).
    int bitsPerPixel = 0;
    int scanlinePad = 0;
    // Depth counts the meaningful bits, while bits_per_pixel is the space a pixel takes in an
    // image; a depth of 24 commonly takes 32. If no entry matches the root's depth, both values
    // stay 0 and X11PixelFormat rejects the layout.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth) {
            bitsPerPixel = it.data->bits_per_pixel;
            scanlinePad = it.data->scanline_pad;
        }
    }
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem;
         xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual)) {
            const xcb_visualtype_t& v = *visual.data;
            // A DirectColor screen's colour map is nearly always the identity ramp.
            const bool trueColour = v._class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                                    v._class == XCB_VISUAL_CLASS_DIRECT_COLOR;
            // The masks are those of the root's own visual, because other visuals of the same
            // depth may order their channels differently.
            if (v.visual_id == screen->root_visual && trueColour) {
                m_format = X11PixelFormat(bitsPerPixel, scanlinePad,
                                          setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST,
                                          v.red_mask, v.green_mask, v.blue_mask);
            }
        }
    }

    // Extension data is cached by xcb and owned by it, so unlike a reply it is not wrapped for
    // freeing.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    m_shmUsable = options.useShm && shm && shm->present;
    if (m_shmUsable) {
        // Shared ownership, because a picture built over a segment holds a lease on it and may
        // outlive this backend.
        m_shmPool = std::make_shared<ShmSegmentPool>(connection);
    }

    const xcb_query_extension_reply_t* res = xcb_get_extension_data(connection, &xcb_res_id);
    if (options.useRes && res && res->present) {
        // Client ids by window need XRes 1.2.
        Reply<xcb_res_query_version_reply_t> version(xcb_res_query_version_reply(
            connection, xcb_res_query_version(connection, 1, 2), nullptr));
        // Compares major and minor together: 1.2 and 2.0 pass, 1.1 does not. When this stays
        // false, RequestPid leaves the XRes query out and the window's properties decide.
        m_resUsable = version && (version->server_major > 1 ||
                                  (version->server_major == 1 && version->server_minor >= 2));
    }

    // gethostname may leave a truncated name without a terminator. The zeroed buffer is one byte
    // longer than the size passed, so the name always ends. ReadPid compares it with the machine a
    // client says it runs on.
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        m_hostName = QByteArray(host);
    }
    InternAtoms();
    // Has to follow the creation of m_shmPool, since without a pool it returns at once and the
    // RENDER copy stays off.
    SetUpRenderCopy(options.useRender);
}

X11ScreenBackend::~X11ScreenBackend()
{
    // The pool has to let go of the connection while it is still open, so this comes before
    // xcb_disconnect.
    if (m_shmPool) {
        // Images over its segments may live on; they free them without the connection.
        m_shmPool->Disconnect();
    }
    xcb_disconnect(m_connection);
}

void X11ScreenBackend::InternAtoms()
{
    struct Name
    {
        const char* text;
        xcb_atom_t* atom;
    };
    Atoms& a = *m_atoms;
    // Ties each atom's name to the field that receives it, so a new atom needs a field in Atoms
    // and a line here. The position in toolTypes carries no meaning for this function.
    const Name names[] = {
        {"_NET_CLIENT_LIST", &a.clientList},
        {"_NET_CLIENT_LIST_STACKING", &a.clientListStacking},
        {"WM_STATE", &a.wmState},
        {"_NET_WM_STATE", &a.netWmState},
        {"_NET_WM_STATE_HIDDEN", &a.stateHidden},
        {"_NET_WM_STATE_SKIP_TASKBAR", &a.stateSkipTaskbar},
        {"_NET_WM_WINDOW_TYPE", &a.windowType},
        {"_NET_WM_WINDOW_TYPE_NORMAL", &a.typeNormal},
        {"_NET_WM_WINDOW_TYPE_DIALOG", &a.typeDialog},
        {"_NET_WM_WINDOW_TYPE_UTILITY", &a.toolTypes[0]},
        {"_NET_WM_WINDOW_TYPE_TOOLBAR", &a.toolTypes[1]},
        {"_NET_WM_WINDOW_TYPE_MENU", &a.toolTypes[2]},
        {"_NET_WM_WINDOW_TYPE_SPLASH", &a.toolTypes[3]},
        {"_NET_WM_WINDOW_TYPE_DOCK", &a.toolTypes[4]},
        {"_NET_WM_WINDOW_TYPE_DESKTOP", &a.toolTypes[5]},
        {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", &a.toolTypes[6]},
        {"_NET_WM_WINDOW_TYPE_POPUP_MENU", &a.toolTypes[7]},
        {"_NET_WM_WINDOW_TYPE_TOOLTIP", &a.toolTypes[8]},
        {"_NET_WM_WINDOW_TYPE_NOTIFICATION", &a.toolTypes[9]},
        {"_NET_WM_WINDOW_TYPE_COMBO", &a.toolTypes[10]},
        {"_NET_WM_WINDOW_TYPE_DND", &a.toolTypes[11]},
        {"_NET_FRAME_EXTENTS", &a.frameExtents},
        {"_NET_WM_PID", &a.netWmPid},
    };
    // The requests all go out before the first reply is read, so the table costs about one round
    // trip instead of one per name.
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const Name& name : names) {
        // The 0 is only_if_exists: a name nobody has used yet is created, so the atom is already
        // right if a window manager that uses it starts later.
        cookies.push_back(
            xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(strlen(name.text)), name.text));
    }
    // Cookies were added in table order, so index i names the same atom in both. A failed reply
    // stores XCB_ATOM_NONE.
    for (size_t i = 0; i < cookies.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
        *names[i].atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
}

std::vector<std::uint32_t> X11ScreenBackend::Cardinals(WindowId window, std::uint32_t property)
{
    // Sends and waits at once, so each call costs a round trip; for several windows or properties,
    // send with RequestProperty first and read afterwards.
    return PropertyValues(m_connection, RequestProperty(m_connection, window, property));
}

QRect X11ScreenBackend::RootRect()
{
    // The server reports every change of the root's size as a ConfigureNotify (selected in
    // WatchRootSize); they wait on the connection, so reading them costs no round trip. The
    // same queue holds the errors of requests that have no reply, dropped here.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // The top bit marks an event that another client sent with SendEvent; clearing it lets 150
        // (22 + 128) count as the ConfigureNotify it carries.
        if ((event->response_type & ~0x80) == XCB_CONFIGURE_NOTIFY) {
            const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (configure->window == m_root) {
                // The loop runs until the queue is empty, so after several changes the latest size
                // remains. Events of other kinds are consumed here too, so nothing else can count
                // on finding them in the queue.
                m_rootRect = QRect(0, 0, configure->width, configure->height);
            }
        }
        std::free(event);
    }
    return m_rootRect;
}

void X11ScreenBackend::WatchRootSize()
{
    // Selecting the events comes before asking for the size. The other way round, a change between
    // the two requests would show up in neither the reply nor an event.
    const std::uint32_t structureNotify = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &structureNotify);
    // A change before the server took the request is in no event: start from the size now.
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_root), nullptr));
    // Without a reply the size from the setup data stays in place.
    if (geometry) {
        m_rootRect = QRect(0, 0, geometry->width, geometry->height);
    }
}

QRect X11ScreenBackend::ClientRect(WindowId window)
{
    if (window == m_root) {
        return RootRect();
    }
    // The geometry's own x and y are relative to the parent, which is often a window manager's
    // frame. Translating the window's point (0, 0) to the root gives its screen position at any
    // nesting depth. Both requests are sent before either reply is awaited.
    auto geometryCookie = xcb_get_geometry(m_connection, window);
    auto originCookie = xcb_translate_coordinates(m_connection, window, m_root, 0, 0);
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, geometryCookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(m_connection, originCookie, nullptr));
    // Either reply is missing when the window no longer exists. The null rectangle is what
    // WindowRect and ChildWindowFromPoint rely on to notice that.
    if (!geometry || !origin) {
        return QRect();
    }
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

QRect X11ScreenBackend::WindowRect(WindowId window)
{
    const QRect client = ClientRect(window);
    if (window == m_root || client.isNull()) {
        return client;
    }
    // _NET_FRAME_EXTENTS: left, right, top, bottom; undecorated windows have none or zeros.
    const std::vector<std::uint32_t> extents = Cardinals(window, m_atoms->frameExtents);
    if (extents.size() < 4) {
        return client;
    }
    // QMargins takes left, top, right, bottom, so the middle values swap places. Extents of 1, 2,
    // 30, 4 around a client area at (100, 100) of 800 x 600 give a window at (99, 70) of 803 x
    // 634.
    return client.marginsAdded(
        QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3])));
}

WindowId X11ScreenBackend::ChildWindowFromPoint(WindowId parent, const QPoint& clientPoint)
{
    // Only the size is used, because the point is relative to the parent's client area. A vanished
    // parent has an empty rectangle that contains no point, so it gives 0 as well.
    const QRect parentRect = ClientRect(parent);
    if (!QRect(QPoint(0, 0), parentRect.size()).contains(clientPoint)) {
        return 0;
    }
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr));
    if (!tree) {
        return 0;
    }
    // The array lies inside the reply, so `tree` has to outlive the loops below.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    // Sends two requests per child up front; asking inside the second loop would wait for the
    // server twice for each child.
    for (int i = 0; i < count; ++i) {
        attributeCookies.push_back(xcb_get_window_attributes(m_connection, children[i]));
        geometryCookies.push_back(xcb_get_geometry(m_connection, children[i]));
    }
    // Children come bottom first; the topmost shown one that holds the point wins. Unmapped
    // children are invisible, and input-only ones have no pixels to show.
    WindowId found = parent;
    // Does not stop at the first hit, since a later child lies above it. Going through the whole
    // list also collects each reply that was requested.
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(m_connection, attributeCookies[i], nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, geometryCookies[i], nullptr));
        if (!attributes || !geometry || attributes->map_state == XCB_MAP_STATE_UNMAPPED ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
            continue;
        }
        // The geometry's position is the outer corner of the border, but its width and height
        // leave the border out. A child 100 wide with a border of 2 therefore covers 104 pixels.
        const int border = 2 * geometry->border_width;
        if (QRect(geometry->x, geometry->y, geometry->width + border, geometry->height + border)
                .contains(clientPoint)) {
            found = children[i];
        }
    }
    // Looks one level down: the result is a direct child, or `parent` itself when no shown child
    // holds the point. Zero is kept for a point outside the parent or a parent that could not be
    // queried.
    return found;
}

// Only sends; nothing here waits. Pass each query to ReadPid once, which collects the replies, and
// for several windows send all the queries before reading the first.
X11ScreenBackend::PidQuery X11ScreenBackend::RequestPid(WindowId window)
{
    PidQuery query;
    query.window = window;
    if (m_resUsable) {
        // The server knows which client created the window; ask for that client's pid.
        xcb_res_client_id_spec_t clientId = {window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        query.res = xcb_res_query_client_ids(m_connection, 1, &clientId);
        query.viaRes = true;
    }
    // Requested even when XRes is in use, so that a fallback is at hand without a second round
    // trip if XRes gives no pid.
    query.netWmPid = RequestProperty(m_connection, window, m_atoms->netWmPid);
    query.machine = RequestProperty(m_connection, window, XCB_ATOM_WM_CLIENT_MACHINE);
    return query;
}

qint64 X11ScreenBackend::ReadPid(PidQuery& query)
{
    qint64 pid = 0;
    if (query.viaRes) {
        Reply<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(m_connection, query.res, nullptr));
        if (reply) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
                 xcb_res_client_id_value_next(&it)) {
                [[maybe_unused]] const auto& [clientId, valueLength] = *it.data;
                // The mask tells what kind of id an entry holds, and the length check makes sure
                // there is a value to read before it is dereferenced.
                if ((clientId.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                    xcb_res_client_id_value_value_length(it.data) >= 1) {
                    pid = *xcb_res_client_id_value_value(it.data);
                }
            }
        }
    }
    // Both property replies are fetched even if XRes has already given the pid, because a reply
    // nobody collects would stay queued in the connection.
    const std::vector<std::uint32_t> netWmPid = PropertyValues(m_connection, query.netWmPid);
    Reply<xcb_get_property_reply_t> machine(
        xcb_get_property_reply(m_connection, query.machine, nullptr));
    // A pid from XRes wins over the property. Machine names are 8-bit text, and an absent property
    // has format 0, so a client that does not name its machine gets no pid from _NET_WM_PID.
    if (pid != 0 || netWmPid.empty() || !machine || machine->format != 8) {
        return pid;
    }
    // _NET_WM_PID is the client's own word and names a process of its host only.
    const QByteArray host(static_cast<const char*>(xcb_get_property_value(machine.get())),
                          xcb_get_property_value_length(machine.get()));
    // The property's bytes carry a length and need no terminator. The match is exact, so a short
    // host name and its fully qualified form count as different machines and give 0.
    return host == m_hostName ? qint64(netWmPid.front()) : 0;
}

qint64 X11ScreenBackend::WindowProcessId(WindowId window)
{
    // The root window is the server's own, and the server is no application.
    if (window == 0 || window == m_root) {
        return 0;
    }
    // Asks about the window itself first; the walk through the window tree below is needed only
    // when that gives no pid.
    PidQuery query = RequestPid(window);
    if (const qint64 pid = ReadPid(query)) {
        return pid;
    }
    // Without XRes only the client window names its process (_NET_WM_PID); a child window
    // belongs to the process of the client it lies in.
    const WindowId frame = TopLevelAncestor(window);
    const WindowId client = frame ? FindClientBelow(frame, 2) : 0;
    // When the client is the window already asked about, a second query would only repeat the
    // first, so the process counts as unknown.
    if (client == 0 || client == window) {
        return 0;
    }
    PidQuery clientQuery = RequestPid(client);
    return ReadPid(clientQuery);
}

QString X11ScreenBackend::ProcessExecutableName(qint64 processId)
{
    return screen::ExecutableNameOfProcess(processId);
}

QString X11ScreenBackend::BrowserVersion()
{
    // Internet Explorer does not exist on this platform.
    return QString();
}
