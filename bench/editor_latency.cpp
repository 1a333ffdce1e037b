// PrintScreen to the editor on screen: from the synthetic key press (XTest) until the
// editor's first complete frame can be read back from the X server, against the floor of a
// bare resident Qt program that grabs the screen at its key's press and shows it darkened,
// press by press in turn with quorvel's. Warm presses, and the first press after quorvel's
// idle release. Also the resident program's memory and what the X server holds for it:
// idle, with the editor open, after the idle release, and after a series of captures.
// Starts its own Xvfb with openbox per screen size; see bench/README.md.
//
//   editor_latency [PRESSES] [WIDTHxHEIGHT ...]
//   QUORVEL_BENCH_RELEASE_MS (quorvel's idle release, 3000), QUORVEL_BENCH_ROUNDS (60)

#include "platform/profile/profile.h"
#include "root_pixel.h"
#include "service/credentials.h"
#include "settings/profile_keys.h"
#include "support/test_http_server.h"
#include "x_client_resources.h"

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

constexpr xcb_keycode_t kPrint = 107; // Xvfb's default keymap
constexpr xcb_keycode_t kEscape = 9;
// The floor holds F12, so that both programs can run side by side.
constexpr xcb_keycode_t kFloorKey = 96;
const char kFloorKeysym[] = "ffc9";
// The test server's default answer, a list of one project.
const char kProjects[] = "<projects><project><id>7</id><name>Bugs</name></project></projects>";

struct Memory
{
    double rssMb = 0, pssMb = 0;
    std::map<QString, std::pair<double, double>> parts; // kind -> (rss, pss) in MB
    std::map<QString, double> rssByMapping;             // file or kind -> rss in MB
};

// RSS and PSS of a process, and where they lie: shared segments (SysV), heap and other
// anonymous memory, and files (libraries, fonts).
Memory ReadMemory(qint64 pid)
{
    Memory m;
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return m;
    }
    const QRegularExpression header(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ "));
    QString kind, mapping;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw);
        if (header.match(line).hasMatch()) {
            const QStringList f = line.simplified().split(' ');
            const QString name = f.size() > 5 ? f.mid(5).join(' ') : QString();
            kind = name.contains("SYSV")                ? "shared segments (SysV)"
                   : name.isEmpty() || name == "[heap]" ? "heap and anonymous"
                   : name.startsWith('[')               ? "stack and kernel"
                   : name.startsWith("/memfd")          ? "memfd"
                                                        : "files (libraries, fonts)";
            mapping = name.isEmpty() ? kind : name;
            continue;
        }
        const bool rss = line.startsWith("Rss:"), pss = line.startsWith("Pss:");
        if (rss || pss) {
            const double mb =
                line.section(':', 1).simplified().section(' ', 0, 0).toDouble() / 1024;
            (rss ? m.rssMb : m.pssMb) += mb;
            (rss ? m.parts[kind].first : m.parts[kind].second) += mb;
            if (rss) {
                m.rssByMapping[mapping] += mb;
            }
        }
    }
    return m;
}

