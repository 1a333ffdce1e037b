// Idle memory of the resident program against a bare Qt tray program (bench_tray_floor),
// both started in turn on the same Xvfb with openbox and a tray host (trayer), run by run;
// and the program's memory with the editor open. RSS and PSS come from
// /proc/PID/smaps_rollup. See bench/README.md.
//
//   bench_idle_memory [RUNS] [WIDTHxHEIGHT]
//
// QUORVEL_BENCH_MAPPINGS=1 prints the files with the most resident memory of each.

#include "platform/profile/profile.h"
#include "service/credentials.h"
#include "settings/profile_keys.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// Starts a private X session and a tray host, then in each run measures the floor program, ends
// it, and measures the resident program idle and again after a synthetic Print key press. The main
// function drives everything in sequence: the display name read from the session's state directory
// goes to the child processes through their environment, and to the bench's own X connection,
// which injects keys and looks for the editor window. Readings are taken from /proc by process id,
// so each must happen while its process is still alive.
constexpr xcb_keycode_t kPrint = 107; // Xvfb's default keymap
constexpr xcb_keycode_t kEscape = 9;
// How long a program is left idle before it is measured.
constexpr int kIdleMs = 5000;

// Sizes in units of 1024 kB. Both stay 0 when the process's file can't be opened.
struct Memory
{
    double rssMb = 0, pssMb = 0;
};

// Scans the rollup line by line and converts the kernel's kB figures: "Rss: 51200 kB" becomes
// 50.0.
Memory ReadMemory(qint64 pid)
{
    Memory m;
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return m;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The kernel pads its columns with runs of spaces; without simplified() the split would
        // yield empty fields and f[1] would not be the number.
        const QList<QByteArray> f = line.simplified().split(' ');
        // The whole label is compared, so that related lines such as "Pss_Anon:" don't overwrite
        // the totals.
        if (f.size() >= 2 && f[0] == "Rss:") {
            m.rssMb = f[1].toDouble() / 1024;
        } else if (f.size() >= 2 && f[0] == "Pss:") {
            m.pssMb = f[1].toDouble() / 1024;
        }
    }
    return m;
}

// The files that hold the most resident memory of a process (QUORVEL_BENCH_MAPPINGS=1).
void PrintLargestMappings(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    // Keyed by path, so the several mappings of one library (code, read-only data, writable data)
    // add up to a single entry.
    QMap<QByteArray, double> rss;
    // Carries the mapping's name from its header line to the Rss line that follows it.
    QByteArray name;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // A mapping's header starts with its address range, "start-end"; the detail lines below it
        // start with a label ending in a colon.
        if (!f.isEmpty() && f[0].contains('-') && !f[0].endsWith(':')) {
            // The header's fields are range, permissions, offset, device, inode and path, so a
            // sixth field is there only when the mapping has a name.
            name = f.size() > 5 ? f[5] : QByteArray("[anonymous]");
        } else if (f.size() >= 2 && f[0] == "Rss:") {
            rss[name] += f[1].toDouble() / 1024;
        }
    }
    std::vector<std::pair<double, QByteArray>> sorted;
    for (auto it = rss.cbegin(); it != rss.cend(); ++it) {
        sorted.emplace_back(it.value(), it.key());
    }
    // Sorting through reverse iterators puts the largest first.
    std::sort(sorted.rbegin(), sorted.rend());
    for (size_t i = 0; i < sorted.size() && i < 25; ++i) {
        std::printf("      %6.2f MB  %s\n", sorted[i].first, sorted[i].second.constData());
    }
}

