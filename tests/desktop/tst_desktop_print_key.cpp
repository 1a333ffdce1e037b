// PrintScreen on a real desktop session that binds it (see desktop_session.sh): the stock
// openbox configuration Debian ships, or Xfce's settings daemon with its default shortcuts.
// The key is taken by the desktop at start, freed by hand and taken by the program without a
// restart, then taken over through the desktop's own settings and given back.
#include "app/notifier_recorder.h"
#include "app/print_key_keeper.h"
#include "platform/hotkey/hot_key.h"
#include "platform/keybinding/desktop_command.h"
#include "platform/keybinding/key_takeover.h"
#include "platform/profile/profile.h"
#include "settings/profile_keys.h"
#include "support/recording_messages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

QString SessionFile(const char* name)
{
    QFile file(qEnvironmentVariable("QUORVEL_DESKTOP_SESSION") + QLatin1Char('/') +
               QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

bool IsXfce()
{
    return qEnvironmentVariable("QUORVEL_DESKTOP") == QLatin1String("xfce");
}

keybinding::CommandResult Run(const QString& program, const QStringList& arguments)
{
    return keybinding::RunCommand(program, arguments, 10000);
}

// Whether some other client (the desktop) holds the bare PrintScreen key: a grab of our own,
// on a connection apart from Qt's, is refused then.
bool DesktopHoldsKey()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0xff61);
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_grab_key_checked(connection, 1, root, 0, codes[0], XCB_GRAB_MODE_ASYNC,
                                         XCB_GRAB_MODE_ASYNC));
    const bool refused = error != nullptr;
    std::free(error);
    std::free(codes);
    xcb_key_symbols_free(symbols);
    xcb_disconnect(connection); // lets our own grab go, when it succeeded
    return refused;
}

const QString kXfceProperty = QStringLiteral("/commands/custom/Print");

QString XfcePrint()
{
    const keybinding::CommandResult r =
        Run(QStringLiteral("xfconf-query"),
            {QStringLiteral("-c"), QStringLiteral("xfce4-keyboard-shortcuts"), QStringLiteral("-p"),
             kXfceProperty});
    return r.exitCode == 0 ? r.output : QString();
}

QString UserRc()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/openbox/rc.xml");
}

// The keyboard mapping changes (the same keys again): every client hears MappingNotify.
void TouchKeymap()
{
    const QString keys = Run(QStringLiteral("xmodmap"), {QStringLiteral("-pke")}).output;
    for (const QString& line : keys.split(QLatin1Char('\n'))) {
        if (line.contains(QRegularExpression(QStringLiteral("= Print( |$)")))) {
            QCOMPARE(Run(QStringLiteral("xmodmap"), {QStringLiteral("-e"), line}).exitCode, 0);
            return;
        }
    }
    QFAIL("no Print key in the keymap");
}

} // namespace

class TestDesktopPrintKey : public QObject
{
    Q_OBJECT

    struct Keeper
    {
        QTemporaryDir dir;
        Profile profile{dir.filePath(QStringLiteral("config"))};
        RecordingMessages messages;
        NotifierRecorder notifier;
        std::unique_ptr<CPrintKeyKeeper> keeper;
    };

    std::unique_ptr<Keeper> MakeKeeper(int retryMs = 60000)
    {
        auto k = std::make_unique<Keeper>();
        CPrintKeyKeeper::Parts parts;
        parts.profile = &k->profile;
        parts.messages = &k->messages;
        parts.hotKey = m_hotKey.get();
        parts.notifier = &k->notifier;
        for (const auto& takeover : m_takeovers) {
            parts.takeovers.push_back(takeover.get());
        }
        parts.retryIntervalMs = retryMs;
        k->keeper = std::make_unique<CPrintKeyKeeper>(std::move(parts));
        return k;
    }

