// The PrintScreen key when another program holds it, through the main window: what the user
// is told, what the menu and the icon show, the grab tried again, and a desktop's binding
// handed over and back (a stand-in desktop here; the real ones run in tests/desktop).
#include "app/notifier_recorder.h"
#include "app/print_key_keeper.h"
#include "app/shell_fixture.h"
#include "app/system_tray.h"
#include "app/tray_menu.h"
#include "platform/keybinding/key_takeover.h"
#include "settings/profile_keys.h"

#include <QAction>
#include <QMenu>
#include <QTest>

namespace {

void OpenMenu(QMenu* menu)
{
    menu->popup(QPoint(10, 10));
    menu->hide();
}

bool Checked(const QMenu* menu)
{
    QAction* action = tray_menu::FindCommand(menu, CBaseDialog::kCmdPrintScreenKey);
    return action && action->isChecked();
}

// A desktop that holds the key through its own binding until the binding is taken over.
class StandInTakeover : public IKeyTakeover
{
public:
    explicit StandInTakeover(StandInHotKey& key) : m_key(key) {}

    QString Id() const override { return QStringLiteral("stand-in"); }
    QString Desktop() const override { return QStringLiteral("Stand-in"); }
    bool Detect() override { return bound; }
    QString Plan() const override { return QStringLiteral("The binding goes."); }
    std::optional<QString> Take() override
    {
        ++takes;
        if (failTake) {
            return std::nullopt;
        }
        bound = false;
        m_key.refuse = runsCommand; // a desktop that runs the command keeps its grab
        return QStringLiteral("old binding");
    }
    bool GiveBack(const QString& kept) override
    {
        givenBack << kept;
        bound = true;
        m_key.refuse = true;
        return true;
    }
    bool DesktopRunsCommand() const override { return runsCommand; }

    bool bound = true;
    bool failTake = false;
    bool runsCommand = false;
    int takes = 0;
    QStringList givenBack;

private:
    StandInHotKey& m_key;
};

struct KeyFixture : ShellFixture
{
    NotifierRecorder notifier;
    StandInTakeover takeover{hotKey};

    KeyFixture()
    {
        settings::WriteInt(profile, settings::kHighlightColour, 360);
        hotKey.refuse = true;
    }
    CBaseDialog::Collaborators KeyParts(bool withTakeover, int retryMs = 60000)
    {
        CBaseDialog::Collaborators parts = Parts();
        parts.notifier = &notifier;
        if (withTakeover) {
            parts.keyTakeovers = {&takeover};
        }
        parts.keyRetryMs = retryMs;
        return parts;
    }
    QString Kept() const
    {
        return profile.GetProfileString(QStringLiteral("Capture"), QStringLiteral("KeyKeptBinding"),
                                        QString());
    }
};

} // namespace

class TestPrintKeyKeeper : public QObject
{
    Q_OBJECT

private slots:
    // Taken at start: said once, with the way out that this desktop has; the menu and the
    // icon show that the key is not ours; no box interrupts the start.
    void refusedAtStartIsSaidOnce_data()
    {
        QTest::addColumn<bool>("withTakeover");
        QTest::addColumn<QString>("says");
        QTest::newRow("no takeover: the command to bind")
            << false << QStringLiteral("bind PrintScreen to the command \"quorvel --capture\"");
        QTest::newRow("takeover: the menu item that offers it")
            << true << QStringLiteral("offers to change the Stand-in binding");
    }
    void refusedAtStartIsSaidOnce()
    {
        QFETCH(bool, withTakeover);
        QFETCH(QString, says);
        KeyFixture f;
        ShellWindow window(f.KeyParts(withTakeover));
        window.Initialise();
        QTRY_COMPARE(f.notifier.shown.size(), 1);
        const INotifier::Message& told = f.notifier.shown.first();
        QCOMPARE(told.title, QStringLiteral("PrintScreen is used by another program"));
        QVERIFY(told.body.contains(QStringLiteral("can still be opened from its icon")));
        QVERIFY2(told.body.contains(says), qPrintable(told.body));
        QCOMPARE(told.actions.size(), withTakeover ? 1 : 0);
        QVERIFY(f.messages.shown.isEmpty());
        QCOMPARE(f.takeover.takes, 0);

        OpenMenu(window.TrayMenu());
        QVERIFY(!Checked(window.TrayMenu()));
        QCOMPARE(window.Tray()->GetTooltipText(),
                 QStringLiteral("Quorvel: PrintScreen is used by another program"));
        // The profile still asks for the key: the menu's retry says nothing more.
        QCOMPARE(settings::ReadInt(f.profile, settings::kHotKey), 1);
        QCOMPARE(f.notifier.shown.size(), 1);
    }

