// Notifications through a real notification daemon (xfce4-notifyd, started by the session's
// private bus on demand) on Xvfb: shown, closed, an action clicked; and the resident
// program's own messages when the desktop has no tray.
#include "notify/notify_session.h"
#include "platform/notify/dbus_notifier.h"
#include "platform/notify/desktop_notifier.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

using namespace notify_test;

class TestNotifyService : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Nothing of one test stays on the screen for the next.
        QTRY_VERIFY_WITH_TIMEOUT(NotificationWindows().isEmpty(), 15000);
    }

    // The daemon shows the message, and takes it down when asked, also when the request
    // to close comes before the daemon has answered with the notification's id.
    void shownAndTakenBack_data()
    {
        QTest::addColumn<bool>("closeAtOnce");
        QTest::newRow("closed once shown") << false;
        QTest::newRow("closed before the answer") << true;
    }
    void shownAndTakenBack()
    {
        QFETCH(bool, closeAtOnce);
        CDBusNotifier notifier;
        QVERIFY(notifier.IsAvailable());
        INotifier::Message message;
        message.title = QStringLiteral("Quorvel");
        message.body = QStringLiteral("Press PrintScreen key to begin screen capture.");
        message.timeoutMs = 60000;
        QVERIFY(notifier.Notify(message));
        if (closeAtOnce) {
            notifier.CloseLast();
            QVERIFY(notifier.LastId() == 0);
            QTest::qWait(50); // let the answer arrive, then the close go out
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(notifier.LastId() != 0, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!NotificationWindows().isEmpty(), 10000);
            notifier.CloseLast();
        }
        QTRY_VERIFY_WITH_TIMEOUT(NotificationWindows().isEmpty(), 10000);
    }

    // A click on the notification's button runs its action, in this program's event loop;
    // the notification then goes.
    void clickRunsTheAction()
    {
        CDesktopNotifier notifier([]() -> QSystemTrayIcon* { return nullptr; });
        INotifier::Message message;
        message.title = QStringLiteral("Quorvel");
        message.body = QStringLiteral("The screenshot was sent to Bugs.");
        message.actions = {{QStringLiteral("open"), QStringLiteral("Open")}};
        QStringList chosen;
        message.onAction = [&chosen](const QString& key) { chosen << key; };
        message.timeoutMs = 60000;
        QVERIFY(notifier.Notify(message));
        QCOMPARE(notifier.LastChannel(), CDesktopNotifier::Channel::Service);
        QTRY_VERIFY_WITH_TIMEOUT(!NotificationWindows().isEmpty(), 10000);
        ClickAt(LastButtonOf(NotificationWindows().first()));
        QTRY_COMPARE_WITH_TIMEOUT(chosen, QStringList{QStringLiteral("open")}, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(NotificationWindows().isEmpty(), 10000);
    }

    // The resident program on a desktop with a notification service and no tray: the
    // start-up hint is a notification, and after ten seconds without a tray host one more
    // says how to capture all the same.
    void residentProgramWithoutTray()
    {
        NotificationMonitor monitor;
        QVERIFY(monitor.Start());
        QTest::qWait(300); // the monitor's match rules reach the bus

        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        QDir().mkpath(home.filePath(QStringLiteral("run")));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        {
            // Past the first run, so no sign-in dialog comes up.
            QSettings profile(home.filePath(QStringLiteral("config/Ornat Software/Quorvel.ini")),
                              QSettings::IniFormat);
            profile.setValue(QStringLiteral("Capture/High"), 360);
        }
        Process program(qEnvironmentVariable("QUORVEL_PROGRAM"), {QStringLiteral("-keepalive")},
                        env);
        QVERIFY(program.Start());
        QTRY_VERIFY_WITH_TIMEOUT(monitor.Output().contains(QStringLiteral(
                                     "Press PrintScreen key to begin screen capture.")),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!NotificationWindows().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.Output().contains(QStringLiteral("Quorvel is running")),
                                 20000);
        const QString said = monitor.Output();
        QVERIFY2(said.contains(QStringLiteral("quorvel --capture")), qPrintable(said));
        QVERIFY(said.contains(QStringLiteral("notification area")));
        QCOMPARE(said.count(QStringLiteral("Quorvel is running")), 1);
        program.Stop();
    }
};

QUORVEL_NOTIFY_TEST_MAIN(TestNotifyService, "bus")
#include "tst_notify_service.moc"
