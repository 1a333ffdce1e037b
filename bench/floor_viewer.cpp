// The floor of the PrintScreen-to-editor benchmark: a bare resident Qt program that holds the
// Print key and, on each press, shows an image prepared at start full screen, in a frameless
// window above all others that exists from the start. Escape hides it again. Prints "ready"
// once the key is held.

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

constexpr xcb_keysym_t kPrintKeysym = 0xff61;

class Viewer : public QWidget
{
public:
    explicit Viewer(QImage image) : m_image(std::move(image))
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        winId();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, m_image); }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            hide();
        }
    }

private:
    QImage m_image;
};

class PrintKey : public QAbstractNativeEventFilter
{
public:
    explicit PrintKey(Viewer& viewer) : m_viewer(viewer)
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = x11->connection();
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, kPrintKeysym);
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
    xcb_keycode_t m_keycode = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The prepared image: the desktop as it is now, darkened, so that it shows as a change.
    QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor(0, 0, 0, 125));
    }
    Viewer viewer(std::move(image));
    PrintKey key(viewer);
    app.installNativeEventFilter(&key);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
