// The resident program itself on a real X server (Xvfb with openbox, started by the CTest
// fixture): the PrintScreen key, the full-screen editor, and how starts of several
// processes meet. Each case has a home of its own (profile, runtime directory) and a
// loopback service that lists the projects, so the editor opens without asking anything.

#include "editor/journal/session_store.h"
#include "editor/model/picture.h"
#include "platform/profile/profile.h"
#include "service/credentials.h"
#include "settings/profile_keys.h"
#include "support/test_http_server.h"
#include "x11/x_tools.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>
#include <xcb/res.h>
#include <xcb/xcb.h>

namespace {

const char kProjects[] = "<projects><project><id>7</id><name>Bugs</name></project></projects>";

void Key(const char* key)
{
    Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)});
}

bool WaitFor(const std::function<bool()>& condition, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(25);
    }
    return true;
}

// The mapped top-level windows titled "Quorvel" other than the editor's floating toolbar
// (a utility window of the same title): the editor is the only one of them.
QStringList EditorWindows()
{
    QStringList editors;
    const QStringList named =
        Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^Quorvel$")})
            .split('\n', Qt::SkipEmptyParts);
    for (const QString& window : named) {
        if (!Run(QStringLiteral("xprop"),
                 {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE")})
                 .contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY"))) {
            editors << window;
        }
    }
    return editors;
}

// The whole root window as the server has it (Qt's own grab is cut to the screen it
// reports, which is empty when the server names no active output). Depth 24 in 32-bit
// pixels, as Xvfb gives it.
// Xvfb's one output, switched on (its mode back) or off (the server then names no
// active output, and Qt reports an empty screen).
void SetOutput(bool on)
{
    const QString name = Run("xrandr", {}).section('\n', 1, 1).section(' ', 0, 0);
    Run("xrandr", {"--output", name, on ? "--auto" : "--off"});
}

QImage Screen()
{
    xcb_connection_t* c = xcb_connect(qPrintable(SessionDisplay()), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    QImage image;
    if (xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, ~0u),
            nullptr)) {
        image = QImage(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels,
                       QImage::Format_RGB32)
                    .copy();
        free(reply);
    }
    xcb_disconnect(c);
    return image;
}

// Whether the window still exists on the server.
bool WindowExists(xcb_window_t window)
{
    xcb_connection_t* c = xcb_connect(qPrintable(SessionDisplay()), nullptr);
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool exists = reply != nullptr;
    free(reply);
    xcb_disconnect(c);
    return exists;
}

// The bytes of the pixmaps the X server holds for the clients of a process (X-Resource).
double PixmapBytesOf(qint64 pid)
{
    xcb_connection_t* c = xcb_connect(qPrintable(SessionDisplay()), nullptr);
    double total = 0;
    xcb_res_client_id_spec_t wanted{XCB_NONE, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    if (auto* ids =
            xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &wanted), nullptr)) {
        for (auto it = xcb_res_query_client_ids_ids_iterator(ids); it.rem;
             xcb_res_client_id_value_next(&it)) {
            if (xcb_res_client_id_value_value_length(it.data) < 1 ||
                xcb_res_client_id_value_value(it.data)[0] != uint32_t(pid)) {
                continue;
            }
            if (auto* bytes = xcb_res_query_client_pixmap_bytes_reply(
                    c, xcb_res_query_client_pixmap_bytes(c, it.data->spec.client), nullptr)) {
                total += double(bytes->bytes) + double(bytes->bytes_overflow) * 4294967296.0;
                free(bytes);
            }
        }
        free(ids);
    }
    xcb_disconnect(c);
    return total;
}

// A passive grab of the PrintScreen key (with any modifiers) on the root window, for as long
// as it lives. It can be had only while no other client holds a grab of that key, and the
// presses it takes prove that the server has dealt with them.
class PrintKeyGrab
{
public:
    PrintKeyGrab() : m_c(xcb_connect(qPrintable(SessionDisplay()), nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_keycode_t key = Keycode(0xff61); // XK_Print
        xcb_generic_error_t* error =
            xcb_request_check(m_c, xcb_grab_key_checked(m_c, 1, screen->root, XCB_MOD_MASK_ANY, key,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        m_held = key != 0 && !error;
        free(error);
    }
    ~PrintKeyGrab() { xcb_disconnect(m_c); }
    PrintKeyGrab(const PrintKeyGrab&) = delete;
    PrintKeyGrab& operator=(const PrintKeyGrab&) = delete;

    bool Held() const { return m_held; }

    // Whether a press of the key has come to this grab.
    bool Pressed()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            m_pressed = m_pressed || (event->response_type & ~0x80) == XCB_KEY_PRESS;
            free(event);
        }
        return m_pressed;
    }

private:
    xcb_keycode_t Keycode(xcb_keysym_t keysym) const
    {
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, count), nullptr);
        xcb_keycode_t found = 0;
        if (map) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            for (int i = 0; i < count * map->keysyms_per_keycode && found == 0; ++i) {
                if (syms[i] == keysym) {
                    found = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
                }
            }
            free(map);
        }
        return found;
    }

    xcb_connection_t* m_c;
    bool m_held = false;
    bool m_pressed = false;
};