void PrintMemory(const char* label, const Memory& m, const XClientResources& server)
{
    std::printf("  memory %-34s RSS %6.1f MB  PSS %6.1f MB  X server: %.2f MB in %u pixmaps, "
                "%u windows\n",
                label, m.rssMb, m.pssMb, server.pixmapBytes / 1048576.0, server.pixmaps,
                server.windows);
    for (const auto& [kind, v] : m.parts) {
        if (v.first >= 0.5) {
            std::printf("      %-30s RSS %6.1f  PSS %6.1f\n", qPrintable(kind), v.first, v.second);
        }
    }
}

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
        xcb_change_window_attributes(m_c, m_root, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(m_c, 0, m_root, 0, 0, 0, 0);
        xcb_aux_sync();
    }
    uint32_t Pixel(int x, int y) { return RootPixel(m_c, m_root, x, y); }
    XClientResources Resources(uint32_t pid) { return ResourcesOfPid(m_c, pid); }
    void Key(xcb_keycode_t key)
    {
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

// Quorvel's memory on both sides: its own (smaps) and what the X server holds for it.
struct Footprint
{
    Memory own;
    XClientResources server;
};

struct Result
{
    std::vector<double> floorMs, editorMs;         // warm presses, alternating
    std::vector<double> floorIdleMs, editorIdleMs; // first press after the idle release
    Footprint idle, open, after, released, rounds;
};

// Presses `key` and times it until both corners of the screen show the program's frame;
// `whileOpen` runs with the frame on the screen, then Escape closes it again.
double Press(Display& x, QSize size, xcb_keycode_t key, const std::function<void()>& whileOpen)
{
    const QPoint a(4, 4), b(size.width() - 5, size.height() - 5);
    const uint32_t pa = x.Pixel(a.x(), a.y()), pb = x.Pixel(b.x(), b.y());
    QElapsedTimer timer;
    timer.start();
    x.Key(key);
    const QDeadlineTimer deadline(10000);
    while ((x.Pixel(a.x(), a.y()) == pa || x.Pixel(b.x(), b.y()) == pb) && !deadline.hasExpired()) {
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    QThread::msleep(300);
    whileOpen();
    x.Key(kEscape);
    const QDeadlineTimer back(10000);
    while ((x.Pixel(a.x(), a.y()) != pa || x.Pixel(b.x(), b.y()) != pb) && !back.hasExpired()) {
        QThread::msleep(5);
    }
    QThread::msleep(400);
    return ms;
}

// Both programs run side by side, each on its own key, and every round presses the floor's
// key and then Print, so that both see the same moment's load. The first round is the first
// press of each (it creates the windows' back buffers). Then, `idleCycles` times: the
// programs sit idle past quorvel's release, and one more round is timed. Last, `rounds`
// captures in a row, and quorvel's footprint once it has let go again.
Result Measure(Display& x, QSize size, qint64 pid, int presses, int idleCycles, int rounds,
               int releaseWaitMs)
{
    Result r;
    auto footprint = [&] { return Footprint{ReadMemory(pid), x.Resources(uint32_t(pid))}; };
    QThread::msleep(800);
    r.idle = footprint();
    for (int i = 0; i < presses; ++i) {
        r.floorMs.push_back(Press(x, size, kFloorKey, [] {}));
        r.editorMs.push_back(Press(x, size, kPrint, [&] {
            if (i == 0) {
                r.open = footprint();
            }
        }));
        if (i == 0) {
            r.after = footprint();
        }
    }
    for (int i = 0; i < idleCycles; ++i) {
        QThread::msleep(releaseWaitMs);
        if (i == 0) {
            r.released = footprint();
        }
        r.floorIdleMs.push_back(Press(x, size, kFloorKey, [] {}));
        r.editorIdleMs.push_back(Press(x, size, kPrint, [] {}));
    }
    if (rounds > 0) {
        for (int i = 0; i < rounds; ++i) {
            Press(x, size, kPrint, [] {});
        }
        QThread::msleep(releaseWaitMs);
        r.rounds = footprint();
    }
    return r;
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
    // Quorvel's idle release, shortened from its default (20 s) so that a run stays short;
    // what it frees and what the next press pays do not depend on how long it waited.
    const int releaseMs = qEnvironmentVariableIntValue("QUORVEL_BENCH_RELEASE_MS") > 0
                              ? qEnvironmentVariableIntValue("QUORVEL_BENCH_RELEASE_MS")
                              : 3000;
    const int idleCycles = 5;
    const int rounds = qEnvironmentVariableIsSet("QUORVEL_BENCH_ROUNDS")
                           ? qEnvironmentVariableIntValue("QUORVEL_BENCH_ROUNDS")
                           : 60;
    std::vector<QSize> sizes;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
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
        QFile::setPermissions(home.path() + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TestHttpServer server;
        TestHttpServer::Answer list;
        list.body = kProjects;
        server.SetDefault(list);
        Profile profile(home.path() + "/config");
        settings::WriteInt(profile, settings::kHighlightColour, 360);
        settings::WriteInt(profile, settings::kCaptureType, 2);
        settings::WriteString(profile, settings::kServerName, QStringLiteral("127.0.0.1"));
        settings::WriteInt(profile, settings::kServerPort, server.Port());
        StoreCredentials(profile, QStringLiteral("ann"), QStringLiteral("secret"));

        std::printf("%d x %d, %d presses each, %d after the idle release, %d rounds\n",
                    size.width(), size.height(), presses, idleCycles, rounds);
        QProcess floorProgram, program;
        for (QProcess* p : {&floorProgram, &program}) {
            QProcessEnvironment programEnv = Environment(home, session.display);
            programEnv.insert("QUORVEL_IDLE_RELEASE_MS", QString::number(releaseMs));
            p->setProcessEnvironment(programEnv);
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        floorProgram.start(QStringLiteral(QUORVEL_FLOOR_PROGRAM), QStringList{kFloorKeysym});
        floorProgram.waitForReadyRead(15000);
        program.start(QStringLiteral(QUORVEL_PROGRAM));
        const QDeadlineTimer deadline(15000);
        while (QDir(home.path() + "/runtime").entryList({"*.sock"}, QDir::System).isEmpty() &&
               !deadline.hasExpired()) {
            QThread::msleep(20);
        }
        const Result r =
            Measure(x, size, program.processId(), presses, idleCycles, rounds, releaseMs + 2000);
        for (QProcess* p : {&program, &floorProgram}) {
            p->terminate();
            p->waitForFinished(5000);
        }
        auto line = [](const char* what, std::vector<double> ms, double floor) {
            const double m = Median(ms);
            std::printf("  %-34s median %7.1f ms  min %7.1f  max %7.1f", what, m,
                        ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()),
                        ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()));
            if (floor > 0) {
                std::printf("  (%.2f x floor)", m / floor);
            }
            std::printf("\n");
            return m;
        };
        std::printf("  first press: floor %.1f ms, quorvel %.1f ms\n", r.floorMs.front(),
                    r.editorMs.front());
        const std::vector<double> floorWarm(r.floorMs.begin() + 1, r.floorMs.end());
        const std::vector<double> editorWarm(r.editorMs.begin() + 1, r.editorMs.end());
        const double f = line("floor (grab at the press), warm", floorWarm, 0);
        line("quorvel, warm", editorWarm, f);
        const double fi = line("floor, after the idle time", r.floorIdleMs, 0);
        line("quorvel, first after idle release", r.editorIdleMs, fi);
        PrintMemory("idle after start", r.idle.own, r.idle.server);
        PrintMemory("editor open", r.open.own, r.open.server);
        PrintMemory("idle after one capture", r.after.own, r.after.server);
        PrintMemory("after the idle release", r.released.own, r.released.server);
        std::printf("      grown since the start:\n");
        for (const auto& [name, mb] : r.released.own.rssByMapping) {
            const auto before = r.idle.own.rssByMapping.find(name);
            const double grown =
                mb - (before == r.idle.own.rssByMapping.end() ? 0 : before->second);
            if (grown >= 0.1) {
                std::printf("        %6.2f MB  %s\n", grown, qPrintable(name));
            }
        }
        if (rounds > 0) {
            PrintMemory("released after the rounds", r.rounds.own, r.rounds.server);
        }
        std::fflush(stdout);
        target.kill();
        target.waitForFinished();
        session.Stop();
    }
    return 0;
}
