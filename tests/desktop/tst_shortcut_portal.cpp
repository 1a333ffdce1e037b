// PrintScreen from a Wayland desktop's shortcut portal, against a stand-in portal on a private
// session bus (no KDE session runs here; the wlroots portal has no shortcuts): the user is asked
// once, the shortcut bound, its activation opens a capture, and a refusal in the desktop's own
// dialog is kept as the answer. Where the desktop has no such portal the first start says how
// to bind the capture command instead.
#include "app/print_key_keeper.h"
#include "app/shell_fixture.h"
#include "app/tray_menu.h"
#include "platform/hotkey/portal_hot_key.h"
#include "platform/keybinding/wayland_binding_hint.h"
#include "settings/profile_keys.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <memory>

namespace {

const QString kHint = QStringLiteral("bindsym Print exec quorvel --capture");

bool Checked(const QMenu* menu)
{
    QAction* action = tray_menu::FindCommand(menu, CBaseDialog::kCmdPrintScreenKey);
    return action && action->isChecked();
}

struct PortalFixture : ShellFixture
{
    PortalHotKey portalKey;

    PortalFixture() { settings::WriteInt(profile, settings::kHighlightColour, 360); }
    CBaseDialog::Collaborators PortalParts()
    {
        CBaseDialog::Collaborators parts = Parts();
        parts.hotKey = &portalKey;
        parts.keyBindingHint = kHint;
        return parts;
    }
    int Questions() const
    {
        int n = 0;
        for (const RecordingMessages::Shown& shown : messages.shown) {
            n += shown.text.contains(QLatin1String("Ask the desktop for PrintScreen?")) ? 1 : 0;
        }
        return n;
    }
    int Hints() const
    {
        int n = 0;
        for (const INotifier::Message& sent : notifier.sent) {
            n += sent.body.contains(kHint) ? 1 : 0;
        }
        return n;
    }
};

} // namespace

class TestShortcutPortal : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QProcess m_portal;
    QStringList m_lines;

    // Waits for the portal's next line that starts with `prefix` and returns it.
    QString Expect(const QString& prefix)
    {
        for (int i = 0; i < 100; ++i) {
            while (m_portal.canReadLine()) {
                m_lines << QString::fromUtf8(m_portal.readLine()).trimmed();
            }
            for (int j = 0; j < m_lines.size(); ++j) {
                if (m_lines[j].startsWith(prefix)) {
                    return m_lines.takeAt(j);
                }
            }
            QTest::qWait(50);
        }
        return {};
    }
    int Count(const QString& prefix)
    {
        QTest::qWait(200);
        while (m_portal.canReadLine()) {
            m_lines << QString::fromUtf8(m_portal.readLine()).trimmed();
        }
        return static_cast<int>(
            std::count_if(m_lines.cbegin(), m_lines.cend(),
                          [&](const QString& l) { return l.startsWith(prefix); }));
    }
    bool StartPortal(const QStringList& arguments)
    {
        StopPortal();
        m_lines.clear();
        m_portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_portal.start(QStringLiteral(QUORVEL_SHORTCUT_PORTAL_STAND_IN), arguments);
        return !Expect(QStringLiteral("ready")).isEmpty();
    }
    void StopPortal()
    {
        if (m_portal.state() != QProcess::NotRunning) {
            m_portal.kill();
            m_portal.waitForFinished();
        }
    }

