// GNOME's takeover through the real gsettings and the schemas Debian ships (GNOME's shell and
// settings daemon), on the keyfile backend in the test's own configuration folder: no GNOME
// session runs here, so what the shell and the daemon then do with the keys is not tested.
#include "platform/keybinding/desktop_command.h"
#include "platform/keybinding/gnome_key_takeover.h"

#include <QFile>
#include <QTest>

namespace {

// Returns the value as gsettings prints it, in GVariant text form: strings keep their quotes, so
// expected values below carry them too. The exit code is not looked at.
QString Get(const QString& schema, const QString& key)
{
    return keybinding::RunCommand(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key})
        .output;
}

// A failed QCOMPARE here leaves only this helper: the test is marked as failed, but its caller
// runs on.
void Set(const QString& schema, const QString& key, const QString& value)
{
    QCOMPARE(keybinding::RunCommand(QStringLiteral("gsettings"),
                                    {QStringLiteral("set"), schema, key, value})
                 .exitCode,
             0);
}

const QString kShell = QStringLiteral("org.gnome.shell.keybindings");
const QString kMedia = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
// This schema is relocatable, so gsettings needs the path after the colon. It must be the path
// Take writes to, or the reads of "binding" and "command" look at another entry.
const QString kCustom = QStringLiteral(
    "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:"
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/quorvel-capture/");

} // namespace

class TestGnomeKeyTakeover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Must come before the first Get, which already reads through the backend.
        qputenv("GSETTINGS_BACKEND", "keyfile");
        // A skip in initTestCase skips the test functions of the whole class.
        if (Get(kShell, QStringLiteral("show-screenshot-ui")).isEmpty()) {
            QSKIP("GNOME's keyboard schemas are not installed (scripts/setup)");
        }
    }
    // Runs before each test function and each data row, so values set by one row do not reach the
    // next. The result of the removal is ignored, as there may be no file yet.
    void init()
    {
        QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") +
                      QStringLiteral("/glib-2.0/settings/keyfile"));
    }

    // The user's other keys and custom shortcuts stay, before and after.
    void takenAndGivenBack_data()
    {
        QTest::addColumn<QString>("screenshot");
        QTest::addColumn<QString>("customs");
        // Empty strings mean that nothing is set and the schema defaults apply.
        QTest::newRow("defaults") << QString() << QString();
        QTest::newRow("the user's own keys")
            << QStringLiteral("['<Super>s', 'Print']")
            << QStringLiteral("['/org/gnome/settings-daemon/plugins/media-keys/"
                              "custom-keybindings/custom0/']");
    }
    void takenAndGivenBack()
    {
        QFETCH(QString, screenshot);
        QFETCH(QString, customs);
        if (!screenshot.isEmpty()) {
            Set(kShell, QStringLiteral("show-screenshot-ui"), screenshot);
            Set(kMedia, QStringLiteral("custom-keybindings"), customs);
        }
        // Read back instead of reusing the row's text: the defaults row has none, and GiveBack is
        // compared with gsettings' own formatting.
        const QString keysBefore = Get(kShell, QStringLiteral("show-screenshot-ui"));
        const QString customsBefore = Get(kMedia, QStringLiteral("custom-keybindings"));

        // The space in the path makes the command need shell quoting.
        GnomeKeyTakeover takeover(
            {QStringLiteral("/opt/My Apps/quorvel"), QStringLiteral("--capture")});
        QVERIFY(takeover.Detect());
        QVERIFY(takeover.Plan().contains(QStringLiteral("show-screenshot-ui")));
        // Only Print leaves the list: ['<Super>s', 'Print'] becomes <Super>s, while the default
        // list holds Print alone and ends up as "no key".
        QVERIFY2(takeover.Plan().contains(
                     customs.isEmpty() ? QStringLiteral("becomes \"no key\" instead of \"Print\"")
                                       : QStringLiteral("becomes \"<Super>s\" instead of "
                                                        "\"<Super>s, Print\"")),
                 qPrintable(takeover.Plan()));
        QVERIFY(takeover.Plan().contains(QStringLiteral("'/opt/My Apps/quorvel' --capture")));
        // Plan only describes; the setting changes in Take.
        QCOMPARE(Get(kShell, QStringLiteral("show-screenshot-ui")), keysBefore);

        const std::optional<QString> kept = takeover.Take();
        QVERIFY(kept);
        // The quotes belong to the match: an entry such as '<Shift>Print' would not count.
        QVERIFY(
            !Get(kShell, QStringLiteral("show-screenshot-ui")).contains(QStringLiteral("'Print'")));
        QVERIFY(Get(kMedia, QStringLiteral("custom-keybindings"))
                    .contains(GnomeKeyTakeover::CustomPath()));
        if (!customs.isEmpty()) {
            QVERIFY(Get(kMedia, QStringLiteral("custom-keybindings"))
                        .contains(QStringLiteral("custom0")));
            QCOMPARE(Get(kShell, QStringLiteral("show-screenshot-ui")),
                     QStringLiteral("['<Super>s']"));
        }
        QCOMPARE(Get(kCustom, QStringLiteral("binding")), QStringLiteral("'Print'"));
        // Two layers of quoting: the single quotes are for the shell, and GVariant prints a string
        // that contains them inside double quotes.
        QCOMPARE(Get(kCustom, QStringLiteral("command")),
                 QStringLiteral("\"'/opt/My Apps/quorvel' --capture\""));
        QVERIFY(!takeover.Detect());

        QVERIFY(takeover.GiveBack(*kept));
        QCOMPARE(Get(kShell, QStringLiteral("show-screenshot-ui")), keysBefore);
        QCOMPARE(Get(kMedia, QStringLiteral("custom-keybindings")), customsBefore);
        // The entry's own binding is emptied as well, not just its path dropped from the list.
        QCOMPARE(Get(kCustom, QStringLiteral("binding")), QStringLiteral("''"));
    }

    // PrintScreen not bound by the shell: nothing to take.
    void notBound()
    {
        Set(kShell, QStringLiteral("show-screenshot-ui"), QStringLiteral("['<Super>s']"));
        GnomeKeyTakeover takeover({QStringLiteral("quorvel"), QStringLiteral("--capture")});
        QVERIFY(!takeover.Detect());
        QVERIFY(!takeover.Take());
        // GVariant's text for an empty string array, with the type spelled out because there is no
        // element to show it. The refused Take added no entry.
        QCOMPARE(Get(kMedia, QStringLiteral("custom-keybindings")), QStringLiteral("@as []"));
    }
};

QTEST_GUILESS_MAIN(TestGnomeKeyTakeover)
#include "tst_gnome_key_takeover.moc"
