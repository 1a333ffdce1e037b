/*
 * Tests the credentials reset at two levels: first the recognition of the switch in an argument
 * list, then the real program started with it. The second test shares a temporary configuration
 * directory with the program and reads the profile back after it ends.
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
    void resetSwitch_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("reset");
        QTest::newRow("plain") << QStringList{"quorvel", "-resetcreds"} << true;
        QTest::newRow("capitals") << QStringList{"quorvel", "-ResetCreds"} << true;
        // The switch is found inside a longer argument too, in any case of letters.
        QTest::newRow("among others")
            << QStringList{"quorvel", "-keepalive", "x-RESETCREDSy"} << true;
        QTest::newRow("none") << QStringList{"quorvel", "-keepalive"} << false;
        // The first argument is the program's path and is not searched, so a directory of that
        // name resets nothing.
        QTest::newRow("only in the program path")
            << QStringList{"/opt/-resetcreds/quorvel"} << false;
    }

    void resetSwitch()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, reset);
        QCOMPARE(command_line::AsksForCredentialsReset(arguments), reset);
    }

    void programEmptiesStoredCredentialsAndEnds()
    {
        QTemporaryDir config;
        Profile profile(config.path());
        QVERIFY(settings::WriteBinary(profile, settings::kUser, "encrypted-user"));
        QVERIFY(settings::WriteBinary(profile, settings::kPassword, "encrypted-pwd"));
        QVERIFY(settings::WriteInt(profile, settings::kCaptureType, 2));

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the started program at the directory that the profile above writes to.
        env.insert("XDG_CONFIG_HOME", config.path());
        env.remove("DISPLAY"); // the reset must not need a display
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        program.start(qEnvironmentVariable("QUORVEL_EXE"), {"-RESETcreds"});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        // Starts non-empty, so a size of 0 below proves that the read replaced it.
        QByteArray bytes("x");
        // The read succeeds: the reset empties the entry but does not delete it.
        QVERIFY(profile.GetProfileBinary("Capture", "User", bytes));
        QCOMPARE(bytes.size(), 0);
        QVERIFY(profile.GetProfileBinary("Capture", "Pwd", bytes));
        QCOMPARE(bytes.size(), 0);
        // Settings other than the credentials survive the reset.
        QCOMPARE(settings::ReadInt(profile, settings::kCaptureType), 2);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