    // The key is freed while the program runs: the next opening of the menu, a change of the
    // keyboard mapping or the minute's retry takes it, and the check mark and the tooltip
    // follow without a restart.
    void freedKeyIsTakenWithoutRestart_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("menu opens") << QStringLiteral("menu");
        QTest::newRow("timer") << QStringLiteral("timer");
    }
    void freedKeyIsTakenWithoutRestart()
    {
        QFETCH(QString, how);
        KeyFixture f;
        ShellWindow window(f.KeyParts(false, how == QLatin1String("timer") ? 50 : 60000));
        window.Initialise();
        QVERIFY(!f.hotKey.IsRegistered());
        f.hotKey.refuse = false;
        if (how == QLatin1String("menu")) {
            OpenMenu(window.TrayMenu());
            QVERIFY(f.hotKey.IsRegistered());
        } else {
            QTRY_VERIFY(f.hotKey.IsRegistered());
        }
        OpenMenu(window.TrayMenu());
        QVERIFY(Checked(window.TrayMenu()));
        QCOMPARE(window.Tray()->GetTooltipText(), QStringLiteral("Quorvel"));
        QCOMPARE(f.notifier.closed, 1); // the out-of-date notification goes
        f.hotKey.Press();
        QTRY_COMPARE(window.captureRequests, 1);
    }

    // No display to take the key on (Wayland, a test platform): nobody else holds it, so
    // nothing is said, offered or retried.
    void noDisplayIsNotAnotherProgram()
    {
        KeyFixture f;
        f.hotKey.noDisplay = true;
        ShellWindow window(f.KeyParts(true, 20));
        window.Initialise();
        QTest::qWait(100);
        QVERIFY(f.notifier.shown.isEmpty());
        QCOMPARE(f.hotKey.registrations, 1);
        QCOMPARE(window.Tray()->GetTooltipText(), QStringLiteral("Quorvel"));
        // The menu item is a plain switch then.
        QVERIFY(window.OnCommand(CBaseDialog::kCmdPrintScreenKey));
        QCOMPARE(settings::ReadInt(f.profile, settings::kHotKey), 0);
        QVERIFY(f.messages.shown.isEmpty());
        QCOMPARE(f.takeover.takes, 0);
    }

    // The retry stops once the key is switched off.
    void noRetryWhileSwitchedOff()
    {
        KeyFixture f;
        settings::WriteInt(f.profile, settings::kHotKey, 0);
        ShellWindow window(f.KeyParts(false, 20));
        window.Initialise();
        f.hotKey.refuse = false;
        QTest::qWait(100);
        QCOMPARE(f.hotKey.registrations, 0);
        QVERIFY(f.notifier.shown.isEmpty());
    }

    // Switched on from the menu while a desktop holds the key: the offer says what changes;
    // agreed, the binding is taken and kept, and switching off gives it back.
    void takeoverAgreedAndGivenBack()
    {
        KeyFixture f;
        ShellWindow window(f.KeyParts(true));
        window.Initialise();
        f.messages.answers = {IMessages::Yes};
        QVERIFY(window.OnCommand(CBaseDialog::kCmdPrintScreenKey));
        QCOMPARE(f.messages.shown.size(), 1);
        QCOMPARE(f.messages.shown[0].buttons, IMessages::Buttons::YesNo);
        QVERIFY(f.messages.shown[0].text.contains(QStringLiteral("The binding goes.")));
        QCOMPARE(f.takeover.takes, 1);
        QCOMPARE(f.Kept(), QStringLiteral("old binding"));
        QVERIFY(f.hotKey.IsRegistered());
        OpenMenu(window.TrayMenu());
        QVERIFY(Checked(window.TrayMenu()));
        QCOMPARE(window.Tray()->GetTooltipText(), QStringLiteral("Quorvel"));

        QVERIFY(window.OnCommand(CBaseDialog::kCmdPrintScreenKey));
        QCOMPARE(settings::ReadInt(f.profile, settings::kHotKey), 0);
        QVERIFY(!f.hotKey.IsRegistered());
        QCOMPARE(f.takeover.givenBack, QStringList{QStringLiteral("old binding")});
        QVERIFY(f.Kept().isEmpty());
        OpenMenu(window.TrayMenu());
        QVERIFY(!Checked(window.TrayMenu()));
        // Switched off, the key is not wanted: the tooltip says nothing about it.
        QCOMPARE(window.Tray()->GetTooltipText(), QStringLiteral("Quorvel"));
    }

    // Declined (or failed): nothing is changed, and the user learns the command to bind.
    void takeoverDeclinedOrFailedChangesNothing_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("declined") << false;
        QTest::newRow("failed") << true;
    }
    void takeoverDeclinedOrFailedChangesNothing()
    {
        QFETCH(bool, fail);
        KeyFixture f;
        f.takeover.failTake = fail;
        ShellWindow window(f.KeyParts(true));
        window.Initialise();
        QTRY_COMPARE(f.notifier.shown.size(), 1);
        f.notifier.shown.clear();
        f.messages.answers = {fail ? IMessages::Yes : IMessages::No};
        QVERIFY(window.OnCommand(CBaseDialog::kCmdPrintScreenKey));
        QCOMPARE(f.takeover.takes, fail ? 1 : 0);
        QVERIFY(f.Kept().isEmpty());
        QVERIFY(!f.hotKey.IsRegistered());
        if (fail) {
            QCOMPARE(f.messages.shown.size(), 2);
            QVERIFY(f.messages.shown[1].text.contains(QStringLiteral("nothing was changed")));
            QVERIFY(f.messages.shown[1].text.contains(QStringLiteral("quorvel --capture")));
        } else {
            QCOMPARE(f.notifier.shown.size(), 1);
            QVERIFY(f.notifier.shown[0].body.contains(QStringLiteral("quorvel --capture")));
        }
    }

    // The notification's action leads to the same offer.
    void notificationActionOffersTakeover()
    {
        KeyFixture f;
        ShellWindow window(f.KeyParts(true));
        window.Initialise();
        QTRY_COMPARE(f.notifier.shown.size(), 1);
        f.messages.answers = {IMessages::Yes};
        f.notifier.shown[0].onAction(f.notifier.shown[0].actions[0].first);
        QCOMPARE(f.takeover.takes, 1);
        QVERIFY(f.hotKey.IsRegistered());
    }

    // A desktop that runs the capture command itself (GNOME's custom shortcut) keeps its
    // grab: the key counts as ours, and nothing retries or complains.
    void desktopRunningTheCommandCountsAsHeld()
    {
        KeyFixture f;
        f.takeover.runsCommand = true;
        ShellWindow window(f.KeyParts(true, 20));
        window.Initialise();
        f.messages.answers = {IMessages::Yes};
        QVERIFY(window.OnCommand(CBaseDialog::kCmdPrintScreenKey));
        QVERIFY(!f.hotKey.IsRegistered());
        QVERIFY(window.KeyKeeper().IsHeld());
        OpenMenu(window.TrayMenu());
        QVERIFY(Checked(window.TrayMenu()));
        const int registrations = f.hotKey.registrations;
        QTest::qWait(100);
        QCOMPARE(f.hotKey.registrations, registrations);
        QCOMPARE(f.notifier.shown.size(), 1); // only the one at start
    }
};

QTEST_MAIN(TestPrintKeyKeeper)
#include "tst_print_key_keeper.moc"
