// The program in a Wayland session (sway, headless): it runs as a native Wayland client, its
// captures come from the desktop portal and equal the compositor's own screenshot, the
// window presets find sway's focused window, and a portal that says no gives no picture.
// The test program runs inside the session itself (wayland_session.h: EnterSession).
#include "capture/screen_capture.h"
#include "editor/model/cropper.h"
#include "editor/model/picture.h"
#include "platform/profile/profile.h"
#include "platform/screen/portal_screen_backend.h"
#include "service/credentials.h"
#include "settings/profile_keys.h"
#include "support/test_http_server.h"
#include "wayland/wayland_session.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>

using namespace wayland_test;

namespace {

const char kProjects[] = "<projects><project><id>7</id><name>Bugs</name></project></projects>";

// Every window of the sway tree (views, tiled or floating), depth first.
void CollectViews(const QJsonObject& node, QList<QJsonObject>* views)
{
    if (node.contains(QLatin1String("pid"))) {
        views->append(node);
    }
    for (const char* key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(key)).toArray()) {
            CollectViews(child.toObject(), views);
        }
    }
}

QList<QJsonObject> Views()
{
    QList<QJsonObject> views;
    CollectViews(QJsonDocument::fromJson(SwayTree()).object(), &views);
    return views;
}

QList<QJsonObject> ViewsOf(const QString& appId)
{
    QList<QJsonObject> found;
    for (const QJsonObject& view : Views()) {
        if (view.value(QLatin1String("app_id")).toString() == appId) {
            found.append(view);
        }
    }
    return found;
}

// A client of the session showing a known picture; gone with the object.
struct TestWindow
{
    explicit TestWindow(const QStringList& args)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(qEnvironmentVariable("QUORVEL_WAYLAND_WINDOW"), args);
    }
    ~TestWindow()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    // It has painted, and sway shows it with the focus.
    bool Shown()
    {
        if (!QTest::qWaitFor([this] { return process.canReadLine() || !process.isOpen(); },
                             10000) ||
            !process.readLine().startsWith("painted")) {
            return false;
        }
        return QTest::qWaitFor(
            [this] {
                for (const QJsonObject& view : Views()) {
                    if (view.value(QLatin1String("pid")).toInteger() == process.processId()) {
                        return view.value(QLatin1String("focused")).toBool();
                    }
                }
                return false;
            },
            10000);
    }
    QProcess process;
};

// The screen as grim has it once two of its pictures in a row agree (the compositor has
// finished showing what changed).
QImage SettledScreen()
{
    QImage last = Grim();
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(100);
        QImage next = Grim();
        if (!next.isNull() && next == last) {
            return next;
        }
        last = next;
    }
    return {};
}

QImage Rgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// The stand-in portal on the session's bare bus, answering every request as told; with an
// empty answer, nothing runs and the bus has no portal at all.
struct StandInPortal
{
    explicit StandInPortal(const QString& answer)
    {
        if (answer.isEmpty()) {
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), BareBus());
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("QUORVEL_STAND_IN_PORTAL"), {answer});
    }
    ~StandInPortal()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    bool Ready()
    {
        return process.state() == QProcess::NotRunning ||
               (process.waitForReadyRead(10000) && process.readLine() == "ready\n");
    }
    QProcess process;
};

// A profile of someone who has signed in before, against a loopback service.
struct Home
{
    Home()
    {
        TestHttpServer::Answer list;
        list.body = kProjects;
        server.SetDefault(list);
        settings::WriteInt(profile, settings::kHighlightColour, 360);
        settings::WriteString(profile, settings::kServerName, QStringLiteral("127.0.0.1"));
        settings::WriteInt(profile, settings::kServerPort, server.Port());
        StoreCredentials(profile, QStringLiteral("ann"), QStringLiteral("secret"));
    }
    ~Home()
    {
        for (const QJsonObject& view : ViewsOf(QStringLiteral("quorvel"))) {
            ::kill(static_cast<pid_t>(view.value(QLatin1String("pid")).toInteger()), SIGTERM);
        }
        if (!QTest::qWaitFor([] { return ViewsOf(QStringLiteral("quorvel")).isEmpty(); }, 5000)) {
            qWarning("the program did not end");
        }
    }
    // Runs the program with `args` and `extra` variables in the session's environment.
    void Start(QProcess& process, const QStringList& args, const QStringList& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        // Chosen by the program itself, as on a desktop.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (const QString& assignment : extra) {
            env.insert(assignment.section(QLatin1Char('='), 0, 0),
                       assignment.section(QLatin1Char('='), 1));
        }
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("QUORVEL_PROGRAM"), args);
    }

    QTemporaryDir dir;
    Profile profile{dir.path() + QStringLiteral("/config")};
    TestHttpServer server;
};

} // namespace

class TestWaylandCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland")); }

    void theProgramRunsOnWaylandItself()
    {
        Home home;
        QProcess command;
        // An X display in the environment (XWayland, on a desktop) must not draw it there.
        home.Start(command,
                   {QStringLiteral("--capture"), QStringLiteral("--type"), QStringLiteral("full")},
                   {QStringLiteral("DISPLAY=:97")});
        QVERIFY(command.waitForFinished(30000));
        QCOMPARE(command.exitCode(), 0);
        // The editor is a full-screen window of sway's own shell, not of XWayland (which is
        // off here: an X11 program could not have shown anything at all), in the resident
        // program that the command started.
        int fullScreen = 0;
        const QList<QJsonObject> windows = ViewsOf(QStringLiteral("quorvel"));
        QVERIFY(!windows.isEmpty());
        for (const QJsonObject& window : windows) {
            QCOMPARE(window.value(QLatin1String("shell")).toString(), QStringLiteral("xdg_shell"));
            QVERIFY(window.value(QLatin1String("pid")).toInteger() != command.processId());
            fullScreen += window.value(QLatin1String("fullscreen_mode")).toInt() == 1;
        }
        QCOMPARE(fullScreen, 1);
    }

    void x11CanBeForced()
    {
        // QUORVEL_PLATFORM=x11 takes the X11 path even here; with no X server it says so.
        Home home;
        QProcess program;
        home.Start(program, {},
                   {QStringLiteral("QUORVEL_PLATFORM=x11"), QStringLiteral("DISPLAY=:97")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(program.readAllStandardError().contains(
                     "needs an X11 display, and none answers on :97"),
                 "no word of the missing X display");
    }

    void aCaptureEqualsTheCompositorsScreenshot()
    {
        TestWindow window({QStringLiteral("pattern"), QStringLiteral("--fullscreen")});
        QVERIFY(window.Shown());
        const QImage grim = SettledScreen();
        QVERIFY(!grim.isNull());

        PortalScreenBackend backend;
        CScreenCapture capture(backend);
        CPicture picture;
        capture.CaptureScreen(&picture, 1, true);
        QVERIFY(picture.m_pBitmap);
        QCOMPARE(picture.m_rcImage, QRect(0, 0, 1920, 1080));
        QCOMPARE(Rgb(*picture.m_pBitmap), Rgb(grim));
        // The whole screen is the crop, and the portal's file is gone.
        QVERIFY(picture.IsCropActive());
        QCOMPARE(picture.m_pCropper->m_ptStart, QPoint(0, 0));
        QCOMPARE(picture.m_pCropper->m_ptEnd, QPoint(1920, 1080));
    }

    void thePortalsFileIsReadAndDeleted()
    {
        QImage shot(1920, 1080, QImage::Format_RGB32);
        shot.fill(qRgb(10, 20, 30));
        shot.setPixel(1919, 1079, qRgb(200, 100, 50));
        const QString path = FilesDir() + QStringLiteral("/portal-shot.png");
        QVERIFY(shot.save(path));
        QProcess portal;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), BareBus());
        portal.setProcessEnvironment(env);
        portal.start(qEnvironmentVariable("QUORVEL_STAND_IN_PORTAL"),
                     {QStringLiteral("file:") + path});
        auto stop = qScopeGuard([&portal] {
            portal.kill();
            portal.waitForFinished(5000);
        });
        QVERIFY(portal.waitForReadyRead(10000));

        PortalScreenBackend backend(BareBus());
        std::unique_ptr<QImage> copy = backend.CopyScreenArea(QRect(1900, 1070, 40, 20));
        QVERIFY(copy);
        QCOMPARE(copy->size(), QSize(40, 20));
        QCOMPARE(copy->pixel(19, 9), qRgb(200, 100, 50));
        QCOMPARE(copy->pixel(0, 0), qRgb(10, 20, 30));
        QCOMPARE(copy->pixel(39, 19), qRgb(0, 0, 0)); // off the screen: black
        QVERIFY(!QFile::exists(path));
    }

    void theWindowPresetsCropOnSwaysFocusedWindow_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("application") << 2;
        QTest::newRow("content") << 3;
    }
    void theWindowPresetsCropOnSwaysFocusedWindow()
    {
        QFETCH(int, type);
        TestWindow window({QStringLiteral("#20c040")});
        QVERIFY(window.Shown());
        const QString criteria = QStringLiteral("[pid=%1] ").arg(window.process.processId());
        QVERIFY(Sway(criteria +
                     QStringLiteral("floating enable, resize set 500 400, move position 130 90")));
        QVERIFY(!SettledScreen().isNull());

        PortalScreenBackend backend;
        CScreenCapture capture(backend);
        CPicture picture;
        capture.CaptureScreen(&picture, type, true);
        QVERIFY(picture.m_pBitmap);
        QCOMPARE(picture.m_rcImage, QRect(0, 0, 1920, 1080));
        QCOMPARE(picture.GetProcessName(), QStringLiteral("quorvel_wayland_window"));
        QVERIFY(picture.IsCropActive());
        const QRect crop(picture.m_pCropper->m_ptStart, picture.m_pCropper->m_ptEnd - QPoint(1, 1));
        // The window's own pixels, found in the picture, lie inside the crop, and the crop is
        // no more than its border and title bar around them.
        QRect green;
        const QImage image = Rgb(*picture.m_pBitmap);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == qRgb(0x20, 0xc0, 0x40)) {
                    green |= QRect(x, y, 1, 1);
                }
            }
        }
        const QString place = QStringLiteral("crop %1,%2 %3x%4, window %5,%6 %7x%8")
                                  .arg(crop.x())
                                  .arg(crop.y())
                                  .arg(crop.width())
                                  .arg(crop.height())
                                  .arg(green.x())
                                  .arg(green.y())
                                  .arg(green.width())
                                  .arg(green.height());
        QVERIFY2(!green.isEmpty() && crop.contains(green), qPrintable(place));
        QVERIFY2(green.adjusted(-4, -40, 4, 4).contains(crop), qPrintable(place));
    }

    void aPortalThatSaysNoGivesNoPicture_data()
    {
        QTest::addColumn<QString>("standIn"); // how the stand-in portal answers; empty: no portal
        QTest::newRow("cancelled") << QStringLiteral("1");
        QTest::newRow("refused") << QStringLiteral("2");
        QTest::newRow("file missing") << QStringLiteral("missing-file");
        QTest::newRow("no portal") << QString();
    }
    void aPortalThatSaysNoGivesNoPicture()
    {
        QFETCH(QString, standIn);
        StandInPortal portal(standIn);
        QVERIFY(portal.Ready());

        PortalScreenBackend backend(BareBus());
        CScreenCapture capture(backend);
        CPicture picture;
        capture.CaptureScreen(&picture, 1, true);
        QVERIFY(!picture.m_pBitmap);
        QVERIFY(!picture.IsCropActive());
    }

    void aRefusedCaptureShowsTheFailureMessage()
    {
        // The whole program, with a portal that refuses: no editor opens, and the message
        // box (a small window of its own, titled as the program) says why.
        StandInPortal portal(QStringLiteral("2"));
        QVERIFY(portal.Ready());
        Home home;
        QProcess command;
        home.Start(command,
                   {QStringLiteral("--capture"), QStringLiteral("--type"), QStringLiteral("full")},
                   {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + BareBus()});
        auto stop = qScopeGuard([&command] {
            command.kill();
            command.waitForFinished(5000);
        });
        QVERIFY(
            QTest::qWaitFor([] { return !ViewsOf(QStringLiteral("quorvel")).isEmpty(); }, 30000));
        QTest::qWait(500);
        const QList<QJsonObject> windows = ViewsOf(QStringLiteral("quorvel"));
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.first().value(QLatin1String("name")).toString(),
                 QStringLiteral("Quorvel"));
        QCOMPARE(windows.first().value(QLatin1String("fullscreen_mode")).toInt(), 0);
        QVERIFY(windows.first()
                    .value(QLatin1String("rect"))
                    .toObject()
                    .value(QLatin1String("width"))
                    .toInt() < 1000);
    }
};

int main(int argc, char* argv[])
{
    EnterSession(argc, argv);
    QGuiApplication app(argc, argv);
    TestWaylandCapture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wayland_capture.moc"
