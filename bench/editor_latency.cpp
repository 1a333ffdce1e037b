// PrintScreen to the editor on screen: from the synthetic key press (XTest) until the
// editor's first complete frame can be read back from the X server, against the floor of a
// bare resident Qt program that shows a prepared full-screen image on the same key. Also
// the resident program's memory: idle, with the editor open, and idle again after one
// capture. Starts its own Xvfb with openbox per screen size; see bench/README.md.
//
//   editor_latency [PRESSES] [WIDTHxHEIGHT ...]

#include "platform/profile/profile.h"
#include "root_pixel.h"
#include "service/credentials.h"
#include "settings/profile_keys.h"
#include "support/test_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// Both codes go to the server as they stand, with no lookup from a keysym, so they hold only for
// that keymap.
constexpr xcb_keycode_t kPrint = 107; // Xvfb's default keymap
constexpr xcb_keycode_t kEscape = 9;
// The test server's default answer, a list of one project.
const char kProjects[] = "<projects><project><id>7</id><name>Bugs</name></project></projects>";

// ReadMemory adds each amount twice, once to a total and once to its kind, so the parts add up to
// the totals.
struct Memory
{
    double rssMb = 0, pssMb = 0;
    std::map<QString, std::pair<double, double>> parts; // kind -> (rss, pss) in MB
};

// RSS and PSS of a process, and where they lie: shared segments (SysV), heap and other
// anonymous memory, and files (libraries, fonts).
Memory ReadMemory(qint64 pid)
{
    // Stays all zero when the process has no readable smaps, for instance because it has ended.
    Memory m;
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return m;
    }
    // A mapping starts with a line that opens with its address range in lower-case hex; counter
    // lines such as "Rss:" do not match.
    const QRegularExpression header(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ "));
    QString kind;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw);
        if (header.match(line).hasMatch()) {
            const QStringList f = line.simplified().split(' ');
            // Five fields (range, permissions, offset, device, inode) come before the name. An
            // anonymous mapping has no sixth field and gets an empty name; a name with spaces,
            // such as "/SYSV00000000 (deleted)", is joined together again.
            const QString name = f.size() > 5 ? f.mid(5).join(' ') : QString();
            // The order of the tests matters: "[heap]" has to be caught before the general '['
            // case, and SysV and memfd names also start with a slash, so they must be sorted out
            // before the rest counts as files.
            kind = name.contains("SYSV")                ? "shared segments (SysV)"
                   : name.isEmpty() || name == "[heap]" ? "heap and anonymous"
                   : name.startsWith('[')               ? "stack and kernel"
                   : name.startsWith("/memfd")          ? "memfd"
                                                        : "files (libraries, fonts)";
            continue;
        }
        // The colon keeps out longer counter names such as "Pss_Anon:", which would otherwise be
        // counted on top of "Pss:".
        const bool rss = line.startsWith("Rss:"), pss = line.startsWith("Pss:");
        if (rss || pss) {
            // The value is in kB: "Rss:    2048 kB" gives 2048 / 1024 = 2 MB.
            const double mb =
                line.section(':', 1).simplified().section(' ', 0, 0).toDouble() / 1024;
            (rss ? m.rssMb : m.pssMb) += mb;
            (rss ? m.parts[kind].first : m.parts[kind].second) += mb;
        }
    }
    return m;
}

void PrintMemory(const char* label, const Memory& m)
{
    std::printf("  memory %-28s RSS %6.1f MB  PSS %6.1f MB\n", label, m.rssMb, m.pssMb);
    for (const auto& [kind, v] : m.parts) {
        // Kinds below 0.5 MB of RSS are not printed, but the totals above still include them.
        if (v.first >= 0.5) {
            std::printf("      %-30s RSS %6.1f  PSS %6.1f\n", qPrintable(kind), v.first, v.second);
        }
    }
}

