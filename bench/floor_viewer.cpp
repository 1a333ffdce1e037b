// The floor of the PrintScreen-to-editor benchmark: a bare resident Qt program that holds a
// key and, on each press, grabs the screen through MIT-SHM into a segment attached at start
// and shows it darkened, full screen, in a frameless window above all others that exists
// from the start. Escape hides it again. Prints "ready" once the key is held.
//
//   bench_floor_viewer [KEYSYM]     (hexadecimal, Print 0xff61 unless given)

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

// The screen's copy: one segment, attached once, that each press fills anew.
class ShmGrab
{
public:
    explicit ShmGrab(xcb_connection_t* c) : m_c(c)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        m_root = screen->root;
        m_width = screen->width_in_pixels;
        m_height = screen->height_in_pixels;
        const std::size_t bytes = std::size_t(m_width) * m_height * 4;
        m_id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        m_address = static_cast<uchar*>(shmat(m_id, nullptr, 0));
        m_segment = xcb_generate_id(c);
        free(xcb_request_check(c, xcb_shm_attach_checked(c, m_segment, std::uint32_t(m_id), 0)));
        shmctl(m_id, IPC_RMID, nullptr);
    }
    ~ShmGrab() { shmdt(m_address); }

    // The whole root as it is now; the image's pixels are the segment.
    QImage Grab()
    {
        free(xcb_shm_get_image_reply(m_c,
                                     xcb_shm_get_image(m_c, m_root, 0, 0, m_width, m_height, ~0u,
                                                       XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0),
                                     nullptr));
        return QImage(m_address, m_width, m_height, m_width * 4, QImage::Format_RGB32);
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
    std::uint16_t m_width = 0, m_height = 0;
    int m_id = -1;
    uchar* m_address = nullptr;
    xcb_shm_seg_t m_segment = 0;
};

class Viewer : public QWidget
{
public:
    Viewer()
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        winId();
    }
    void SetImage(QImage image) { m_image = std::move(image); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_image);
        painter.fillRect(rect(), QColor(0, 0, 0, 125));
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            hide();
        }
    }

private:
    QImage m_image;
};

class GrabKey : public QAbstractNativeEventFilter
{
public:
    GrabKey(Viewer& viewer, xcb_keysym_t keysym) : m_viewer(viewer)
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = x11->connection();
        m_grab = std::make_unique<ShmGrab>(m_connection);
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        m_keycode = codes ? codes[0] : 0;
        free(codes);
        xcb_key_symbols_free(symbols);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_grab_key(m_connection, 1, root, XCB_MOD_MASK_ANY, m_keycode, XCB_GRAB_MODE_ASYNC,
                     XCB_GRAB_MODE_ASYNC);
        xcb_flush(m_connection);
    }

    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
    {
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) == XCB_KEY_PRESS &&
            reinterpret_cast<xcb_key_press_event_t*>(event)->detail == m_keycode) {
            if (m_viewer.isVisible()) {
                return true;
            }
            m_viewer.SetImage(m_grab->Grab());
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                m_viewer.setGeometry(screen->geometry());
            }
            m_viewer.showFullScreen();
            m_viewer.raise();
            m_viewer.activateWindow();
            return true;
        }
        return false;
    }

private:
    Viewer& m_viewer;
    xcb_connection_t* m_connection = nullptr;
    std::unique_ptr<ShmGrab> m_grab;
    xcb_keycode_t m_keycode = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const xcb_keysym_t keysym =
        argc > 1 ? xcb_keysym_t(std::strtoul(argv[1], nullptr, 16)) : 0xff61;
    Viewer viewer;
    GrabKey key(viewer, keysym);
    app.installNativeEventFilter(&key);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
