// A window for the X11 tests, shown as the command line says:
//   --title TEXT  --type normal|dialog|utility|splash  --transient-for WINDOW
//   --size WxH  --pos X,Y  --skip-taskbar  --minimised  --colour NAME
//   --child WxH+X+Y:NAME   (a native child window of another colour)
// Once the window manager has it in the state asked for and its pixels are on the screen,
// the program prints the client window's id in decimal and a line break, then stays until
// it is ended.

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// A window of one flat colour, used for both the top-level window and its optional child. A test
// can then recognise it in a screenshot by a single pixel.
class SolidWindow : public QRasterWindow
{
public:
    explicit SolidWindow(const QColor& colour, QWindow* parent = nullptr)
        : QRasterWindow(parent), m_colour(colour)
    {
    }

    // Set by the first paint and never cleared. The poll in main reads it because an exposed
    // window need not have drawn anything yet.
    bool m_painted = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), m_colour);
        m_painted = true;
    }

private:
    QColor m_colour;
};

// This is Qt's own connection, so callers must not close it. It exists only on the xcb platform,
// which main selects before creating the application.
xcb_connection_t* Connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// Waits for the server's answer. The 0 passed for only_if_exists makes the server create an
// unknown name, so this works even before the window manager has used it. A failed request gives
// 0.
xcb_atom_t Atom(const char* name)
{
    xcb_connection_t* c = Connection();
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    free(reply);
    return atom;
}

// Reads at most 64 values. A missing property, one that is not made of 32-bit items and a failed
// request all give an empty vector, which main takes as "not there yet". The length comes in
// bytes: 16 bytes make 4 values.
std::vector<uint32_t> Property(xcb_window_t window, xcb_atom_t property)
{
    xcb_connection_t* c = Connection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    std::vector<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
}

bool Has(const std::vector<uint32_t>& values, uint32_t value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Asks the window manager to add a _NET_WM_STATE to a mapped window, the EWMH way.
void AddNetWmState(xcb_window_t window, xcb_atom_t state)
{
    xcb_connection_t* c = Connection();
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("_NET_WM_STATE");
    event.data.data32[0] = 1; // _NET_WM_STATE_ADD
    event.data.data32[1] = state;
    event.data.data32[3] = 1; // from a normal application
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The event goes to the root window with the substructure masks, because that is where the
    // window manager listens; sent to the window itself it would not reach it. data32[2] stays 0,
    // meaning no second state to change.
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// The server handles the requests of one connection in order, so the answer to this harmless
// question proves that all earlier requests were processed.
void Sync()
{
    xcb_connection_t* c = Connection();
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede the application object, whose constructor loads the platform plugin.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption title("title", "Window title.", "text", "test window");
    const QCommandLineOption type("type", "normal, dialog, utility or splash.", "type", "normal");
    const QCommandLineOption transientFor("transient-for", "Owner window id.", "window");
    const QCommandLineOption size("size", "Client size WxH.", "size", "400x300");
    const QCommandLineOption pos("pos", "Client position X,Y.", "pos");
    const QCommandLineOption skipTaskbar("skip-taskbar", "Leave the taskbar.");
    const QCommandLineOption minimised("minimised", "Start iconified.");
    const QCommandLineOption colour("colour", "Fill colour.", "name", "red");
    const QCommandLineOption child("child", "Native child WxH+X+Y:colour.", "geometry");
    parser.addOptions(
        {title, type, transientFor, size, pos, skipTaskbar, minimised, colour, child});
    parser.process(app);

    SolidWindow window{QColor(parser.value(colour))};
    window.setTitle(parser.value(title));
    const QString kind = parser.value(type);
    if (kind == "dialog") {
        window.setFlags(Qt::Dialog);
    } else if (kind == "utility") {
        window.setFlags(Qt::Tool);
    } else if (kind == "splash") {
        window.setFlags(Qt::SplashScreen);
    }
    // value() gives an empty string for a missing part, which toInt() turns into 0, so a malformed
    // argument does not index out of range.
    const QStringList wh = parser.value(size).split('x');
    window.resize(wh.value(0).toInt(), wh.value(1).toInt());
    if (parser.isSet(pos)) {
        const QStringList xy = parser.value(pos).split(',');
        window.setPosition(xy.value(0).toInt(), xy.value(1).toInt());
    }
    if (parser.isSet(transientFor)) {
        // The id is read as decimal, the form in which this program prints its own, so one
        // window's output can name the owner of the next. Type and owner are set before showing,
        // so the window manager knows them when it first sees the window.
        window.setTransientParent(QWindow::fromWinId(parser.value(transientFor).toULongLong()));
    }
    // Declared after its parent window and so destroyed before it. In the other order the parent
    // would delete the child first and this pointer would delete it again.
    std::unique_ptr<SolidWindow> childWindow;
    if (parser.isSet(child)) {
        // "200x100+100+100:blue" gives width, height, x, y and colour as groups 1 to 5, while
        // setGeometry takes the position first. The colour must be a plain name, as \w does not
        // match '#'.
        const QRegularExpressionMatch m =
            QRegularExpression(R"((\d+)x(\d+)\+(\d+)\+(\d+):(\w+))").match(parser.value(child));
        childWindow = std::make_unique<SolidWindow>(QColor(m.captured(5)), &window);
        childWindow->setGeometry(m.captured(3).toInt(), m.captured(4).toInt(),
                                 m.captured(1).toInt(), m.captured(2).toInt());
        childWindow->show();
    }
    if (parser.isSet(minimised)) {
        window.showMinimized();
    } else {
        window.show();
    }

    const auto id = xcb_window_t(window.winId());
    const xcb_atom_t wmState = Atom("WM_STATE");
    const xcb_atom_t netWmState = Atom("_NET_WM_STATE");
    const xcb_atom_t skip = Atom("_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t extents = Atom("_NET_FRAME_EXTENTS");
    // The request is sent once, while the poll goes on checking until the window manager has set
    // the state.
    bool skipAsked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const std::vector<uint32_t> state = Property(id, wmState);
        // The window manager writes both properties. Waiting for the extents too means a test can
        // read the frame's size as soon as it has the id.
        if (state.empty() || Property(id, extents).empty()) {
            return; // not managed yet
        }
        if (parser.isSet(minimised)) {
            // 3 is IconicState. An iconified window need not be painted, so no paint is awaited
            // here.
            if (state.front() != 3) {
                return;
            }
        } else {
            // 1 is NormalState. The child has its own paint event, so it is awaited separately
            // from its parent.
            if (state.front() != 1 || !window.isExposed() || !window.m_painted ||
                (childWindow && !childWindow->m_painted)) {
                return;
            }
            if (parser.isSet(skipTaskbar) && !Has(Property(id, netWmState), skip)) {
                if (!skipAsked) {
                    AddNetWmState(id, skip);
                    skipAsked = true;
                }
                return;
            }
        }
        poll.stop();
        // Let the last paint reach the server before anyone looks at the screen.
        QTimer::singleShot(50, [id] {
            Sync();
            std::printf("%u\n", unsigned(id));
            // Output to a pipe is buffered in blocks, so without the flush the waiting test would
            // not get the line.
            std::fflush(stdout);
        });
    });
    poll.start(10);
    return app.exec();
}
