/*
 * Tests command-line handling at three levels: the parsing functions called directly, the text of
 * a capture request built and read back, and the real program run as a child process. A slot whose
 * name ends in _data fills a table, and Qt Test runs the slot of the same name once per row, where
 * QFETCH reads the cells by column name. The process tests take the program's path from the
 * environment variable QUORVEL_EXE, so it must be set before the run. They compare exit codes and
 * output, or the settings the program leaves behind.
 */
#include "app/command_line.h"
#include "platform/profile/profile.h"
#include "settings/profile_keys.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // The switch is matched without regard to case and anywhere inside an argument, so
    // "x-RESETCREDSy" counts too.
    void resetSwitch_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("reset");
        QTest::newRow("plain") << QStringList{"quorvel", "-resetcreds"} << true;
        QTest::newRow("capitals") << QStringList{"quorvel", "-ResetCreds"} << true;
        QTest::newRow("among others")
            << QStringList{"quorvel", "-keepalive", "x-RESETCREDSy"} << true;
        QTest::newRow("none") << QStringList{"quorvel", "-keepalive"} << false;
        // The first argument is the program's own path. It must be skipped, or an install folder
        // with this name would wipe the credentials on every start.
        QTest::newRow("only in the program path")
            << QStringList{"/opt/-resetcreds/quorvel"} << false;
    }

    void resetSwitch()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, reset);
        QCOMPARE(command_line::AsksForCredentialsReset(arguments), reset);
    }

    void options_data()
    {
        using Action = command_line::Options::Action;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("delay");
        // Supplies the program name as first argument and casts the action, because the cells must
        // match the column types and order declared above. Type and delay default to 0, the values
        // expected when the options are absent.
        const auto row = [](const char* name, QStringList args, Action action, int type = 0,
                            int delay = 0) {
            args.prepend("quorvel");
            QTest::newRow(name) << args << static_cast<int>(action) << type << delay;
        };
        row("nothing", {}, Action::Run);
        row("start-up registration", {"-keepalive"}, Action::Run);
        // Words without a double dash are ignored, whereas an unknown "--" option further down is
        // a mistake.
        row("other text is ignored", {"hello", "-x"}, Action::Run);
        row("capture", {"--capture"}, Action::Capture);
        row("capture of the desktop", {"--capture", "--type", "full"}, Action::Capture, 1);
        row("type first, with =", {"--type=window", "--capture"}, Action::Capture, 2);
        row("content", {"-keepalive", "--capture", "--type", "content"}, Action::Capture, 3);
        row("help wins", {"--capture", "--help"}, Action::Help);
        row("version", {"--version"}, Action::Version);
        row("unknown option", {"--frobnicate"}, Action::Mistake);
        row("unknown type", {"--capture", "--type", "region"}, Action::Mistake);
        row("type without value", {"--capture", "--type"}, Action::Mistake);
        // A type or a delay is valid only together with --capture, even if its value is fine.
        row("type alone", {"--type", "full"}, Action::Mistake);
        // Delays run from 0 to 60 inclusive. The rows pin both ends: 60 is accepted, while 61 and
        // -1 are mistakes and are not clamped.
        row("delay", {"--capture", "--delay", "3"}, Action::Capture, 0, 3);
        row("delay with = and type", {"--delay=60", "--capture", "--type", "window"},
            Action::Capture, 2, 60);
        row("delay zero", {"--capture", "--delay", "0"}, Action::Capture);
        row("delay without value", {"--capture", "--delay"}, Action::Mistake);
        row("negative delay", {"--capture", "--delay", "-1"}, Action::Mistake);
        row("delay too large", {"--capture", "--delay", "61"}, Action::Mistake);
        row("delay not a number", {"--capture", "--delay", "3s"}, Action::Mistake);
        row("delay alone", {"--delay", "3"}, Action::Mistake);
        row("reopen", {"--reopen"}, Action::Reopen);
        row("reopen with the start-up word", {"-keepalive", "--reopen"}, Action::Reopen);
        row("reopen and capture", {"--reopen", "--capture"}, Action::Mistake);
        row("reopen with a type", {"--reopen", "--type", "full"}, Action::Mistake);
    }

    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(int, type);
        const command_line::Options options = command_line::ParseOptions(arguments);
        QCOMPARE(static_cast<int>(options.action), action);
        QCOMPARE(options.captureType, type);
        QTEST(options.delaySeconds, "delay");
        // Error text and Mistake go together both ways: a mistake must explain itself, and any
        // other action must leave the text empty.
        QCOMPARE(options.error.isEmpty(), options.action != command_line::Options::Action::Mistake);
    }

    void captureRequestTravelsTheWakeSocket()
    {
        for (int type = 0; type <= 3; ++type) {
            QCOMPARE(command_line::CaptureTypeOfRequest(command_line::CaptureRequest(type)), type);
        }
        // -1 means "not a capture request", which keeps it apart from type 0, a valid type.
        QCOMPARE(command_line::CaptureTypeOfRequest(QByteArray("")), -1);
        QCOMPARE(command_line::CaptureTypeOfRequest("capture 9"), -1);
        QCOMPARE(command_line::CaptureTypeOfRequest("capture x"), -1);
        const QByteArray delayed = command_line::CaptureRequest(2, 60);
        QCOMPARE(delayed, QByteArray("capture 2 60"));
        // With a one-digit type and a two-digit delay this is the longest form, 12 bytes, well
        // within the 32 that a request may take.
        QVERIFY(delayed.size() <= 32);
        QCOMPARE(command_line::CaptureTypeOfRequest(delayed), 2);
        QCOMPARE(command_line::CaptureDelayOfRequest(delayed), 60);
        QCOMPARE(command_line::CaptureDelayOfRequest(command_line::CaptureRequest(1)), 0);
        // An out-of-range delay reads as 0, not as the nearest limit. A surplus word, as in
        // "capture 1 2 3", rejects the whole request instead.
        QCOMPARE(command_line::CaptureDelayOfRequest("capture 1 61"), 0);
        QCOMPARE(command_line::CaptureDelayOfRequest("capture 1 -3"), 0);
        QCOMPARE(command_line::CaptureTypeOfRequest("capture 1 2 3"), -1);
        // The reopen request is none of a capture's.
        QCOMPARE(command_line::CaptureTypeOfRequest(command_line::ReopenRequest()), -1);
        QVERIFY(command_line::ReopenRequest().size() <= 32);
    }

    // An empty out or err cell means that stream must stay silent.
    void programAnswersHelpVersionAndMistakesWithoutADisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("help") << "--help" << 0 << "Usage: quorvel"
                              << "";
        QTest::newRow("version") << "--version" << 0 << "quorvel 1.5.0.0\n"
                                 << "";
        QTest::newRow("unknown") << "--bogus" << 2 << ""
                                 << "unknown option --bogus";
    }

    void programAnswersHelpVersionAndMistakesWithoutADisplay()
    {
        QFETCH(QString, option);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        // Removed as well, since a platform chosen here, such as offscreen, would let the program
        // pass even if it started its user interface first.
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        program.start(qEnvironmentVariable("QUORVEL_EXE"), {option});
        // Also fails when the program could not be started, for example with a wrong path.
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), status);
        const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
        // The empty case needs its own check, because every string starts with and contains the
        // empty string.
        QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
        QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.contains(err), qPrintable(stdErr));
        if (status == 2) {
            QVERIFY(stdErr.contains("Usage: quorvel")); // a mistake shows the usage
        }
    }

    void programEmptiesStoredCredentialsAndEnds()
    {
        QTemporaryDir config;
        Profile profile(config.path());
        QVERIFY(settings::WriteBinary(profile, settings::kUser, "encrypted-user"));
        QVERIFY(settings::WriteBinary(profile, settings::kPassword, "encrypted-pwd"));
        // An unrelated setting, stored to show that the reset leaves everything but the
        // credentials alone.
        QVERIFY(settings::WriteInt(profile, settings::kCaptureType, 2));

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the program at the same temporary folder as the profile above, so the reset
        // cannot touch the real settings of whoever runs the test.
        env.insert("XDG_CONFIG_HOME", config.path());
        env.remove("DISPLAY"); // the reset must not need a display
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        program.start(qEnvironmentVariable("QUORVEL_EXE"), {"-RESETcreds"});
        QVERIFY(program.waitForFinished(10000));
        // Checked before the exit code, which has no meaning after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        // Starts non-empty so that a size of 0 proves the read replaced it. Both reads must
        // succeed: the entries stay in place with no content.
        QByteArray bytes("x");
        QVERIFY(profile.GetProfileBinary("Capture", "User", bytes));
        QCOMPARE(bytes.size(), 0);
        QVERIFY(profile.GetProfileBinary("Capture", "Pwd", bytes));
        QCOMPARE(bytes.size(), 0);
        QCOMPARE(settings::ReadInt(profile, settings::kCaptureType), 2);
    }
};

// Runs without a GUI application object, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