// One user's home with the profile of someone who has signed in and made a capture before.
struct Home
{
    Home()
    {
        QDir().mkpath(dir.path() + "/config");
        QDir().mkpath(Runtime());
        QFile::setPermissions(Runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QString Runtime() const { return dir.path() + "/runtime"; }

    QProcess* Start(const QStringList& arguments = {},
                    const QProcessEnvironment& extra = QProcessEnvironment())
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.insert("DISPLAY", SessionDisplay());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
        env.insert("XDG_STATE_HOME", dir.path() + "/state");
        env.insert("XDG_RUNTIME_DIR", Runtime());
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(qEnvironmentVariable("QUORVEL_PROGRAM"), arguments);
        process->waitForStarted();
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    // The instance has published itself (its socket is there) and holds the key by then.
    bool WaitResident()
    {
        return WaitFor([this] {
            return !QDir(Runtime()).entryList({QStringLiteral("*.sock")}, QDir::System).isEmpty();
        });
    }

    int Running() const
    {
        int n = 0;
        for (const auto& p : processes) {
            n += p->state() != QProcess::NotRunning;
        }
        return n;
    }

    QTemporaryDir dir;
    Profile profile{dir.path() + "/config"};
    TestHttpServer server;
    std::vector<std::unique_ptr<QProcess>> processes;
};

} // namespace

class TestX11Editor : public QObject
{
    Q_OBJECT

private:
    QProcess* m_window = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(!SessionDisplay().isEmpty(), "no X session: run with the x11 fixture");
        SetOutput(true); // an earlier test may have left the output without its mode
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // A window to capture: the application capture presets the crop on it.
        m_window = new QProcess(this);
        m_window->start(
            qEnvironmentVariable("QUORVEL_TEST_WINDOW"),
            {"--title", "target", "--size", "400x300", "--pos", "300,200", "--colour", "red"});
        QVERIFY(
            WaitFor([this] { return m_window->canReadLine() || m_window->waitForReadyRead(50); }));
    }
    void cleanupTestCase()
    {
        if (m_window) {
            m_window->kill();
            m_window->waitForFinished();
        }
    }

    void printScreenOpensTheEditorOverTheWholeScreen()
    {
        Home home;
        settings::WriteInt(home.profile, settings::kCaptureType, 2);
        home.Start();
        QVERIFY(home.WaitResident());
        QVERIFY(EditorWindows().isEmpty());
        const QImage before = Screen();
        Key("Print");
        QVERIFY(WaitFor([] { return EditorWindows().size() == 1; }));
        const QString id = EditorWindows().front();
        const QString info = Run("xwininfo", {"-id", id});
        // The root window's size from the server (Qt may report an empty screen when the
        // server names no active output).
        const QSize screen = RootSize();
        QVERIFY2(
            info.contains(
                QStringLiteral("-geometry %1x%2+0+0").arg(screen.width()).arg(screen.height())),
            qPrintable(info));
        const QString state = Run("xprop", {"-id", id, "_NET_WM_STATE"});
        QVERIFY2(state.contains("_NET_WM_STATE_FULLSCREEN"), qPrintable(state));
        QVERIFY2(state.contains("_NET_WM_STATE_ABOVE"), qPrintable(state));

        // The crop sits on the application window: inside it the picture is as captured,
        // outside it the picture is shaded.
        QImage shown;
        QVERIFY(WaitFor([&] {
            shown = Screen();
            return shown.pixel(500, 350) == before.pixel(500, 350) &&
                   shown.copy(20, 20, 60, 60) != before.copy(20, 20, 60, 60);
        }));
        QCOMPARE(QColor(shown.pixel(500, 350)), QColor(Qt::red));
    }

