// The whole loop of one capture, as a user goes through it, against the reference service on
// loopback: PrintScreen to the editor on screen, one highlighter stroke, and the send to the
// personal project until the editor has closed and the upload is stored. Every stage is timed
// on its own, at 1920 x 1080 and at 3840 x 2160, over a busy desktop (text, gradients and a
// photo-like corner, so that the capture and the PNG are not flat).
//
//   bench_e2e_loop [ROUNDS]
//
// It starts the end-to-end session for each size (Xvfb, openbox, trayer and quorvel-server
// on 127.0.0.1 ports 443 and 80: nothing else may hold them) and needs root or a service
// binary that may bind those ports. Input goes through XTest; "on screen" is read from the X
// server (map state, the pixels under the stroke), polled every 0.2 ms.

#include "busy_picture.h"
#include "platform/profile/profile.h"
#include "root_pixel.h"
#include "service/credentials.h"
#include "smaps_rollup.h"
#include "x_client_resources.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#define XK_MISCELLANY
#include <X11/keysymdef.h>

namespace {

// RSS in MB per mapped file (anonymous memory and the heap as one entry), from smaps.
std::map<QByteArray, double> RssByMapping(qint64 pid)
{
    std::map<QByteArray, double> rss;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly)) {
        return rss;
    }
    QByteArray name;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':')) {
            name = fields.size() >= 6 && !fields[5].startsWith("[heap") ? fields[5]
                                                                        : "heap and anonymous";
        } else if (fields.size() >= 2 && fields[0] == "Rss:") {
            rss[name] += fields[1].toDouble() / 1024;
        }
    }
    return rss;
}

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The X server as the stages read it.
class X
{
public:
    explicit X(xcb_connection_t* c)
        : m_c(c), m_root(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root),
          m_symbols(xcb_key_symbols_alloc(c))
    {
        m_pid = Atom("_NET_WM_PID");
        m_type = Atom("_NET_WM_WINDOW_TYPE");
        m_utility = Atom("_NET_WM_WINDOW_TYPE_UTILITY");
        m_clients = Atom("_NET_CLIENT_LIST");
    }
    ~X() { xcb_key_symbols_free(m_symbols); }

    void Key(xcb_keysym_t sym)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, sym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        free(codes);
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }
    // Makes `image` the desktop: the root window's background (a window of the screen's size
    // would be taken for a full-screen one and stacked above the editor).
    void SetDesktop(const QImage& image)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_pixmap_t pixmap = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, screen->root_depth, pixmap, m_root, uint16_t(image.width()),
                          uint16_t(image.height()));
        const xcb_gcontext_t gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, gc, pixmap, 0, nullptr);
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        const int rows = std::max(1, 65536 / rgb.width());
        for (int y = 0; y < rgb.height(); y += rows) {
            const int n = std::min(rows, rgb.height() - y);
            xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(rgb.width()),
                          uint16_t(n), 0, int16_t(y), 0, screen->root_depth,
                          uint32_t(rgb.bytesPerLine() * n), rgb.constScanLine(y));
        }
        xcb_change_window_attributes(m_c, m_root, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_clear_area(m_c, 0, m_root, 0, 0, 0, 0);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

    uint32_t Pixel(int x, int y) { return RootPixel(m_c, m_root, x, y); }

    struct Window
    {
        xcb_window_t id = 0;
        QRect rect;
        bool utility = false;
    };
    // The viewable client windows of the process.
    std::vector<Window> WindowsOf(qint64 pid)
    {
        std::vector<Window> windows;
        for (xcb_window_t w : Property(m_root, m_clients, XCB_ATOM_WINDOW)) {
            const std::vector<uint32_t> owner = Property(w, m_pid, XCB_ATOM_CARDINAL);
            if (owner.empty() || owner[0] != uint32_t(pid) || !Viewable(w)) {
                continue;
            }
            const std::vector<uint32_t> type = Property(w, m_type, XCB_ATOM_ATOM);
            windows.push_back({w, Rect(w), !type.empty() && type[0] == m_utility});
        }
        return windows;
    }
    bool Viewable(xcb_window_t w)
    {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return viewable;
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : 0;
        free(r);
        return atom;
    }
    std::vector<uint32_t> Property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, w, property, type, 0, 4096), nullptr);
        std::vector<uint32_t> values;
        if (r && r->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r));
            values.assign(data, data + xcb_get_property_value_length(r) / 4);
        }
        free(r);
        return values;
    }
    QRect Rect(xcb_window_t w)
    {
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr);
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            m_c, xcb_translate_coordinates(m_c, w, m_root, 0, 0), nullptr);
        QRect rect;
        if (g && t) {
            rect = QRect(t->dst_x, t->dst_y, g->width, g->height);
        }
        free(g);
        free(t);
        return rect;
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root;
    xcb_key_symbols_t* m_symbols;
    xcb_atom_t m_pid = 0;
    xcb_atom_t m_type = 0;
    xcb_atom_t m_utility = 0;
    xcb_atom_t m_clients = 0;
};

