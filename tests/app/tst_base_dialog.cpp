#include "app/shell_fixture.h"
#include "app/stand_in_auclient.h"
#include "app/system_tray.h"
#include "app/tray_menu.h"
#include "platform/instance/instance_checker.h"
#include "service/credentials.h"
#include "settings/profile_keys.h"
#include "support/test_http_server.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace {

// Clears the proxy variables, so that requests meant for a loopback server or a closed loopback
// port are not sent through a proxy set on the machine that runs the tests. Variable names are
// case-sensitive here, hence both spellings.
void DropProxyEnvironment()
{
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        qunsetenv(name);
    }
}

// Opens the icon's menu the way a right-click does, and closes it again.
void OpenMenu(QMenu* menu)
{
    // popup() returns at once, unlike exec(), and emits aboutToShow() on the way; marks refreshed
    // by that signal are up to date by the time hide() runs, and stay readable on the hidden menu.
    menu->popup(QPoint(10, 10));
    menu->hide();
}

// A command that the menu does not hold reads as unchecked, so only a true result also proves that
// the item exists.
bool Checked(const QMenu* menu, int id)
{
    QAction* action = tray_menu::FindCommand(menu, id);
    return action && action->isChecked();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. The class has no members: tests share nothing but the process, including its
// environment.
class TestBaseDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before every test function and again before each data row.
    void init() { DropProxyEnvironment(); }

    void firstRun_data()
    {
        QTest::addColumn<bool>("highStored");
        QTest::newRow("no colour stored yet") << false;
        QTest::newRow("after the first capture") << true;
    }
    void firstRun()
    {
        QFETCH(bool, highStored);
        ShellFixture f;
        if (highStored) {
            settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        }
        ShellWindow window(f.Parts());
        // Does the set-up part of DoModal() without its loop, so the test keeps control and can
        // inspect the window straight away.
        window.Initialise();
        QCOMPARE(settings::IsRunAtStartup(f.startup), !highStored);
        QCOMPARE(f.signIn.prompts, highStored ? 0 : 1);
        // Resident: hidden, with its icon, the menu's first item as default, and the
        // window recorded for the accelerator keys.
        QVERIFY(!window.isVisible());
        QVERIFY(window.Tray());
        QCOMPARE(window.Tray()->GetTooltipText(), QStringLiteral("Quorvel"));
        QCOMPARE(window.Tray()->DefaultCommand(), int(CBaseDialog::kCmdOpen));
        QCOMPARE(window.windowTitle(), QStringLiteral("Quorvel"));
        QCOMPARE(f.accelerators.Window(), &window);
        // QCOMPARE wants both sides of the same type, so the window's pointer is converted to the
        // interface the accelerators hold.
        QCOMPARE(f.accelerators.Target(), static_cast<ICommandTarget*>(&window));
        QVERIFY(f.messages.shown.isEmpty());
    }

    // The marks show what the profile holds when the menu opens, whoever wrote it.
    void menuChecksFollowProfile_data()
    {
        QTest::addColumn<int>("type"); // 0: absent
        QTest::addColumn<int>("key");  // -1: absent
        QTest::addColumn<bool>("startup");
        QTest::newRow("defaults") << 0 << -1 << false;
        QTest::newRow("full screen, key off") << 1 << 0 << true;
        QTest::newRow("application") << 2 << 1 << false;
        QTest::newRow("content") << 3 << 0 << true;
        QTest::newRow("unknown type") << 7 << 5 << false;
    }
    void menuChecksFollowProfile()
    {
        QFETCH(int, type);
        QFETCH(int, key);
        QFETCH(bool, startup);
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        ShellWindow window(f.Parts());
        window.Initialise();
        // Starts from a known registration state and opens the menu once, so that marks kept from
        // this first opening would show up as wrong after the profile changes.
        settings::UnregisterRunAtStartup(f.startup);
        OpenMenu(window.TrayMenu());

        // Another process changes the profile while the program runs.
        Profile other(f.dir.filePath(QStringLiteral("config")));
        // The two columns mark absence differently: 0 is no capture type, but for the key 0 is a
        // real value (off), so there -1 means that nothing is written.
        if (type) {
            settings::WriteInt(other, settings::kCaptureType, type);
        }
        if (key >= 0) {
            settings::WriteInt(other, settings::kHotKey, key);
        }
        if (startup) {
            settings::RegisterRunAtStartup(f.startup);
        }
        OpenMenu(window.TrayMenu());
        // Absent values count as type 3 and key 1. The "defaults" row (0, -1) thus expects the
        // content and key items marked, while "unknown type" keeps 7 and 5, which match no item,
        // so no type is marked and the key shows as off.
        const int effectiveType = type ? type : 3;
        const int effectiveKey = key >= 0 ? key : 1;
        QMenu* menu = window.TrayMenu();
        QCOMPARE(Checked(menu, CBaseDialog::kCmdFullScreen), effectiveType == 1);
        QCOMPARE(Checked(menu, CBaseDialog::kCmdApplication), effectiveType == 2);
        QCOMPARE(Checked(menu, CBaseDialog::kCmdContent), effectiveType == 3);
        QCOMPARE(Checked(menu, CBaseDialog::kCmdPrintScreenKey), effectiveKey == 1);
        QCOMPARE(Checked(menu, CBaseDialog::kCmdRunOnStartup), startup);
    }

    // Checks a menu made without any window, so its contents are those that Create() gives it
    // before a profile or recent captures play a part.
    void menuItemsInOrder()
    {
        const auto menu = tray_menu::Create();
        QStringList texts;
        QList<int> ids;
        for (QAction* action : menu->actions()) {
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
            ids << tray_menu::CommandOf(action);
        }
        QCOMPARE(texts,
                 (QStringList{"&Open", "&Set Capture", "Capture in &3 s", "Capture in 1&0 s",
                              "Reopen Last Capture", "Recent Captures", "Open on PrintScreen Key",
                              "R&un on Startup", "-", "&Log into website", "&Reset Credentials",
                              "-", "&About...", "-", "E&xit"}));
        // An id of 0 belongs to an action without a command: the separators, and the items at
        // positions 1 and 5, which open submenus. The ids are written as plain numbers, so that
        // renumbering a command fails here.
        QCOMPARE(ids, (QList<int>{32775, 0, 32850, 32851, 32870, 0, 32827, 32813, 0, 32799, 32795,
                                  0, 32773, 0, 32774}));
        QMenu* capture = tray_menu::ActionAt(menu.get(), 1)->menu();
        QVERIFY(capture);
        QCOMPARE(capture->actions().size(), 3);
        QCOMPARE(tray_menu::CommandOf(capture->actions()[0]), 32776);
        QCOMPARE(tray_menu::CommandOf(capture->actions()[1]), 32777);
        QCOMPARE(tray_menu::CommandOf(capture->actions()[2]), 32779);
        // With no captures to list, the submenu holds only its "Clear" command.
        QMenu* recent = tray_menu::FindRecentCaptures(menu.get())->menu();
        QCOMPARE(recent->actions().size(), 1);
        QCOMPARE(recent->actions()[0]->text(), QStringLiteral("Clear"));
        QCOMPARE(tray_menu::CommandOf(recent->actions()[0]), 32871);
    }

    // The icon shows the program's mark (blue with a yellow spark), not an empty image.
    void trayIconShowsTheMark()
    {
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        ShellWindow window(f.Parts());
        window.Initialise();
        QVERIFY(window.Tray() && window.Tray()->TrayIcon());
        const QIcon icon = window.Tray()->TrayIcon()->icon();
        for (const int size : {16, 22, 24, 32, 48}) {
            // pixmap() may return a different size from the one asked for, so the loops below go
            // by the image's own width and height.
            const QImage image = icon.pixmap(size, size).toImage();
            QVERIFY2(!image.isNull(), qPrintable(QString::number(size)));
            int blue = 0;
            int yellow = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Each condition adds 0 or 1. The alpha limit leaves out faint edge pixels,
                    // and no pixel counts twice: a blue one with red above 200 would need a blue
                    // value above 280.
                    blue += c.alpha() > 200 && c.blue() > c.red() + 80;
                    yellow += c.alpha() > 200 && c.red() > 200 && c.green() > 150 && c.blue() < 100;
                }
            }
            // At least an eighth of the square must be exceeded by blue: more than 32 pixels at
            // size 16 and more than 288 at size 48. For yellow one pixel is enough, since the
            // spark may be tiny at small sizes.
            QVERIFY2(blue > size * size / 8, qPrintable(QString::number(size)));
            QVERIFY2(yellow > 0, qPrintable(QString::number(size)));
        }
    }

    // "&Open" is the menu's default: drawn bold, run by Enter when no item is highlighted.
    void trayMenuDefaultItem()
    {
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        ShellWindow window(f.Parts());
        window.Initialise();
        QMenu* menu = window.TrayMenu();
        QAction* open = tray_menu::FindCommand(menu, CBaseDialog::kCmdOpen);
        QCOMPARE(menu->defaultAction(), open);
        QVERIFY(open->font().bold());
        QVERIFY(!tray_menu::FindCommand(menu, CBaseDialog::kCmdExit)->font().bold());

        menu->popup(QPoint(10, 10));
        QTRY_VERIFY(menu->isVisible());
        // Without this check Enter might run a highlighted item, and the capture would say nothing
        // about the default action.
        QVERIFY(!menu->activeAction());
        QTest::keyClick(menu, Qt::Key_Return);
        // QTRY_COMPARE keeps the event loop running until the count is reached or its timeout
        // passes, so the command may run at once or from a later event.
        QTRY_COMPARE(window.captureRequests, 1);
        QVERIFY(!menu->isVisible());
    }

    // A capture started while the About box is open closes the box: a modal box left open
    // behind the editor would take the editor's first Escape.
    void captureClosesTheAboutBox()
    {
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        ShellWindow window(f.Parts());
        window.Initialise();
        bool aboutShown = false;
        bool leftOpen = false;
        // The About command blocks until its box closes, so this timer is set first and fires
        // inside the box's own event loop.
        QTimer::singleShot(0, &window, [&] {
            aboutShown = QApplication::activeModalWidget() != nullptr;
            window.OnCommand(CBaseDialog::kCmdOpen); // PrintScreen
        });
        // Keeps a failure from hanging the test: if the capture leaves the box open, it is closed
        // after three seconds and leftOpen records that. When the box closes in time, the timer is
        // dropped with the window that is its context.
        QTimer::singleShot(3000, &window, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                leftOpen = true;
                box->close();
            }
        });
        window.OnCommand(CBaseDialog::kCmdAbout); // returns once the box is closed
        QVERIFY(aboutShown);
        QCOMPARE(window.captureRequests, 1);
        QVERIFY(!leftOpen);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void captureTypeCommands_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("type");
        QTest::newRow("full screen") << 32776 << 1;
        QTest::newRow("application") << 32777 << 2;
        QTest::newRow("content") << 32779 << 3;
    }
    void captureTypeCommands()
    {
        QFETCH(int, command);
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        ShellWindow window(f.Parts());
        window.Initialise();
        // Through the menu's own action, as a click on it runs it.
        tray_menu::FindCommand(window.TrayMenu(), command)->trigger();
        // QTEST compares with the "type" column directly, which is why that column is not fetched
        // above.
        QTEST(settings::ReadInt(f.profile, settings::kCaptureType), "type");
    }

    // "Capture in 3 s" / "in 10 s": the tooltip counts down, then the capture starts once.
    void delayedCaptureCommands_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("seconds");
        QTest::newRow("3 s") << static_cast<int>(CBaseDialog::kCmdCaptureIn3) << 3;
        QTest::newRow("10 s") << static_cast<int>(CBaseDialog::kCmdCaptureIn10) << 10;
    }
    void delayedCaptureCommands()
    {
        QFETCH(int, command);
        QFETCH(int, seconds);
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        auto parts = f.Parts();
        // Makes each counted second last 40 ms, so the 10 s row needs about 400 ms instead of ten
        // seconds.
        parts.countdownTickMs = 40;
        ShellWindow window(parts);
        window.Initialise();
        const QString idle = window.Tray()->GetTooltipText();
        QElapsedTimer since;
        since.start();
        tray_menu::FindCommand(window.TrayMenu(), command)->trigger();
        // The tooltip carries the full number as soon as the command returns, before the first
        // tick.
        QCOMPARE(window.Tray()->GetTooltipText(),
                 QStringLiteral("Quorvel: capture in %1 s").arg(seconds));
        QCOMPARE(window.captureRequests, 0);
        QTRY_COMPARE(window.captureRequests, 1);
        // Not before every tick of the countdown has passed (however late they came).
        QVERIFY2(since.elapsed() >= seconds * 40 - 20,
                 qPrintable(QString::number(since.elapsed())));
        QCOMPARE(window.CaptureCountdown(), 0);
        QCOMPARE(window.Tray()->GetTooltipText(), idle);
        // Five more ticks' worth of time, in which a countdown that had not stopped would ask for
        // another capture.
        QTest::qWait(200);
        QCOMPARE(window.captureRequests, 1);
    }

    // A second request during a countdown replaces it: one capture, of the second's type.
    void secondDelayedCaptureReplacesTheFirst()
    {
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        auto parts = f.Parts();
        parts.countdownTickMs = 40;
        ShellWindow window(parts);
        window.Initialise();
        // At 40 ms a tick the first request would be due after 80 ms and the second after 200 ms.
        // Had the first survived, its type 1 would come first in requestedTypes.
        window.StartDelayedCapture(2, 1);
        window.StartDelayedCapture(5, 3);
        QCOMPARE(window.Tray()->GetTooltipText(), QStringLiteral("Quorvel: capture in 5 s"));
        QTRY_COMPARE(window.captureRequests, 1);
        QCOMPARE(window.requestedTypes, (QList<int>{3}));
        QTest::qWait(200);
        QCOMPARE(window.captureRequests, 1);
    }

    void printScreenKeySwitch()
    {
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        ShellWindow window(f.Parts());
        window.Initialise();
        QVERIFY(f.hotKey.IsRegistered());

        // The command flips the stored setting and takes or releases the key in the same call, so
        // both are checked without waiting.
        QVERIFY(window.OnCommand(CBaseDialog::kCmdPrintScreenKey));
        QCOMPARE(settings::ReadInt(f.profile, settings::kHotKey), 0);
        QVERIFY(!f.hotKey.IsRegistered());
        f.hotKey.Press();
        QCoreApplication::processEvents();
        QCOMPARE(window.captureRequests, 0);
        // "&Open" still captures.
        QVERIFY(window.OnCommand(CBaseDialog::kCmdOpen));
        QCOMPARE(window.captureRequests, 1);

        QVERIFY(window.OnCommand(CBaseDialog::kCmdPrintScreenKey));
        QCOMPARE(settings::ReadInt(f.profile, settings::kHotKey), 1);
        QVERIFY(f.hotKey.IsRegistered());
        f.hotKey.Press();
        QTRY_COMPARE(window.captureRequests, 2);
    }

    void keyOffAtStartTakesNoKey()
    {
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        settings::WriteInt(f.profile, settings::kHotKey, 0);
        ShellWindow window(f.Parts());
        window.Initialise();
        QCOMPARE(f.hotKey.registrations, 0);
    }

    // The start-up hint goes through the notifier, and each capture takes back what is up;
    // without a tray host the user is told once how the program is used without its menu.
    void startHintAndTrayNotice()
    {
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        CBaseDialog::Collaborators parts = f.Parts();
        // Shortens the wait for a tray host, after which the window gives its notice.
        parts.trayHostWaitMs = 50;
        ShellWindow window(std::move(parts));
        window.Initialise();
        // The hint is sent during Initialise() itself; the notice about the missing tray comes
        // later, from the event loop.
        QCOMPARE(f.notifier.sent.size(), 1);
        QCOMPARE(f.notifier.sent[0].title, QStringLiteral("Quorvel"));
        QCOMPARE(f.notifier.sent[0].body,
                 QStringLiteral("Press PrintScreen key to begin screen capture."));
        QCOMPARE(f.notifier.sent[0].timeoutMs, 10000);

        // The offscreen platform has no tray.
        QTRY_COMPARE(f.notifier.sent.size(), 2);
        QCOMPARE(f.notifier.sent[1].title, QStringLiteral("Quorvel is running"));
        QVERIFY(f.notifier.sent[1].body.contains(QStringLiteral("quorvel --capture")));
        QVERIFY(f.notifier.sent[1].body.contains(QStringLiteral("notification area")));
        // Four times the wait set above, long enough for a repeated notice to appear.
        QTest::qWait(200);
        QCOMPARE(f.notifier.sent.size(), 2);

        window.OnCommand(CBaseDialog::kCmdOpen);
        QCOMPARE(f.notifier.closes, 1);
        window.OnCommand(CBaseDialog::kCmdOpen);
        // The second capture closes again although nothing was sent in between: the window asks
        // for the close at each capture and does not track whether a notification is still up.
        QCOMPARE(f.notifier.closes, 2);
    }

    // The key opens a capture only while the window is hidden (no editor open).
    void hotKeyWhileVisibleDoesNothing()
    {
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        ShellWindow window(f.Parts());
        window.Initialise();
        // Showing the window stands in for an open editor, since it is visibility that decides
        // whether the key does anything.
        window.show();
        f.hotKey.Press();
        QCoreApplication::processEvents();
        QCOMPARE(window.captureRequests, 0);
        window.hide();
        // The same key works once the window is hidden, so the earlier press was ignored and the
        // registration was kept.
        f.hotKey.Press();
        QTRY_COMPARE(window.captureRequests, 1);
    }

    void runOnStartupSwitch()
    {
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        ShellWindow window(f.Parts());
        window.Initialise();
        // The stored colour keeps the first-start registration from happening, so the switch is
        // known to begin in the off position.
        QVERIFY(!settings::IsRunAtStartup(f.startup));
        window.OnCommand(CBaseDialog::kCmdRunOnStartup);
        QVERIFY(settings::IsRunAtStartup(f.startup));
        window.OnCommand(CBaseDialog::kCmdRunOnStartup);
        QVERIFY(!settings::IsRunAtStartup(f.startup));
    }

    void logIntoWebsiteWithoutService()
    {
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        ShellWindow window(f.Parts());
        window.Initialise();
        // The fixture's service address is a closed loopback port, so the attempt to connect fails
        // and the box has been recorded when this call returns.
        window.OnLogIntoWebsite();
        QVERIFY(!f.messages.shown.isEmpty());
        const RecordingMessages::Shown& box = f.messages.shown.last();
        QCOMPARE(box.text,
                 QStringLiteral("It was not possible to contact the server to gain access"));
        QCOMPARE(box.title, QStringLiteral("Internet Problem"));
        QCOMPARE(box.icon, IMessages::Icon::Exclamation);
        QCOMPARE(box.buttons, IMessages::Buttons::Ok);
    }

    // While a request waits for a slow service the menu still answers; the commands that
    // would take the client from under that request are refused with a word.
    void commandsWhileARequestWaits()
    {
        TestHttpServer server;
        server.Enqueue(TestHttpServer::Answer{}); // the sign-in probe
        TestHttpServer::Answer slow;
        // Holds the second answer back for 1.5 seconds; answers are handed out in the order they
        // were queued.
        slow.stallMs = 1500;
        server.Enqueue(slow);
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        settings::WriteString(f.profile, settings::kServerName, QStringLiteral("127.0.0.1"));
        settings::WriteInt(f.profile, settings::kServerPort, server.Port());
        QCOMPARE(StoreCredentials(f.profile, QStringLiteral("ann"), QStringLiteral("secret")),
                 StoreResult::Stored);
        CBaseDialog::Collaborators parts = f.Parts();
        parts.service.hosts = {{QStringLiteral("127.0.0.1"), server.Port()}};
        ShellWindow window(parts);
        window.Initialise();
        // Read before the reset, so that the empty value found later is known to be the reset's
        // work.
        const QByteArray user = settings::ReadBinary(f.profile, settings::kUser);
        QVERIFY(!user.isEmpty());

        int served = 0;
        // Fires 300 ms into the wait, well inside the 1500 ms stall, so the three commands run
        // while OnLogIntoWebsite() has not yet returned. The counter goes up first because a
        // failing QVERIFY leaves only the lambda.
        QTimer::singleShot(300, [&] {
            ++served;
            QVERIFY(window.OnCommand(CBaseDialog::kCmdContent));
            // True means that the command was recognised, not that it has run: this reset is put
            // off and the lookup on the next line is refused, yet both return true.
            QVERIFY(window.OnCommand(CBaseDialog::kCmdResetCredentials));
            QVERIFY(window.OnCommand(CBaseDialog::kCmdLogIntoWebsite));
        });
        window.OnLogIntoWebsite();
        QCOMPARE(served, 1);
        QCOMPARE(settings::ReadInt(f.profile, settings::kCaptureType), 3);
        // The reset waited for the lookup to return, then ran; the second lookup was refused
        // with a word while the first still waited.
        QVERIFY(settings::ReadBinary(f.profile, settings::kUser).isEmpty());
        const auto waiting = std::count_if(
            f.messages.shown.begin(), f.messages.shown.end(),
            [](const RecordingMessages::Shown& m) {
                return m.text.startsWith(u"Quorvel is waiting for an answer from the server");
            });
        QCOMPARE(waiting, 1);
        // The probe, the lookup and the reset's sign-out; never the refused lookup.
        QCOMPARE(server.Requests().size(), std::size_t(3));
    }

    // Without stored credentials the reset only hides the window.
    void resetCredentialsWithoutUser()
    {
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        ShellWindow window(f.Parts());
        window.Initialise();
        // A project is planted so that the test can tell hiding the window from discarding its
        // captures.
        window.m_projects.push_back(std::make_unique<CProject>());
        window.show();
        QVERIFY(window.OnCommand(CBaseDialog::kCmdResetCredentials));
        QVERIFY(!window.isVisible());
        QCOMPARE(window.m_projects.size(), std::size_t{1});
        QVERIFY(f.messages.shown.isEmpty());
    }

    // The window's close request (which the update check sends) only hides it.
    void closeRequestHides()
    {
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        ShellWindow window(f.Parts());
        window.Initialise();
        window.show();
        // close() returns false when the close event was refused, so false together with a hidden
        // window is the result wanted here.
        QVERIFY(!window.close());
        QVERIFY(!window.isVisible());
    }

    void exitEndsTheResidentLoop()
    {
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        ShellWindow window(f.Parts());
        // Queued before DoModal() so that it fires once the loop runs. Initialise() is not called
        // in this test, because DoModal() does that work itself.
        QTimer::singleShot(0, &window, [&] { window.OnCommand(CBaseDialog::kCmdExit); });
        QCOMPARE(window.DoModal(), 0);
        QVERIFY(!f.hotKey.IsRegistered());
        QCOMPARE(f.hotKey.unregistrations, 1);
        QVERIFY(!window.Tray());
    }

    // The check runs at the first capture request and then at every 101st. A "no" of the
    // update client leaves everything as it was; a "yes" starts it again, asks the window
    // to close (it hides) and the request makes no capture.
    void updateCountdown()
    {
        StandInAuClient client;
        client.ExitWith(1);
        TestHttpServer server;
        TestHttpServer::Answer announced;
        announced.body = "9.0";
        server.SetDefault(announced);
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        settings::WriteString(f.profile, settings::kUpdateHost, QStringLiteral("localhost"));
        CBaseDialog::Collaborators parts = f.Parts();
        parts.programDirectory = client.Directory();
        parts.ownExecutable = QStringLiteral(QUORVEL_EXE);
        // Sends connections for localhost port 80 to the test server's own port, which is not
        // known until it listens.
        parts.service.connectTo = {"localhost:80:127.0.0.1:" + std::to_string(server.Port())};
        ShellWindow window(parts);
        window.Initialise();

        window.StartCapture();
        QCOMPARE(client.Runs().size(), 1);
        QVERIFY(!window.IsUpdating());
        // The first request checks and sets the countdown to 100. Requests 2 to 101 bring it down
        // to 0 without a check, and request 102 checks again.
        QCOMPARE(window.UpdateCountdown(), 100);
        for (int i = 0; i < 100; ++i) {
            window.StartCapture();
        }
        QCOMPARE(client.Runs().size(), 1);
        QCOMPARE(window.UpdateCountdown(), 0);

        client.ExitWith(0);
        window.show();
        window.StartCapture();
        // The runs so far are the first "no", the question that is now answered "yes", and the
        // start of the client itself. The window does not wait for that last run, so its log line
        // may arrive late.
        QVERIFY(client.WaitForRuns(3));
        // A logged run begins with its working directory, a temporary path here, so only the
        // arguments after the bar are compared.
        QVERIFY(client.Runs()[1].endsWith(QStringLiteral("|/Code")));
        QVERIFY(client.Runs()[2].endsWith(QStringLiteral("|/TimerIntro /TimerFinal")));
        QVERIFY(window.IsUpdating());
        QVERIFY(!window.isVisible());
        QCOMPARE(window.UpdateCountdown(), 100);
        // The next request clears the flag again.
        window.StartCapture();
        QVERIFY(!window.IsUpdating());
    }

    // Without an answer from the service the check ends silently and the capture goes on.
    void updateCheckWithoutService()
    {
        StandInAuClient client;
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        CBaseDialog::Collaborators parts = f.Parts();
        parts.programDirectory = client.Directory();
        // Leads the update host's connections to a closed loopback port, so the check fails
        // quickly without reaching the network. The client is not asked anything, because no
        // version was announced.
        parts.service.connectTo = {"plugins.quorvel.example:80:127.0.0.1:9"};
        ShellWindow window(parts);
        window.Initialise();
        window.StartCapture();
        QVERIFY(!window.IsUpdating());
        QVERIFY(client.Runs().isEmpty());
        QVERIFY(f.messages.shown.isEmpty());
    }

    // A second start of the program wakes this window: a capture opens while it is hidden;
    // while the editor is open (the window visible) nothing new opens.
    void secondStartWakesWindow()
    {
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        // A name of its own keeps the test apart from a copy of the program that may be running on
        // the same machine.
        const QString name = QStringLiteral("QuorvelWakeTest");
        CInstanceChecker guard(name);
        QVERIFY(guard.TakeStartLock());
        CBaseDialog::Collaborators parts = f.Parts();
        parts.instance = &guard;
        ShellWindow window(parts);
        window.Initialise();
        // Initialise() has given up the start lock taken above. The probe needs that lock before
        // it looks for a running instance, so holding on to it would keep the second start from
        // getting that far.
        QVERIFY(!guard.HoldsStartLock());

        const auto secondStart = [&] {
            QProcess probe;
            probe.start(QStringLiteral(INSTANCE_PROBE),
                        {name, f.dir.filePath(QStringLiteral("probe.log"))});
            // The wake request is answered by this very process, so its event loop must go on
            // running; a blocking wait for the probe would leave the request unanswered. On a
            // timeout the text returned fails the comparison.
            if (!QTest::qWaitFor([&] { return probe.state() == QProcess::NotRunning; }, 10000)) {
                return QStringLiteral("still running");
            }
            return QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
        };
        // The probe found an instance (second) and was answered (1). The last figure is 0 because
        // this window, unlike a resident probe, writes no "woken" line to the log.
        QCOMPARE(secondStart(), QStringLiteral("second 1 0"));
        QCOMPARE(window.captureRequests, 1);
        window.show();
        // The wake is still answered while the window is visible; only the capture is left out, as
        // the unchanged count shows.
        QCOMPARE(secondStart(), QStringLiteral("second 1 0"));
        QCOMPARE(window.captureRequests, 1);
    }
};

// Creates the QApplication that the widgets need and runs the slots. The .moc include after it is
// needed because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestBaseDialog)
#include "tst_base_dialog.moc"