// Sends the press and release through the XTEST extension, which the server handles like real
// keyboard input, so key grabs see them too. The flush is needed because xcb only queues requests.
void Key(xcb_connection_t* c, xcb_keycode_t key)
{
    xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

// Whether the program shows a window of the whole screen (the editor).
bool ShowsFullScreenWindow(xcb_connection_t* c, QSize screen)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    bool found = false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !found; ++i) {
        // A window may be destroyed between the tree query and this request; the reply is then
        // null, hence the checks of both replies below.
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
        found = a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && g->width == screen.width() &&
                g->height == screen.height();
        free(a);
        free(g);
    }
    free(tree);
    return found;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Text that isn't a number reads as 0 and is raised to one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString sizeText = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("3840x2160");
    const QSize screen(sizeText.section('x', 0, 0).toInt(), sizeText.section('x', 1).toInt());

    QTemporaryDir state;
    if (QProcess::execute(QStringLiteral(QUORVEL_X_SESSION),
                          {"start", state.path(), QStringLiteral(QUORVEL_OPENBOX_RC), sizeText}) !=
        0) {
        std::fprintf(stderr, "no X session\n");
        return 1;
    }
    QFile displayFile(state.path() + "/display");
    displayFile.open(QIODevice::ReadOnly);
    const QByteArray display = displayFile.readAll().trimmed();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromLatin1(display));
    // Makes Qt children use X11 even if the caller's environment selects another platform.
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess trayer;
    trayer.setProcessEnvironment(env);
    trayer.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request"});
    trayer.waitForStarted();
    QThread::msleep(1000);
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);

    // A user past the first run and signed in, as the resident program usually runs.
    QTemporaryDir home;
    for (const char* dir : {"/config", "/runtime", "/cache"}) {
        QDir().mkpath(home.path() + dir);
    }
    // The XDG specification requires the runtime directory to be accessible to its owner only.
    QFile::setPermissions(home.path() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Profile profile(home.path() + "/config");
    settings::WriteInt(profile, settings::kHighlightColour, 360);
    settings::WriteInt(profile, settings::kCaptureType, 1);
    StoreCredentials(profile, QStringLiteral("ann"), QStringLiteral("secret"));
    // Set after the tray host has started, so only the two measured programs get this private
    // home, and the user's own settings don't influence the figures.
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
    env.insert("XDG_CACHE_HOME", home.path() + "/cache");

    std::printf("%d x %d, idle %d ms before each reading\n", screen.width(), screen.height(),
                kIdleMs);
    const bool mappings = qEnvironmentVariableIntValue("QUORVEL_BENCH_MAPPINGS") == 1;
    for (int run = 1; run <= runs; ++run) {
        QProcess floor;
        floor.setProcessEnvironment(env);
        floor.start(QStringLiteral(QUORVEL_TRAY_FLOOR));
        floor.waitForReadyRead(15000);
        QThread::msleep(kIdleMs);
        const Memory f = ReadMemory(floor.processId());
        if (mappings && run == 1) {
            std::printf("  floor's largest mappings:\n");
            PrintLargestMappings(floor.processId());
        }
        // The floor must be gone before the other program starts: PSS divides shared pages among
        // the processes mapping them, so Qt libraries mapped by both would lower the reading.
        floor.terminate();
        floor.waitForFinished(5000);

        QProcess quorvel;
        quorvel.setProcessEnvironment(env);
        quorvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // QUORVEL_BENCH_PROGRAM: another build of the program, to compare with.
        const QString program = qEnvironmentVariable("QUORVEL_BENCH_PROGRAM", QUORVEL_PROGRAM);
        quorvel.start(program);
        const QDeadlineTimer started(15000);
        // A socket in the runtime directory is taken as the sign that the program is up. QDir
        // lists sockets only under the System filter.
        while (QDir(home.path() + "/runtime").entryList({"*.sock"}, QDir::System).isEmpty() &&
               !started.hasExpired()) {
            QThread::msleep(20);
        }
        QThread::msleep(kIdleMs);
        const Memory idle = ReadMemory(quorvel.processId());
        if (mappings && run == 1) {
            std::printf("  quorvel's largest mappings, idle:\n");
            PrintLargestMappings(quorvel.processId());
        }
        Key(c, kPrint);
        const QDeadlineTimer shown(10000);
        while (!ShowsFullScreenWindow(c, screen) && !shown.hasExpired()) {
            QThread::msleep(5);
        }
        // The window is viewable before its contents need be complete, so the editor gets half a
        // second more before the reading.
        QThread::msleep(500);
        const Memory open = ReadMemory(quorvel.processId());
        Key(c, kEscape);
        QThread::msleep(500);
        quorvel.terminate();
        quorvel.waitForFinished(5000);

        // The bracketed figures are idle minus floor: 52.5 MB against 40.0 MB prints as +12.5.
        std::printf("run %d: floor RSS %5.1f MB PSS %5.1f | quorvel idle RSS %5.1f MB PSS %5.1f "
                    "(+%.1f / +%.1f) | editor open RSS %5.1f MB PSS %5.1f\n",
                    run, f.rssMb, f.pssMb, idle.rssMb, idle.pssMb, idle.rssMb - f.rssMb,
                    idle.pssMb - f.pssMb, open.rssMb, open.pssMb);
        std::fflush(stdout);
    }
    xcb_disconnect(c);
    trayer.terminate();
    trayer.waitForFinished(3000);
    // The session is stopped through the same state directory it was started with, after its
    // clients have been closed and before QTemporaryDir deletes that directory on return.
    QProcess::execute(QStringLiteral(QUORVEL_X_SESSION), {"stop", state.path()});
    return 0;
}
