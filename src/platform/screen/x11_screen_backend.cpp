/*
 * Opens a connection to an X server, works out how the root window's pixels are laid out, and
 * answers questions about window rectangles, child windows and screen pixels over that connection.
 * The constructor builds the helper units in dependency order and hands them the same connection.
 * A capture goes from CopyScreenArea, which waits for our own windows to go and clips to the root,
 * to CopyRootArea, which tries RENDER, then MIT-SHM, then the plain socket copy. A path that fails
 * once is dropped, so a capture can change which path later ones take.
 */
#include "platform/screen/x11_screen_backend.h"

#include "platform/screen/process_name.h"
#include "platform/screen/shm_segment_pool.h"
#include "platform/screen/x11_atoms.h"
#include "platform/screen/x11_internal.h"
#include "platform/screen/x11_own_windows.h"
#include "platform/screen/x11_plain_copier.h"
#include "platform/screen/x11_render_copier.h"
#include "platform/screen/x11_root_size.h"
#include "platform/screen/x11_shm_copier.h"
#include "platform/screen/x11_window_list.h"
#include "platform/screen/x11_window_owner.h"

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QString>
#include <unistd.h>
#include <xcb/shm.h>

using screen::WindowId;

std::unique_ptr<X11ScreenBackend> X11ScreenBackend::Open(const char* display, Options options)
{
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    // xcb_connect returns an object even when it fails, so failure shows only here, and the failed
    // object still has to be released with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11ScreenBackend>(new X11ScreenBackend(connection, options));
}

// Order matters: the root is needed by nearly every unit, and m_format must be final before the
// copiers are built, as the plain copier keeps a reference to it rather than a copy.
X11ScreenBackend::X11ScreenBackend(xcb_connection_t* connection, Options options)
    : m_connection(connection), m_ownPid(getpid()), m_atoms(std::make_unique<X11Atoms>(connection))
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    m_root = screen->root;
    m_rootSize = std::make_unique<X11RootSize>(
        connection, m_root, QSize(screen->width_in_pixels, screen->height_in_pixels));
    // What the server's pixels look like: any TrueColor layout converts into the picture's
    // 32-bit pixels (a depth-24 screen's do not even need converting).
    int bitsPerPixel = 0;
    int scanlinePad = 0;
    // A pixel's depth and its size in memory differ: depth 24 is commonly stored in 32 bits. The
    // size and row padding come from the entry for the root's depth.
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
            // Only the root's own visual describes its pixels. If it is of another class, m_format
            // keeps its unusable default and RENDER is the one path left.
            if (v.visual_id == screen->root_visual && trueColour) {
                m_format = X11PixelFormat(bitsPerPixel, scanlinePad,
                                          setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST,
                                          v.red_mask, v.green_mask, v.blue_mask);
            }
        }
    }

    // The owner unit comes first because the window list and the own-windows unit are both handed
    // it.
    m_owner = std::make_unique<X11WindowOwner>(connection, m_root, *m_atoms, options.useRes);
    m_windows = std::make_unique<X11WindowList>(connection, m_root, *m_atoms, *m_owner, m_ownPid);
    m_ownWindows =
        std::make_unique<X11OwnWindows>(connection, m_root, *m_atoms, *m_owner, m_ownPid);

    // The extension data belongs to the connection and must not be freed. RENDER is set up inside
    // this branch because it composites into segments of the same pool.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (options.useShm && shm && shm->present) {
        m_shmPool = std::make_shared<ShmSegmentPool>(connection);
        m_shm = std::make_unique<X11ShmCopier>(connection, m_root, m_format, m_shmPool);
        if (options.useRender) {
            m_render = X11RenderCopier::Create(connection, m_root, m_shmPool);
        }
    }
    // Built even for an unusable format; CopyRootArea returns before reaching it in that case.
    m_plain = std::make_unique<X11PlainCopier>(connection, m_root, m_format);
}

// The pool must be told before the connection closes. Members are destroyed after this body, so
// the units' destructors run with the connection already gone and must not use it.
X11ScreenBackend::~X11ScreenBackend()
{
    if (m_shmPool) {
        // Images over its segments may live on; they free them without the connection.
        m_shmPool->Disconnect();
    }
    xcb_disconnect(m_connection);
}

std::vector<screen::TopLevelWindow> X11ScreenBackend::TopLevelWindows()
{
    return m_windows->TopLevelWindows();
}

