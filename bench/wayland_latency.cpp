// `quorvel --capture` to the editor's first complete frame in a Wayland session (sway,
// headless, pixman), against the floor of grim writing the screen to a file and a bare
// resident Qt program showing that file full screen (bench_wayland_floor_viewer).
//
//   bench_wayland_latency [PRESSES] [WIDTHxHEIGHT...]     (15, 1920x1080 3840x2160)
//
// Per size it starts a session of its own (tests/wayland/wl_session.sh; as root the session
// runs as the user quorvel-session) and runs itself again inside it, where it measures.
#include "platform/profile/profile.h"
#include "service/credentials.h"
#include "settings/profile_keys.h"
#include "support/test_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

const char kProjects[] = "<projects><project><id>7</id><name>Bugs</name></project></projects>";

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool Run(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output) {
        *output = process.readAllStandardOutput();
    }
    return process.exitCode() == 0;
}

// One pixel of the screen as the compositor shows it (a 1 x 1 grim of it). A Wayland
// surface's new buffer reaches the screen whole, so one pixel that changed means the frame
// is there; the cost of each look (measured and printed) bounds the resolution.
std::optional<QByteArray> Probe()
{
    QByteArray ppm;
    if (!Run(QStringLiteral("grim"),
             {QStringLiteral("-g"), QStringLiteral("4,4 1x1"), QStringLiteral("-t"),
              QStringLiteral("ppm"), QStringLiteral("-")},
             &ppm) ||
        ppm.size() < 3) {
        return std::nullopt;
    }
    return ppm.right(3);
}

// Waits until the probe pixel differs from (or, with `same`, equals) `pixel`.
bool WaitProbe(const QByteArray& pixel, bool same, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        const std::optional<QByteArray> now = Probe();
        if (now && (*now == pixel) == same) {
            return true;
        }
    }
    return false;
}

bool Sway(const QString& command)
{
    return Run(QStringLiteral("swaymsg"), {command});
}

struct Result
{
    std::vector<double> floorMs, editorMs;
};