// Polls `done` until it holds; its time, or nothing after `timeoutMs`.
std::optional<Clock::time_point> Until(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (done()) {
            return Clock::now();
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::nullopt;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The stored files (32 hex digits), not the thumbnails the service keeps beside them.
const QStringList kStoredNames{QStringLiteral("????????????????????????????????")};

int Files(const QString& dir)
{
    return int(QDir(dir).entryList(kStoredNames, QDir::Files).size());
}

const char* kStages[] = {"PrintScreen to the editor on screen", "editor to the toolbar on screen",
                         "stroke: its release to the whole stroke on screen",
                         "send (Return in the menu) to the upload stored",
                         "send (Return in the menu) to the editor closed"};
constexpr int kStageCount = 5;
// Quorvel's idle release in these runs (its default is 20 s).
constexpr int kReleaseMs = 3000;

// One size, in a process of its own (the display is chosen before Qt starts).
int RunSize(const QString& size, int rounds)
{
    QTemporaryDir home;
    const QString state = home.path() + "/session";
    const QString script = QUORVEL_E2E_SESSION_SCRIPT;
    if (QProcess::execute(script, {"start", state, QUORVEL_E2E_OPENBOX_RC, QUORVEL_SERVER, size}) !=
        0) {
        std::fprintf(stderr, "the session did not start\n");
        return 1;
    }
    // The session goes at the end, whatever happened.
    const auto stop = qScopeGuard([&] { QProcess::execute(script, {"stop", state}); });
    QFile displayFile(state + "/display");
    displayFile.open(QIODevice::ReadOnly);
    const QByteArray display = displayFile.readAll().trimmed();
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "bench_e2e_loop";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    X x(app.nativeInterface<QNativeInterface::QX11Application>()->connection());
    const QSize screen = QGuiApplication::primaryScreen()->size();

    x.SetDesktop(BusyPicture(screen.width(), screen.height()));

    // An account on the service, signed in in the profile, past its first run.
    const QString ca = state + "/service/tls/ca.pem";
    const QString body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><user><login>benchuser</login>"
                         "<email>bench@example.org</email><password>bench-pass-1</password>"
                         "<password_confirmation>bench-pass-1</password_confirmation></user>";
    QProcess::execute("curl", {"-s", "-o", "/dev/null", "--cacert", ca, "-H",
                               "Content-Type: text/xml; charset=utf-8", "--data", body,
                               "https://localhost/signup/create?plan=Free"});
    const QString config = home.path() + "/config";
    Profile profile(config);
    profile.WriteProfileString("Server", "name", "localhost");
    profile.WriteProfileInt("Server", "port", 443);
    profile.WriteProfileString("Server", "update", "127.0.0.1");
    profile.WriteProfileString("Server", "cafile", ca);
    profile.WriteProfileInt("Capture", "High", 360);
    profile.WriteProfileInt("Capture", "Type", 1);
    StoreCredentials(profile, "benchuser", "bench-pass-1");
    // A profile grown to QUORVEL_BENCH_PROFILE_BYTES with sections of other programs' size
    // (bench/README.md, bench_profile), to show what its size costs a press.
    const qsizetype profileBytes = qEnvironmentVariableIntValue("QUORVEL_BENCH_PROFILE_BYTES");
    if (QFile grown(profile.FilePath()); profileBytes > 0 && grown.open(QIODevice::Append)) {
        for (int section = 0; grown.size() < profileBytes; ++section) {
            QByteArray text = "[Filler" + QByteArray::number(section) + "]\n";
            for (int key = 0; key < 20; ++key) {
                text += "Key" + QByteArray::number(key) + "=value of key " +
                        QByteArray::number(key) + "\n";
            }
            grown.write(text);
        }
    }

    QProcess quorvel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", config);
    environment.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
    environment.insert("XDG_CACHE_HOME", home.path() + "/cache");
    // The idle release, shortened so that the footprint after it can be read within the run.
    environment.insert("QUORVEL_IDLE_RELEASE_MS", QString::number(kReleaseMs));
    QDir().mkpath(home.path() + "/runtime");
    QFile::setPermissions(home.path() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    quorvel.setProcessEnvironment(environment);
    quorvel.setStandardOutputFile(home.path() + "/quorvel.log");
    quorvel.setStandardErrorFile(home.path() + "/quorvel.log");
    quorvel.start(QUORVEL_PROGRAM, {});
    quorvel.waitForStarted();
    const auto end = qScopeGuard([&] {
        quorvel.terminate();
        if (!quorvel.waitForFinished(5000)) {
            quorvel.kill();
            quorvel.waitForFinished(2000);
        }
    });
    // What the screen showed when a stage did not finish, in the working directory.
    const auto failed = [&](const char* what) {
        std::fprintf(stderr, "%s (screen in bench_e2e_loop-failure.png)\n", what);
        QGuiApplication::primaryScreen()->grabWindow(0).save("bench_e2e_loop-failure.png");
        QFile::remove("bench_e2e_loop-failure.log");
        QFile::copy(home.path() + "/quorvel.log", "bench_e2e_loop-failure.log");
        QFile::remove("bench_e2e_loop-service.log");
        QFile::copy(state + "/service.log", "bench_e2e_loop-service.log");
        return 1;
    };
    QThread::sleep(2);
    const qint64 pid = quorvel.processId();
    const QString store = state + "/service/store/files";

    const auto editor = [&]() -> std::optional<X::Window> {
        for (const X::Window& w : x.WindowsOf(pid)) {
            if (w.rect.size() == screen) {
                return w;
            }
        }
        return std::nullopt;
    };
    const auto toolbar = [&]() -> std::optional<X::Window> {
        for (const X::Window& w : x.WindowsOf(pid)) {
            if (w.utility) {
                return w;
            }
        }
        return std::nullopt;
    };

    // Quorvel's own memory and what the X server holds for it.
    xcb_connection_t* connection =
        app.nativeInterface<QNativeInterface::QX11Application>()->connection();
    struct Footprint
    {
        RollupMemory own;
        XClientResources server;
        std::map<QByteArray, double> mappings;
    };
    const auto footprint = [&] {
        return Footprint{ReadRollup(QString::number(pid)),
                         ResourcesOfPid(connection, uint32_t(pid)), RssByMapping(pid)};
    };
    const Footprint atStart = footprint();
    Footprint afterFirst;

    std::vector<std::vector<double>> stages(kStageCount);
    const QPoint from(screen.width() / 3, screen.height() * 2 / 3);
    const QPoint to(screen.width() * 2 / 3, screen.height() * 2 / 3);
    const QPoint middle = (from + to) / 2;
    for (int round = 0; round <= rounds; ++round) {
        const uint32_t before = x.Pixel(middle.x(), middle.y());
        const auto pressed = Clock::now();
        x.Key(XK_Print);
        const auto shown = Until([&] { return editor().has_value(); });
        const auto barShown = Until([&] { return toolbar().has_value(); });
        if (!shown || !barShown) {
            return failed("the editor did not open");
        }
        // A stroke made while the toolbar's project list is still loading does not reach the
        // canvas (bench/README.md); the hand waits as a user would.
        QThread::msleep(1500);
        // The stroke, as a hand draws it (xdotool: the pointer as a user's device moves it,
        // one motion every 10 ms).
        const auto xdotool = [](const QStringList& arguments) {
            return QProcess::execute("xdotool", arguments) == 0;
        };
        bool drawn = xdotool({"mousemove", QString::number(from.x()), QString::number(from.y())}) &&
                     xdotool({"mousedown", "1"});
        for (int i = 1; drawn && i <= 20; ++i) {
            const QPoint at = from + (to - from) * i / 20;
            QThread::msleep(10);
            drawn = xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        }
        if (!drawn || !xdotool({"mouseup", "1"})) {
            return failed("xdotool did not draw");
        }
        const auto strokeStart = Clock::now(); // the button is up
        const auto stroked = Until([&] { return x.Pixel(middle.x(), middle.y()) != before; });
        if (!stroked) {
            return failed("the stroke did not show");
        }
        // Send: the button opens the menu; its first entry is the personal project.
        const QRect bar = toolbar()->rect;
        const QPoint send = bar.topLeft() + QPoint(bar.width() * 186 / 213, bar.height() * 33 / 59);
        QProcess::execute("xdotool", {"mousemove", QString::number(send.x()),
                                      QString::number(send.y()), "click", "1"});
        QThread::msleep(400);
        x.Key(XK_Down);
        QThread::msleep(100);
        const int filesBefore = Files(store);
        const auto sent = Clock::now();
        x.Key(XK_Return);
        const auto stored = Until([&] { return Files(store) > filesBefore; });
        const auto closed = Until([&] { return !editor().has_value(); });
        if (!stored || !closed) {
            return failed("the send did not finish");
        }
        if (round > 0) { // the first round warms the caches and the connection up
            stages[0].push_back(Ms(pressed, *shown));
            stages[1].push_back(Ms(*shown, *barShown));
            stages[2].push_back(Ms(strokeStart, *stroked));
            stages[3].push_back(Ms(sent, *stored));
            stages[4].push_back(Ms(sent, *closed));
        }
        QThread::msleep(500);
        if (round == 0) {
            QThread::msleep(kReleaseMs + 2000);
            afterFirst = footprint();
        }
    }
    QThread::msleep(kReleaseMs + 2000);
    const Footprint afterAll = footprint();
    const qint64 upload =
        QFileInfo(QDir(store).entryInfoList(kStoredNames, QDir::Files, QDir::Time).value(0)).size();
    std::printf("%dx%d, %d rounds, medians (min-max), upload %.2f MB:\n", screen.width(),
                screen.height(), rounds, double(upload) / 1e6);
    for (int s = 0; s < kStageCount; ++s) {
        const auto [low, high] = std::minmax_element(stages[s].begin(), stages[s].end());
        std::printf("  %-62s %8.1f ms (%.1f-%.1f)\n", kStages[s], Median(stages[s]), *low, *high);
    }
    const auto print = [](const char* when, const Footprint& f) {
        std::printf("  memory %-44s RSS %6.1f MB  PSS %6.1f MB  X server: %.2f MB of pixmaps\n",
                    when, f.own.rssMb, f.own.pssMb, f.server.pixmapBytes / 1048576.0);
    };
    print("idle after start", atStart);
    print("released after the first capture and send", afterFirst);
    print("released after all the rounds", afterAll);
    for (const auto& [mapping, mb] : afterAll.mappings) {
        const auto first = afterFirst.mappings.find(mapping);
        const double grown = mb - (first == afterFirst.mappings.end() ? 0 : first->second);
        if (grown >= 0.1) {
            std::printf("      %6.2f MB more after the rounds: %s\n", grown, mapping.constData());
        }
    }
    std::printf("  growth per capture and send after the first: %.1f KB\n",
                rounds > 0 ? (afterAll.own.rssMb - afterFirst.own.rssMb) * 1024 / rounds : 0.0);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--size") == 0) {
        return RunSize(QString::fromLatin1(argv[2]), argc >= 4 ? std::atoi(argv[3]) : 9);
    }
    const QString rounds = argc >= 2 ? QString::fromLatin1(argv[1]) : QStringLiteral("9");
    int result = 0;
    for (const char* size : {"1920x1080", "3840x2160"}) {
        result |= QProcess::execute(QString::fromLocal8Bit(argv[0]), {"--size", size, rounds});
    }
    return result;
}