    std::unique_ptr<IHotKey> m_hotKey;
    std::vector<std::unique_ptr<IKeyTakeover>> m_takeovers;
    int m_presses = 0;

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "the desktop session did not start");
        m_hotKey = CreatePrintScreenHotKey();
        m_hotKey->SetHandler([this] { ++m_presses; });
        m_takeovers = CreateKeyTakeovers(
            CurrentKeyTakeoverContext({QStringLiteral("quorvel"), QStringLiteral("--capture")}));
        QCOMPARE(m_takeovers.size(), std::size_t(1));
        QCOMPARE(m_takeovers[0]->Id(),
                 IsXfce() ? QStringLiteral("xfce") : QStringLiteral("openbox"));
        QVERIFY(DesktopHoldsKey());
        QVERIFY(!QFile::exists(UserRc()));
    }

    // Taken: said once, naming the desktop that can hand it over; nothing is changed.
    void takenAtStart()
    {
        auto k = MakeKeeper();
        k->keeper->Start();
        QVERIFY(!k->keeper->IsHeld());
        QTRY_COMPARE(k->notifier.shown.size(), 1);
        QVERIFY(k->notifier.shown[0].body.contains(m_takeovers[0]->Desktop()));
        QVERIFY(k->messages.shown.isEmpty());
        k->keeper->Retry();
        QCOMPARE(k->notifier.shown.size(), 1);
        QVERIFY(DesktopHoldsKey());
        QVERIFY(!QFile::exists(UserRc()));
        if (IsXfce()) {
            QCOMPARE(XfcePrint(), QStringLiteral("xfce4-screenshooter"));
        }
    }

    // Freed by the user in the desktop's own settings while the program runs: a keyboard
    // mapping change (openbox) or the periodic retry (Xfce) takes it, without a restart.
    void freedThenTakenWithoutRestart()
    {
        auto k = MakeKeeper(IsXfce() ? 300 : 60000);
        k->keeper->Start();
        QVERIFY(!k->keeper->IsHeld());
        if (IsXfce()) {
            QCOMPARE(Run(QStringLiteral("xfconf-query"),
                         {QStringLiteral("-c"), QStringLiteral("xfce4-keyboard-shortcuts"),
                          QStringLiteral("-p"), kXfceProperty, QStringLiteral("-r")})
                         .exitCode,
                     0);
            QTRY_VERIFY_WITH_TIMEOUT(k->keeper->IsHeld(), 10000);
        } else {
            QFile stock(QStringLiteral("/etc/xdg/openbox/rc.xml"));
            QVERIFY(stock.open(QIODevice::ReadOnly));
            QString rc = QString::fromUtf8(stock.readAll());
            rc.remove(QRegularExpression(QStringLiteral("<keybind key=\"Print\">.*?</keybind>"),
                                         QRegularExpression::DotMatchesEverythingOption));
            QDir().mkpath(QFileInfo(UserRc()).absolutePath());
            QFile user(UserRc());
            QVERIFY(user.open(QIODevice::WriteOnly));
            user.write(rc.toUtf8());
            user.close();
            QCOMPARE(Run(QStringLiteral("openbox"), {QStringLiteral("--reconfigure")}).exitCode, 0);
            QTRY_VERIFY(!DesktopHoldsKey());
            QVERIFY(!k->keeper->IsHeld());
            TouchKeymap();
            QTRY_VERIFY(k->keeper->IsHeld());
        }
        QVERIFY(k->keeper->TooltipNote().isEmpty());
        QCOMPARE(k->notifier.closed, 1);

        // The desktop gets its key back for the next test.
        k->keeper->Stop();
        if (IsXfce()) {
            QCOMPARE(Run(QStringLiteral("xfconf-query"),
                         {QStringLiteral("-c"), QStringLiteral("xfce4-keyboard-shortcuts"),
                          QStringLiteral("-p"), kXfceProperty, QStringLiteral("-n"),
                          QStringLiteral("-t"), QStringLiteral("string"), QStringLiteral("-s"),
                          QStringLiteral("xfce4-screenshooter")})
                         .exitCode,
                     0);
        } else {
            QVERIFY(QFile::remove(UserRc()));
            Run(QStringLiteral("openbox"), {QStringLiteral("--reconfigure")});
        }
        QTRY_VERIFY(DesktopHoldsKey());
    }

    // Declined: no file or setting is touched.
    void declinedTouchesNothing()
    {
        auto k = MakeKeeper();
        k->keeper->Start();
        k->messages.answers = {IMessages::No};
        k->keeper->SwitchFromMenu();
        QCOMPARE(k->messages.shown.size(), 1);
        QVERIFY(!k->keeper->IsHeld());
        QVERIFY(!QFile::exists(UserRc()));
        if (IsXfce()) {
            QCOMPARE(XfcePrint(), QStringLiteral("xfce4-screenshooter"));
        }
        QVERIFY(DesktopHoldsKey());
        // The menu asked: the answer names the command to bind.
        QVERIFY(k->notifier.shown.last().body.contains(QStringLiteral("quorvel --capture")));
    }

    // Taken over after the user agreed to exactly what changes; a press reaches the program;
    // switched off, the desktop has its binding back.
    void takenOverAndGivenBack()
    {
        auto k = MakeKeeper();
        k->keeper->Start();
        k->messages.answers = {IMessages::Yes};
        k->keeper->SwitchFromMenu();
        QCOMPARE(k->messages.shown.size(), 1);
        const QString plan = k->messages.shown[0].text;
        if (IsXfce()) {
            QVERIFY2(plan.contains(kXfceProperty) &&
                         plan.contains(QStringLiteral("xfce4-screenshooter")),
                     qPrintable(plan));
        } else {
            QVERIFY2(plan.contains(QStringLiteral("/etc/xdg/openbox/rc.xml")) &&
                         plan.contains(UserRc()) && plan.contains(QStringLiteral("scrot")),
                     qPrintable(plan));
        }
        QTRY_VERIFY_WITH_TIMEOUT(k->keeper->IsHeld(), 10000);
        QVERIFY(m_hotKey->IsRegistered());
        if (IsXfce()) {
            QVERIFY(XfcePrint().isEmpty());
        } else {
            QFile user(UserRc());
            QVERIFY(user.open(QIODevice::ReadOnly));
            QVERIFY(!user.readAll().contains("key=\"Print\""));
        }

        const int presses = m_presses;
        QCOMPARE(Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Print")})
                     .exitCode,
                 0);
        QTRY_COMPARE(m_presses, presses + 1);

        k->keeper->SwitchFromMenu();
        QCOMPARE(settings::ReadInt(k->profile, settings::kHotKey), 0);
        QVERIFY(!k->keeper->IsHeld());
        QCOMPARE(k->messages.shown.size(), 1); // no failure reported
        if (IsXfce()) {
            QCOMPARE(XfcePrint(), QStringLiteral("xfce4-screenshooter"));
        } else {
            QVERIFY(!QFile::exists(UserRc()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(DesktopHoldsKey(), 10000);
    }

    void cleanupTestCase() { m_hotKey.reset(); }
};

int main(int argc, char* argv[])
{
    // The session's display and bus, before Qt connects to either.
    if (const QString display = SessionFile("display"); !display.isEmpty()) {
        qputenv("DISPLAY", display.toUtf8());
    }
    if (const QString bus = SessionFile("bus"); !bus.isEmpty()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.toUtf8());
    }
    QApplication app(argc, argv);
    TestDesktopPrintKey test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_desktop_print_key.moc"