int Inner(const QSize size, int presses)
{
    // The desktop: a pattern over the whole workspace, and a plain window in the middle
    // third, which has the focus: the crop is preset on it and the rest is shaded, so the
    // probe in the corner changes when the editor shows.
    // No borders or title bars: the probe pixel shows the picture, not a decoration whose
    // colour follows the focus.
    Sway(QStringLiteral("default_border none"));
    Sway(QStringLiteral("default_floating_border none"));
    // The editor's toolbar is a window of its own here: floating, it leaves the tiled
    // desktop (and so the probe pixel) as it is.
    Sway(QStringLiteral("for_window [app_id=\"^quorvel$\"] floating enable"));
    QProcess background, target;
    background.start(QStringLiteral(QUORVEL_WAYLAND_WINDOW), {QStringLiteral("pattern")});
    background.waitForReadyRead(15000);
    target.start(QStringLiteral(QUORVEL_WAYLAND_WINDOW), {QStringLiteral("#3070c0")});
    target.waitForReadyRead(15000);
    const QString targetCriteria = QStringLiteral("[pid=%1] ").arg(target.processId());
    Sway(targetCriteria + QStringLiteral("floating enable, resize set %1 %2, move position %1 %2")
                              .arg(size.width() / 3)
                              .arg(size.height() / 3));
    QThread::msleep(500);

    QTemporaryDir home;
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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + "/config");
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the program chooses, as on a desktop

    QProcess viewer;
    viewer.start(QStringLiteral(QUORVEL_WAYLAND_FLOOR_VIEWER), QStringList());
    viewer.waitForReadyRead(15000);
    viewer.readAll();
    const QString shot = home.path() + "/floor.png";

    // The resident program, started as at log-in; it is ready once its socket is there.
    QProcess resident;
    resident.setProcessEnvironment(env);
    resident.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    resident.start(QStringLiteral(QUORVEL_PROGRAM), QStringList());
    const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    const QDeadlineTimer started(15000);
    while (
        QDir(runtime).entryList({QStringLiteral("OrnatQuorvel-*.sock")}, QDir::System).isEmpty() &&
        !started.hasExpired()) {
        QThread::msleep(20);
    }

    QElapsedTimer probeTimer;
    probeTimer.start();
    const std::optional<QByteArray> desktop = Probe();
    const double probeMs = probeTimer.nsecsElapsed() / 1e6;
    if (!desktop) {
        std::fprintf(stderr, "grim cannot read the screen\n");
        return 1;
    }
    std::printf("%d x %d, %d presses each; one look at the probe pixel takes %.1f ms\n",
                size.width(), size.height(), presses, probeMs);

    Result r;
    for (int i = 0; i < presses; ++i) {
        // The floor: grim writes the screen to a file, the viewer shows it.
        QElapsedTimer timer;
        timer.start();
        Run(QStringLiteral("grim"), {shot});
        viewer.write(("show " + shot + "\n").toLocal8Bit());
        viewer.waitForBytesWritten();
        const bool floorShown = WaitProbe(*desktop, false);
        r.floorMs.push_back(timer.nsecsElapsed() / 1e6);
        QThread::msleep(300);
        viewer.write("hide\n");
        viewer.waitForBytesWritten();
        WaitProbe(*desktop, true);
        QThread::msleep(400);

        // Quorvel: the command that a key binding runs.
        Sway(targetCriteria + QStringLiteral("focus"));
        WaitProbe(*desktop, true);
        QProcess command;
        command.setProcessEnvironment(env);
        timer.restart();
        command.start(QStringLiteral(QUORVEL_PROGRAM), {QStringLiteral("--capture")});
        const bool editorShown = WaitProbe(*desktop, false);
        r.editorMs.push_back(timer.nsecsElapsed() / 1e6);
        command.waitForFinished(15000);
        QThread::msleep(300);
        // Closed as a window is closed: wtype's Escape did not reach the editor here.
        Sway(QStringLiteral("[app_id=\"^quorvel$\"] kill"));
        WaitProbe(*desktop, true);
        QThread::msleep(400);
        if (!floorShown || !editorShown) {
            std::fprintf(stderr, "press %d: the %s never showed\n", i + 1,
                         floorShown ? "editor" : "floor");
        }
    }
    resident.terminate();
    resident.waitForFinished(5000);
    viewer.closeWriteChannel();
    viewer.waitForFinished(5000);
    for (QProcess* p : {&background, &target}) {
        p->kill();
        p->waitForFinished();
    }

    std::printf("  first press: floor %.1f ms, quorvel %.1f ms\n", r.floorMs.front(),
                r.editorMs.front());
    const std::vector<double> floorWarm(r.floorMs.begin() + 1, r.floorMs.end());
    const std::vector<double> editorWarm(r.editorMs.begin() + 1, r.editorMs.end());
    const double f = Median(floorWarm), q = Median(editorWarm);
    auto range = [](const std::vector<double>& ms) {
        return std::make_pair(*std::min_element(ms.begin(), ms.end()),
                              *std::max_element(ms.begin(), ms.end()));
    };
    if (!floorWarm.empty()) {
        std::printf("  floor (grim + viewer), warm   median %7.1f ms  min %7.1f  max %7.1f\n", f,
                    range(floorWarm).first, range(floorWarm).second);
        std::printf("  quorvel --capture, warm       median %7.1f ms  min %7.1f  max %7.1f  "
                    "(%.2f x floor)\n",
                    q, range(editorWarm).first, range(editorWarm).second, q / f);
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int presses = 15;
    std::vector<QSize> sizes;
    bool inner = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--inner")) {
            inner = true;
        } else if (arg.contains('x')) {
            sizes.emplace_back(arg.section('x', 0, 0).toInt(), arg.section('x', 1).toInt());
        } else {
            presses = std::max(2, arg.toInt());
        }
    }
    if (sizes.empty()) {
        sizes = {QSize(1920, 1080), QSize(3840, 2160)};
    }
    const QString self = QCoreApplication::applicationFilePath();
    if (inner) {
        return Inner(sizes.front(), presses);
    }

    // The session's state lives beside this program: the session's user must reach it.
    const QString state = QFileInfo(self).absolutePath() + "/wayland-bench-session";
    const QString script = QStringLiteral(QUORVEL_WAYLAND_TESTS);
    int status = 0;
    for (const QSize& size : sizes) {
        const QString geometry = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        if (!Run(script + "/wl_session.sh", {"start", state, "--size", geometry})) {
            std::fprintf(stderr, "the Wayland session did not start\n");
            return 1;
        }
        QProcess measure;
        measure.setProcessChannelMode(QProcess::ForwardedChannels);
        measure.start(script + "/in_session.sh",
                      {"--home", state + "/bench-home", state, "env", "QT_QPA_PLATFORM=wayland",
                       self, "--inner", geometry, QString::number(presses)});
        measure.waitForFinished(-1);
        status |= measure.exitCode();
        Run(script + "/wl_session.sh", {"stop", state});
    }
    return status;
}