private slots:
    void initTestCase()
    {
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        QVERIFY(m_bus.waitForReadyRead(5000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before the first use of the session bus in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    void cleanupTestCase()
    {
        StopPortal();
        m_bus.kill();
        m_bus.waitForFinished();
    }
    void cleanup() { StopPortal(); }

    // Asked once, with what will happen; bound with PrintScreen as the preferred key; the
    // desktop's activation opens a capture; the next start binds again without asking.
    void askedOnceBoundAndActivated()
    {
        QVERIFY(StartPortal({}));
        PortalFixture f;
        f.messages.answers = {IMessages::Yes};
        {
            ShellWindow window(f.PortalParts());
            window.Initialise();
            QCOMPARE(f.Questions(), 1);
            QVERIFY(!Expect(QStringLiteral("session ")).isEmpty());
            QCOMPARE(Expect(QStringLiteral("bind ")), QStringLiteral("bind capture Print"));
            QTRY_VERIFY(f.portalKey.IsRegistered());
            QCOMPARE(f.portalKey.Trigger(), QStringLiteral("Print"));
            window.UpdateMenuChecks();
            QVERIFY(Checked(window.TrayMenu()));
            // The start-up hint is true here.
            QVERIFY(f.notifier.Find(QStringLiteral("Press PrintScreen key")));
            QCOMPARE(f.Hints(), 0);

            m_portal.write("activate\n");
            QCOMPARE(Expect(QStringLiteral("activated")), QStringLiteral("activated"));
            QTRY_COMPARE(window.captureRequests, 1);
        }
        // The window's end closes the session: the desktop forgets the shortcut.
        QVERIFY(!Expect(QStringLiteral("closed ")).isEmpty());
        f.portalKey.Unregister();

        ShellWindow again(f.PortalParts());
        again.Initialise();
        QCOMPARE(Expect(QStringLiteral("bind ")), QStringLiteral("bind capture Print"));
        QTRY_VERIFY(f.portalKey.IsRegistered());
        QCOMPARE(f.Questions(), 1);
    }

    // "No" to our question: the desktop is never asked, the first start says how to bind
    // the command instead, and later starts neither ask nor say it again.
    void noMeansTheDesktopIsNotAsked()
    {
        QVERIFY(StartPortal({}));
        PortalFixture f;
        f.messages.answers = {IMessages::No};
        {
            ShellWindow window(f.PortalParts());
            window.Initialise();
            QTRY_COMPARE(f.Hints(), 1);
            QVERIFY(!f.notifier.Find(QStringLiteral("Press PrintScreen key")));
            window.UpdateMenuChecks();
            QVERIFY(!Checked(window.TrayMenu()));
        }
        ShellWindow again(f.PortalParts());
        again.Initialise();
        QTest::qWait(200);
        QCOMPARE(f.Questions(), 1);
        QCOMPARE(f.Hints(), 1);
        QCOMPARE(Count(QStringLiteral("session ")), 0);
    }

    // Refused in the desktop's dialog: the key is not ours, the menu says so, the user is told
    // how else; the next start does not ask the desktop again, but the menu item does.
    void refusedByTheDesktop()
    {
        QVERIFY(StartPortal({QStringLiteral("--answer"), QStringLiteral("1")}));
        PortalFixture f;
        f.messages.answers = {IMessages::Yes};
        {
            ShellWindow window(f.PortalParts());
            window.Initialise();
            QCOMPARE(Expect(QStringLiteral("bind ")), QStringLiteral("bind capture Print"));
            QTRY_VERIFY(f.portalKey.IsDeclined());
            QVERIFY(!f.portalKey.IsRegistered());
            QTRY_COMPARE(f.Hints(), 1);
            window.UpdateMenuChecks();
            QVERIFY(!Checked(window.TrayMenu()));
            // Opening the menu does not ask again by itself.
            window.TrayMenu()->popup(QPoint(10, 10));
            window.TrayMenu()->hide();
            QCOMPARE(Count(QStringLiteral("bind ")), 0);
            QVERIFY(!Expect(QStringLiteral("closed ")).isEmpty());
        }
        f.portalKey.Unregister();
        ShellWindow again(f.PortalParts());
        again.Initialise();
        QTest::qWait(200);
        QCOMPARE(Count(QStringLiteral("bind ")), 0);
        QCOMPARE(f.Questions(), 1);

        // The user asks through the menu: our question again, then the desktop's.
        f.messages.answers = {IMessages::Yes};
        QVERIFY(again.OnCommand(CBaseDialog::kCmdPrintScreenKey));
        QCOMPARE(f.Questions(), 2);
        QCOMPARE(Expect(QStringLiteral("bind ")), QStringLiteral("bind capture Print"));
    }

    // A Wayland desktop whose portal has no shortcuts (wlroots), or no portal at all: no
    // question, nothing bound, the binding hint once at the first start; the menu item
    // repeats it.
    void noShortcutsOnThisDesktop_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::newRow("portal without shortcuts") << true;
        QTest::newRow("no portal") << false;
    }
    void noShortcutsOnThisDesktop()
    {
        QFETCH(bool, portal);
        if (portal) {
            QVERIFY(StartPortal({QStringLiteral("--no-shortcuts")}));
        }
        PortalFixture f;
        {
            ShellWindow window(f.PortalParts());
            window.Initialise();
            QVERIFY(!f.portalKey.IsAvailable());
            QTRY_COMPARE(f.Hints(), 1);
            QCOMPARE(f.Questions(), 0);
            window.UpdateMenuChecks();
            QVERIFY(!Checked(window.TrayMenu()));
        }
        {
            PortalFixture later;
            later.profile.WriteProfileInt(QStringLiteral("Capture"), QStringLiteral("KeyHintGiven"),
                                          1);
            ShellWindow window(later.PortalParts());
            window.Initialise();
            QTest::qWait(200);
            QCOMPARE(later.Hints(), 0);
            // Off, then on again: on is when the user wants to know how.
            QVERIFY(window.OnCommand(CBaseDialog::kCmdPrintScreenKey));
            QVERIFY(window.OnCommand(CBaseDialog::kCmdPrintScreenKey));
            QCOMPARE(later.Hints(), 1);
            QVERIFY(later.messages.shown.isEmpty());
        }
    }

    // The hint in each desktop's own terms.
    void bindingHintPerDesktop_data()
    {
        QTest::addColumn<QString>("desktops");
        QTest::addColumn<bool>("sway");
        QTest::addColumn<QString>("says");
        QTest::newRow("sway by its socket") << QString() << true << kHint;
        QTest::newRow("sway by name") << QStringLiteral("SWAY") << false << kHint;
        QTest::newRow("GNOME") << QStringLiteral("UBUNTU:GNOME") << false
                               << QStringLiteral("custom shortcut in Settings");
        QTest::newRow("KDE") << QStringLiteral("KDE") << false
                             << QStringLiteral("System Settings, Shortcuts");
        QTest::newRow("other") << QStringLiteral("HYPRLAND") << false
                               << QStringLiteral(
                                      "bind PrintScreen to the command \"quorvel --capture\"");
    }
    void bindingHintPerDesktop()
    {
        QFETCH(QString, desktops);
        QFETCH(bool, sway);
        QFETCH(QString, says);
        const QString hint =
            keybinding::WaylandBindingHint(desktops.split(QLatin1Char(':'), Qt::SkipEmptyParts),
                                           sway, QStringLiteral("quorvel --capture"));
        QVERIFY2(hint.contains(says), qPrintable(hint));
        QVERIFY(hint.contains(QLatin1String("opened from its icon")));
    }
};

QTEST_MAIN(TestShortcutPortal)
#include "tst_shortcut_portal.moc"