QRect X11ScreenBackend::ClientRect(WindowId window)
{
    if (window == m_root) {
        return m_rootSize->Rect();
    }
    // Both requests go out before either reply is awaited, which costs one round trip instead of
    // two. Geometry gives a position relative to the parent window, so the screen position comes
    // from translating the window's own (0, 0) to the root.
    auto geometryCookie = xcb_get_geometry(m_connection, window);
    auto originCookie = xcb_translate_coordinates(m_connection, window, m_root, 0, 0);
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, geometryCookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(m_connection, originCookie, nullptr));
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
    const std::vector<std::uint32_t> extents =
        PropertyValues(m_connection, RequestProperty(m_connection, window, m_atoms->frameExtents));
    if (extents.size() < 4) {
        return client;
    }
    // QMargins takes left, top, right, bottom, hence the index order 0, 2, 1, 3. With extents 4,
    // 4, 26, 4, a client at (100, 130) of 800 x 600 becomes (96, 104) of 808 x 630.
    return client.marginsAdded(
        QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3])));
}

// Looks at direct children only. Returns 0 when the point is outside the parent or the parent
// cannot be queried, and the parent itself when no child holds the point.
WindowId X11ScreenBackend::ChildWindowFromPoint(WindowId parent, const QPoint& clientPoint)
{
    const QRect parentRect = ClientRect(parent);
    if (!QRect(QPoint(0, 0), parentRect.size()).contains(clientPoint)) {
        return 0;
    }
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr));
    if (!tree) {
        return 0;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    // Asking about all children before reading any reply keeps the cost near one round trip,
    // however many there are.
    for (int i = 0; i < count; ++i) {
        attributeCookies.push_back(xcb_get_window_attributes(m_connection, children[i]));
        geometryCookies.push_back(xcb_get_geometry(m_connection, children[i]));
    }
    // Children come bottom first; the topmost shown one that holds the point wins. Unmapped
    // children are invisible, and input-only ones have no pixels to show.
    WindowId found = parent;
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(m_connection, attributeCookies[i], nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, geometryCookies[i], nullptr));
        // A child destroyed since the tree was read has no reply and is skipped.
        if (!attributes || !geometry || attributes->map_state == XCB_MAP_STATE_UNMAPPED ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
            continue;
        }
        // X gives the position of the border's outer corner but a size without the border, so it
        // is added for both sides: width 100 with border 2 covers 104 pixels.
        const int border = 2 * geometry->border_width;
        if (QRect(geometry->x, geometry->y, geometry->width + border, geometry->height + border)
                .contains(clientPoint)) {
            found = children[i];
        }
    }
    return found;
}

qint64 X11ScreenBackend::WindowProcessId(WindowId window)
{
    return m_owner->ProcessOf(window);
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

std::unique_ptr<QImage> X11ScreenBackend::CopyScreenArea(const QRect& rect)
{
    if ((!m_format.IsUsable() && !m_render) || rect.isEmpty()) {
        return nullptr;
    }
    m_ownWindows->WaitUntilGone();
    // Read after the wait, so a resize reported meanwhile counts. For a rect at (-100, 0) of 400 x
    // 300 on a 1920 x 1080 root, the area is (0, 0) of 300 x 300, drawn below at (100, 0).
    const QRect area = rect.intersected(m_rootSize->Rect());
    if (area == rect) {
        return CopyRootArea(area);
    }
    // Part of the area lies off the screen: what is on it goes into a black image.
    auto image = std::make_unique<QImage>(rect.size(), QImage::Format_RGB32);
    image->fill(Qt::black);
    // A rect wholly off the screen yields an all-black image, while a failed copy of a visible
    // part yields null.
    if (!area.isEmpty()) {
        const std::unique_ptr<QImage> visible = CopyRootArea(area);
        if (!visible) {
            return nullptr;
        }
        QPainter painter(image.get());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(area.topLeft() - rect.topLeft(), *visible);
    }
    return image;
}

void X11ScreenBackend::PrepareCopy()
{
    const QRect root = m_rootSize->Rect();
    // With only the plain path left there is no segment to warm up, so nothing is copied.
    if ((m_render || (m_shm && m_format.IsUsable())) && !root.isEmpty()) {
        CopyRootArea(root);
    }
}

// The area must be non-empty and inside the root.
std::unique_ptr<QImage> X11ScreenBackend::CopyRootArea(const QRect& area)
{
    // RENDER converts whatever the screen's format is on the server's side.
    if (m_render) {
        if (auto image = m_render->Copy(area)) {
            return image;
        }
        // Any failure ends this path for the life of the backend, including a pool that had no
        // segment to give, so later captures do not pay for a failed attempt again.
        m_render.reset();
    }
    if (!m_format.IsUsable()) {
        return nullptr;
    }
    if (m_shm) {
        if (auto image = m_shm->Copy(area)) {
            return image;
        }
        // The server cannot reach our segments (another machine, or a container).
        m_shm.reset();
    }
    return m_plain->Copy(area);
}