    void theIdleEditorGivesItsWindowAndPixmapsBackToTheServer()
    {
        Home home;
        QProcessEnvironment idle;
        idle.insert("QUORVEL_IDLE_RELEASE_MS", "3000");
        const QProcess* program = home.Start({}, idle);
        QVERIFY(home.WaitResident());
        const double before = PixmapBytesOf(program->processId());
        Key("Print");
        QVERIFY(WaitFor([] { return EditorWindows().size() == 1; }));
        const xcb_window_t editor = EditorWindows().front().toUInt();
        QVERIFY(PixmapBytesOf(program->processId()) > before);
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));
        // Closed, it keeps its window for the next press a while; idle, it gives back the
        // window and every pixmap the capture made, with no further event to wake it.
        QVERIFY(WindowExists(editor));
        QVERIFY(WaitFor([&] { return !WindowExists(editor); }, 8000));
        QVERIFY(WaitFor([&] { return PixmapBytesOf(program->processId()) <= before; }, 2000));
    }

    void withNoActiveOutputTheEditorStillCoversTheDesktop()
    {
        Home home;
        home.Start();
        QVERIFY(home.WaitResident());
        SetOutput(false);
        const auto restore = qScopeGuard([] { SetOutput(true); });
        Key("Print");
        QVERIFY(WaitFor([] { return EditorWindows().size() == 1; }));
        const QSize root = RootSize();
        const QString size = QStringLiteral("%1x%2").arg(root.width()).arg(root.height());
        QVERIFY(Run("xwininfo", {"-id", EditorWindows().front()}).contains("-geometry " + size));
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));
    }

    void whileOpenPrintScreenAndASecondStartChangeNothing()
    {
        Home home;
        QProcess* first = home.Start();
        QVERIFY(home.WaitResident());
        Key("Print");
        QVERIFY(WaitFor([] { return EditorWindows().size() == 1; }));
        const QString id = EditorWindows().front();
        QTest::qWait(300);
        const QImage open = Screen();

        Key("Print"); // a second capture would shade the shaded picture again
        QTest::qWait(500);
        QCOMPARE(EditorWindows(), QStringList{id});
        QVERIFY(Screen() == open);

        QProcess* second = home.Start();
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        QTest::qWait(300);
        QCOMPARE(EditorWindows(), QStringList{id});
        QVERIFY(Screen() == open);
        QCOMPARE(first->state(), QProcess::Running);

        // Escape closes it; the next key opens a new capture.
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));
        Key("Print");
        QVERIFY(WaitFor([] { return EditorWindows().size() == 1; }));
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));
    }

    void withTheKeySwitchedOffPrintScreenDoesNothing()
    {
        Home home;
        settings::WriteInt(home.profile, settings::kHotKey, 0);
        home.Start();
        QVERIFY(home.WaitResident());
        // Resident, it holds no grab of the key (a grab of our own can be had), so the press
        // goes past it: once the press has come to our grab, it is over.
        PrintKeyGrab grab;
        QVERIFY2(grab.Held(), "the key is taken although it is switched off");
        Key("Print");
        QVERIFY(WaitFor([&] { return grab.Pressed(); }));
        QVERIFY(EditorWindows().isEmpty());
        QCOMPARE(home.Running(), 1);
    }

    void twoQuickStartsLeaveOneResidentInstance()
    {
        Home home;
        home.Start();
        home.Start();
        QVERIFY(WaitFor([&] { return home.Running() == 1; }));
        QVERIFY(home.WaitResident());
        const QProcess* ended = home.processes[0]->state() == QProcess::NotRunning
                                    ? home.processes[0].get()
                                    : home.processes[1].get();
        QCOMPARE(ended->exitCode(), 0);
        // The one that ended woke the other, which opened a capture.
        QVERIFY(WaitFor([] { return EditorWindows().size() == 1; }));
        QTest::qWait(500);
        QCOMPARE(home.Running(), 1);
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));
    }

    void aSecondStartWhileIdleOpensACaptureInTheFirst()
    {
        Home home;
        QProcess* first = home.Start();
        QVERIFY(home.WaitResident());
        QProcess* second = home.Start();
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitCode(), 0);
        // It returned once the capture had opened.
        QVERIFY(WaitFor([] { return EditorWindows().size() == 1; }, 1000));
        QCOMPARE(first->state(), QProcess::Running);
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));
    }

    void resetCredentialsWhileRunningTouchesNoGuard()
    {
        Home home;
        QProcess* first = home.Start();
        QVERIFY(home.WaitResident());
        QDir runtime(home.Runtime());
        const auto listing = [&] {
            QStringList entries;
            for (const QFileInfo& f :
                 runtime.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                entries << f.fileName() + " " + f.lastModified().toString(Qt::ISODateWithMs);
            }
            return entries;
        };
        const QStringList guard = listing();
        QProcess* reset = home.Start({"-ResetCreds"});
        QVERIFY(reset->waitForFinished(10000));
        QCOMPARE(reset->exitCode(), 0);
        QCOMPARE(listing(), guard);
        QByteArray user;
        QVERIFY(home.profile.GetProfileBinary("Capture", "User", user));
        QVERIFY(user.isEmpty());
        QTest::qWait(500);
        QVERIFY(EditorWindows().isEmpty()); // the running instance was not woken
        QCOMPARE(first->state(), QProcess::Running);
    }

    void afterExitTheNextStartBecomesResident()
    {
        // "E&xit" is the last item of the icon's menu, in a real tray host.
        QProcess tray;
        tray.setProgram(QStringLiteral("trayer"));
        tray.setArguments({"--edge", "bottom", "--align", "right", "--widthtype", "request",
                           "--height", "32", "--SetDockType", "true"});
        tray.setStandardOutputFile(QProcess::nullDevice());
        tray.setStandardErrorFile(QProcess::nullDevice());
        tray.start();
        QVERIFY(tray.waitForStarted());
        const auto stopTray = qScopeGuard([&] {
            tray.terminate();
            tray.waitForFinished(5000);
        });

        Home home;
        QProcess* first = home.Start();
        QVERIFY(home.WaitResident());
        // The docked icon: the program's small window whose parent is the tray.
        QString icon;
        QVERIFY(WaitFor([&] {
            for (const QString& w : Run("xdotool", {"search", "--onlyvisible", "--pid",
                                                    QString::number(first->processId())})
                                        .split('\n', Qt::SkipEmptyParts)) {
                const QString info = Run("xwininfo", {"-id", w});
                if (info.contains(QRegularExpression("Width: ([1-4]?[0-9])\\n"))) {
                    icon = w;
                    return true;
                }
            }
            return false;
        }));
        Run("xdotool", {"mousemove", "--window", icon, "8", "8", "click", "3"});
        QTest::qWait(700);
        Key("Up");
        Key("Return");
        QVERIFY(first->waitForFinished(10000));
        QCOMPARE(first->exitCode(), 0);

        // The socket the first one left is no obstacle: the next start holds the key once it
        // is resident.
        QProcess* next = home.Start();
        QVERIFY(WaitFor([] {
            Key("Print");
            return WaitFor([] { return EditorWindows().size() == 1; }, 500);
        }));
        QCOMPARE(next->state(), QProcess::Running);
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));
    }

    void captureCommandStartsTheProgramAndEndsOnceTheEditorIsOpen()
    {
        Home home;
        // Nothing runs yet: the command starts the resident program, asks it for a capture
        // and ends once the editor is on the screen.
        QProcess* command = home.Start({"--capture", "--type", "full"});
        QVERIFY(command->waitForFinished(30000));
        QCOMPARE(command->exitCode(), 0);
        QCOMPARE(EditorWindows().size(), 1);
        const QString pidText =
            Run("xprop", {"-id", EditorWindows().first(), "_NET_WM_PID"}).section('=', 1).trimmed();
        const qint64 resident = pidText.toLongLong();
        QVERIFY2(resident > 0 && resident != command->processId(), qPrintable(pidText));
        auto stop = qScopeGuard([resident] { ::kill(static_cast<pid_t>(resident), SIGTERM); });

        // With the editor open, the command only brings it forward.
        QProcess* again = home.Start({"--capture"});
        QVERIFY(again->waitForFinished(15000));
        QCOMPARE(again->exitCode(), 0);
        QCOMPARE(EditorWindows().size(), 1);
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));

        // The resident program idle: the command opens a capture in it.
        QProcess* third = home.Start({"--capture", "--type=window"});
        QVERIFY(third->waitForFinished(15000));
        QCOMPARE(third->exitCode(), 0);
        QCOMPARE(EditorWindows().size(), 1);
        QCOMPARE(::kill(static_cast<pid_t>(resident), 0), 0);
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));

        // A delayed capture: the command ends at once, the editor opens after the delay.
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        QProcess* delayed = home.Start({"--capture", "--delay", "3"});
        QVERIFY(delayed->waitForFinished(15000));
        QCOMPARE(delayed->exitCode(), 0);
        QVERIFY(EditorWindows().isEmpty());
        QVERIFY(WaitFor([] { return !EditorWindows().isEmpty(); }, 20000));
        QVERIFY2(sinceAsked.elapsed() >= 3000, qPrintable(QString::number(sinceAsked.elapsed())));
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));
    }

    // Nothing of an open editor is lost when the program is killed: started again with
    // --reopen it shows the same picture with the same markups, pixel for pixel.
    void killedWithTheEditorOpenReopensTheSamePixels()
    {
        Home home;
        settings::WriteInt(home.profile, settings::kCaptureType, 1);
        QProcess* command = home.Start({"--capture"});
        QVERIFY(command->waitForFinished(30000));
        QCOMPARE(command->exitCode(), 0);
        QCOMPARE(EditorWindows().size(), 1);
        const qint64 resident = Run("xprop", {"-id", EditorWindows().first(), "_NET_WM_PID"})
                                    .section('=', 1)
                                    .trimmed()
                                    .toLongLong();
        QVERIFY(resident > 0);

        // Two highlighter strokes in the lower half, away from the toolbar.
        const QSize root = RootSize();
        const int left = root.width() * 3 / 10, top = root.height() * 6 / 10;
        const int right = root.width() * 7 / 10, bottom = root.height() * 85 / 100;
        auto drag = [](QPoint from, QPoint via, QPoint to) {
            Run("xdotool", {"mousemove", QString::number(from.x()), QString::number(from.y()),
                            "mousedown", "1"});
            Run("xdotool", {"mousemove", QString::number(via.x()), QString::number(via.y())});
            Run("xdotool",
                {"mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"});
        };
        drag({left, top}, {(left + right) / 2, bottom}, {right, top});
        drag({left, bottom}, {(left + right) / 2, top}, {right, bottom});
        Run("xdotool", {"mousemove", "0", "0"});

        // Both strokes journaled (the journal writes on a thread of its own).
        const CSessionStore sessions(home.dir.path() + "/state/quorvel/sessions");
        QVERIFY(WaitFor([&] {
            const auto list = sessions.List();
            return !list.empty() && sessions.Open(list.front().id).picture &&
                   sessions.Open(list.front().id).picture->m_markups.size() == 2;
        }));
        const QRect drawn =
            QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-20, -20, 20, 20);
        QImage before;
        QVERIFY(WaitFor([&] {
            const QImage now = Screen().copy(drawn);
            const bool still = now == before;
            before = now;
            return still;
        }));

        // What the screen shows there is the strokes over the capture, not the capture alone.
        const CSessionStore::Opened kept = sessions.Open(sessions.List().front().id);
        QVERIFY(kept.picture);
        QVERIFY(kept.picture->m_pBitmap->copy(drawn).convertToFormat(QImage::Format_RGB32) !=
                before);

        QCOMPARE(::kill(static_cast<pid_t>(resident), SIGKILL), 0);
        QVERIFY(WaitFor([resident] { return ::kill(static_cast<pid_t>(resident), 0) != 0; }));
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));
        QVERIFY(Screen().copy(drawn) != before);

        QProcess* reopen = home.Start({"--reopen"});
        QVERIFY(reopen->waitForFinished(30000));
        QCOMPARE(reopen->exitCode(), 0);
        QCOMPARE(EditorWindows().size(), 1);
        const qint64 again = Run("xprop", {"-id", EditorWindows().first(), "_NET_WM_PID"})
                                 .section('=', 1)
                                 .trimmed()
                                 .toLongLong();
        auto stop = qScopeGuard([again] { ::kill(static_cast<pid_t>(again), SIGTERM); });
        QVERIFY(again > 0 && again != resident);
        QVERIFY(WaitFor([&] { return Screen().copy(drawn) == before; }));
        // Asked again while that editor is open, it only comes forward.
        QProcess* forward = home.Start({"--reopen"});
        QVERIFY(forward->waitForFinished(15000));
        QCOMPARE(forward->exitCode(), 0);
        QCOMPARE(EditorWindows().size(), 1);
        QCOMPARE(Screen().copy(drawn), before);
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));
    }

    void withoutADisplayItSaysSoAndEnds()
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", ":9999");
        env.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("QUORVEL_PROGRAM"));
        QVERIFY(process.waitForFinished(10000));
        QVERIFY(process.exitCode() != 0);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        QVERIFY2(err.contains("X11") && !err.contains('\n'), qPrintable(err));
    }
};

int main(int argc, char** argv)
{
    // The display comes from the fixture, which picks a free one when the tests run.
    qputenv("DISPLAY", SessionDisplay().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestX11Editor test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_x11_editor.moc"