// A plain xcb connection to the session's display. The benchmark itself is a QCoreApplication, so
// Qt opens none for it.
class Display
{
public:
    explicit Display(const QByteArray& name)
    {
        m_c = xcb_connect(name.constData(), nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~Display() { xcb_disconnect(m_c); }

    void SetRootColour(uint32_t pixel)
    {
        // A new background shows only once the window is cleared; width and height 0 clear it to
        // its far edges.
        xcb_change_window_attributes(m_c, m_root, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(m_c, 0, m_root, 0, 0, 0, 0);
        xcb_aux_sync();
    }
    uint32_t Pixel(int x, int y) { return RootPixel(m_c, m_root, x, y); }
    void Key(xcb_keycode_t key)
    {
        // Press and release are queued together without a delay. No reply is awaited here, so the
        // flush is what sends them off.
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }

private:
    // A round trip: the server handles requests in order, so once this reply is here the earlier
    // ones have been carried out. The caller owns the reply, hence the free.
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    xcb_connection_t* m_c;
    xcb_window_t m_root;
};

struct Session
{
    // Directory shared with the session script: Start reads the display's name from a file in it,
    // and Stop passes the same path to end that session.
    QString state;
    QByteArray display;
    bool Start(QSize size)
    {
        QProcess p;
        p.start(QStringLiteral(QUORVEL_X_SESSION),
                QStringList{"start", state, QStringLiteral(QUORVEL_OPENBOX_RC),
                            QStringLiteral("%1x%2").arg(size.width()).arg(size.height())});
        p.waitForFinished(30000);
        QFile f(state + "/display");
        if (p.exitCode() != 0 || !f.open(QIODevice::ReadOnly)) {
            return false;
        }
        // The line end must go, or it would become part of the display name.
        display = f.readAll().trimmed();
        return true;
    }
    void Stop()
    {
        QProcess::execute(QStringLiteral(QUORVEL_X_SESSION), QStringList{"stop", state});
    }
};

// Takes a copy because it sorts. An even count averages the middle two: {4, 1, 3, 2} gives (2 + 3)
// / 2 = 2.5; an empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The memory readings and afterReleaseMs are filled only when Measure runs with `memory`; for the
// floor program they stay zero.
struct Result
{
    std::vector<double> ms;
    Memory idle, open, after, released;
    double afterReleaseMs = 0; // a press once the idle program has let go of its buffers
};

// How long the resident program keeps the last capture's buffers: its idle limit and a margin.
constexpr int kReleaseWaitMs = 22000;

// Presses Print and times it until both corners of the screen show the program's frame;
// `whileOpen` runs with the frame on the screen, then Escape closes it again.
double Press(Display& x, QSize size, const std::function<void()>& whileOpen)
{
    // Four pixels in from the edges; at 1920 x 1080 the second point is (1915, 1075). The frame
    // shown must change the colour at both points, since the wait below compares them with the
    // colours read before the key press.
    const QPoint a(4, 4), b(size.width() - 5, size.height() - 5);
    const uint32_t pa = x.Pixel(a.x(), a.y()), pb = x.Pixel(b.x(), b.y());
    QElapsedTimer timer;
    timer.start();
    x.Key(kPrint);
    const QDeadlineTimer deadline(10000);
    // No sleep between reads, so that none is added to the measured time. After 10 s the loop
    // gives up, and the time so far is returned like any other.
    while ((x.Pixel(a.x(), a.y()) == pa || x.Pixel(b.x(), b.y()) == pb) && !deadline.hasExpired()) {
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    QThread::msleep(300);
    whileOpen();
    x.Key(kEscape);
    const QDeadlineTimer back(10000);
    // The next press takes its reference colours from this state, so the old frame has to be gone
    // first. This wait is not timed and may sleep.
    while ((x.Pixel(a.x(), a.y()) != pa || x.Pixel(b.x(), b.y()) != pb) && !back.hasExpired()) {
        QThread::msleep(5);
    }
    QThread::msleep(400);
    return ms;
}

// Presses Print `presses` times; with `memory`, reads the program's memory around the first
// press and, after the last, once the program has been idle long enough to let go of its
// buffers, and times one more press.
Result Measure(Display& x, QSize size, QProcess& program, int presses, bool memory)
{
    Result result;
    QThread::msleep(800);
    if (memory) {
        result.idle = ReadMemory(program.processId());
    }
    for (int i = 0; i < presses; ++i) {
        // The callback runs after the time is taken and before Escape, so reading smaps does not
        // lengthen the measured press.
        result.ms.push_back(Press(x, size, [&] {
            if (memory && i == 0) {
                result.open = ReadMemory(program.processId());
            }
        }));
        if (memory && i == 0) {
            result.after = ReadMemory(program.processId());
        }
    }
    if (memory) {
        QThread::msleep(kReleaseWaitMs);
        result.released = ReadMemory(program.processId());
        // Kept out of `ms`, so this press does not shift the median.
        result.afterReleaseMs = Press(x, size, [] {});
    }
    return result;
}

// The config and runtime paths must match those main prepares: it writes the profile to the first
// and looks for the program's socket in the second.
QProcessEnvironment Environment(const QTemporaryDir& home, const QByteArray& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromLatin1(display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
    return env;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int presses = 15;
    std::vector<QSize> sizes;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // An argument with an 'x' is a size, as in "3840x2160"; any other is the number of
        // presses, the last one given counting.
        if (arg.contains('x')) {
            sizes.emplace_back(arg.section('x', 0, 0).toInt(), arg.section('x', 1).toInt());
        } else {
            presses = arg.toInt();
        }
    }
    if (sizes.empty()) {
        sizes = {QSize(1920, 1080), QSize(3840, 2160)};
    }

    for (QSize size : sizes) {
        QTemporaryDir stateDir;
        Session session{stateDir.path(), {}};
        if (!session.Start(size)) {
            std::fprintf(stderr, "no X session at %dx%d\n", size.width(), size.height());
            return 1;
        }
        Display x(session.display);
        x.SetRootColour(0x336699);

        // A window to capture: the crop is preset on it and the rest of the frame is shaded.
        QProcess target;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(session.display));
        target.setProcessEnvironment(env);
        // The window fills the middle ninth of the screen: at 1920 x 1080 it is 640 x 360 at (640,
        // 360). The corners that Press watches stay plain background.
        target.start(
            QStringLiteral(QUORVEL_TEST_WINDOW),
            QStringList{"--title", "target", "--colour", "green", "--size",
                        QStringLiteral("%1x%2").arg(size.width() / 3).arg(size.height() / 3),
                        "--pos",
                        QStringLiteral("%1,%2").arg(size.width() / 3).arg(size.height() / 3)});
        target.waitForReadyRead(15000);

        QTemporaryDir home;
        QDir().mkpath(home.path() + "/config");
        QDir().mkpath(home.path() + "/runtime");
        // The XDG base directory specification asks for a runtime directory that only its owner
        // can access.
        QFile::setPermissions(home.path() + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TestHttpServer server;
        TestHttpServer::Answer list;
        list.body = kProjects;
        server.SetDefault(list);
        Profile profile(home.path() + "/config");
        // The settings and the account have to be in the profile before the program starts; the
        // port is known only once the server exists.
        settings::WriteInt(profile, settings::kHighlightColour, 360);
        settings::WriteInt(profile, settings::kCaptureType, 2);
        settings::WriteString(profile, settings::kServerName, QStringLiteral("127.0.0.1"));
        settings::WriteInt(profile, settings::kServerPort, server.Port());
        StoreCredentials(profile, QStringLiteral("ann"), QStringLiteral("secret"));

        std::printf("%d x %d, %d presses each\n", size.width(), size.height(), presses);
        Result floor, editor;
        // One program at a time, the floor first: both react to the same key on the same display,
        // so the first is ended before the second starts.
        for (int which = 0; which < 2; ++which) {
            QProcess program;
            program.setProcessEnvironment(Environment(home, session.display));
            // Errors go straight to the benchmark's own stderr, while standard output stays
            // readable for the wait on the floor program's first output.
            program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            if (which == 0) {
                program.start(QStringLiteral(QUORVEL_FLOOR_PROGRAM));
                program.waitForReadyRead(15000);
            } else {
                program.start(QStringLiteral(QUORVEL_PROGRAM));
                const QDeadlineTimer deadline(15000);
                // The socket in the runtime directory is the sign that the program is up. QDir
                // lists sockets only with the System filter.
                while (
                    QDir(home.path() + "/runtime").entryList({"*.sock"}, QDir::System).isEmpty() &&
                    !deadline.hasExpired()) {
                    QThread::msleep(20);
                }
            }
            (which == 0 ? floor : editor) = Measure(x, size, program, presses, which == 1);
            // A program still running after these 5 s is killed when its QProcess goes out of
            // scope.
            program.terminate();
            program.waitForFinished(5000);
        }
        // The ratio printed is that of the medians: 60 ms against a floor of 40 ms gives 1.50.
        const double f = Median(floor.ms), e = Median(editor.ms);
        std::printf(
            "  floor (prepared image)    median %7.1f ms  first %7.1f  min %7.1f  max %7.1f\n", f,
            floor.ms.front(), *std::min_element(floor.ms.begin(), floor.ms.end()),
            *std::max_element(floor.ms.begin(), floor.ms.end()));
        std::printf(
            "  quorvel (capture+editor)  median %7.1f ms  first %7.1f  min %7.1f  max %7.1f  "
            "(%.2f x floor)\n",
            e, editor.ms.front(), *std::min_element(editor.ms.begin(), editor.ms.end()),
            *std::max_element(editor.ms.begin(), editor.ms.end()), e / f);
        PrintMemory("idle after start", editor.idle);
        PrintMemory("editor open", editor.open);
        PrintMemory("idle after one capture", editor.after);
        // The 22 s repeats kReleaseWaitMs; change the two together.
        PrintMemory("idle 22 s after the last", editor.released);
        std::printf("  quorvel press after that      %7.1f ms\n", editor.afterReleaseMs);
        std::fflush(stdout);
        target.kill();
        target.waitForFinished();
        session.Stop();
    }
    return 0;
}
