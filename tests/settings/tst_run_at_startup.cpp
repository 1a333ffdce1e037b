/*
 * Checks the registration that starts the program with the desktop session, kept as a .desktop
 * entry in an autostart directory. A StartupRegistration holds the configuration directory and the
 * program path; registering writes the entry, unregistering removes it, and IsRunAtStartup decides
 * from the file's content whether it counts. The slots share one temporary directory, and those
 * that touch an entry begin with Fresh(), which empties it. Some of them edit or replace the entry
 * directly to stand for changes made outside the program.
 */
#include "platform/autostart/autostart_entry.h"
#include "settings/run_at_startup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using settings::StartupRegistration;

class TestRunAtStartup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Returns a registration that points at the emptied directory; no entry exists until it is
    // registered. The default program path need not exist, as it is just text to be written.
    StartupRegistration Fresh(const QString& program = QStringLiteral("/opt/quorvel/bin/quorvel"))
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        return {m_dir.path(), program};
    }

private slots:
    void registrationCreatesTheMissingDirectory()
    {
        const StartupRegistration where = Fresh();
        QVERIFY(!QDir(m_dir.path() + "/autostart").exists());
        QVERIFY(!settings::IsRunAtStartup(where));
        QVERIFY(settings::RegisterRunAtStartup(where));
        QCOMPARE(where.EntryPath(), m_dir.path() + "/autostart/Quorvel.desktop");
        QVERIFY(settings::IsRunAtStartup(where));
        // The quotes enclose the path alone; the switch follows outside them as an argument of its
        // own.
        QCOMPARE(*autostart::ReadExec(where.EntryPath()),
                 QString("\"/opt/quorvel/bin/quorvel\" -keepalive"));
    }

    void togglingTwiceRestoresTheState()
    {
        const StartupRegistration where = Fresh();
        // The first round starts unregistered. The registration at the end of it makes the second
        // start registered, so the pair of toggles is tried from both states.
        for (int round = 0; round < 2; ++round) {
            const bool before = settings::IsRunAtStartup(where);
            for (int toggle = 0; toggle < 2; ++toggle) {
                if (settings::IsRunAtStartup(where)) {
                    QVERIFY(settings::UnregisterRunAtStartup(where));
                } else {
                    QVERIFY(settings::RegisterRunAtStartup(where));
                }
            }
            QCOMPARE(settings::IsRunAtStartup(where), before);
            QVERIFY(settings::RegisterRunAtStartup(where));
        }
        QVERIFY(settings::UnregisterRunAtStartup(where));
        // Nothing is left to remove, which is reported as false.
        QVERIFY(!settings::UnregisterRunAtStartup(where));
        QVERIFY(!settings::IsRunAtStartup(where));
    }

    void commandLengthLimit_data()
    {
        QTest::addColumn<int>("pathLength");
        QTest::addColumn<bool>("registered");
        // The command is the path plus two quotes and " -keepalive" (13 bytes); with its
        // terminator it must fit 260 bytes.
        QTest::newRow("short") << 20 << true;
        // 246 + 13 + 1 = 260 just fits; the next row comes to 261.
        QTest::newRow("exactly 260 with terminator") << 246 << true;
        QTest::newRow("one byte over") << 247 << false;
        QTest::newRow("far over") << 1000 << false;
    }

    void commandLengthLimit()
    {
        QFETCH(int, pathLength);
        QFETCH(bool, registered);
        QString path = QStringLiteral("/");
        path += QString(pathLength - 1, QLatin1Char('p'));
        const StartupRegistration where = Fresh(path);
        // Registering succeeds even when the command is too long. The limit shows in
        // IsRunAtStartup, which then reports the entry as not registered.
        QVERIFY(settings::RegisterRunAtStartup(where));
        // The size is taken in UTF-8 bytes. The path is plain ASCII, so its bytes equal its
        // characters.
        QCOMPARE(settings::StartupCommand(path).toUtf8().size(), pathLength + 13);
        QCOMPARE(settings::IsRunAtStartup(where), registered);
    }

    void awkwardPathsAreQuoted_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("execLine");
        QTest::newRow("blank") << "/home/a b/quorvel"
                               << "Exec=\"/home/a b/quorvel\" -keepalive";
        // Quoting puts one backslash before "$" and before the quote, and the escaping of desktop
        // entry strings doubles it, so the file holds two before each. The C++ literal doubles
        // them once more.
        QTest::newRow("dollar and quote") << "/x/$HOME\"q"
                                          << "Exec=\"/x/\\\\$HOME\\\\\"q\" -keepalive";
        // One backslash in the path becomes two by quoting and four by string escaping, written as
        // eight in this literal.
        QTest::newRow("backslash") << "/x\\y"
                                   << "Exec=\"/x\\\\\\\\y\" -keepalive";
        // A field code ("%u") must not be made of a "%" in the path.
        QTest::newRow("percent") << "/opt/100%u/quorvel"
                                 << "Exec=\"/opt/100%%u/quorvel\" -keepalive";
    }

    void awkwardPathsAreQuoted()
    {
        QFETCH(QString, path);
        QFETCH(QString, execLine);
        const StartupRegistration where = Fresh(path);
        QVERIFY(settings::RegisterRunAtStartup(where));
        QFile file(where.EntryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The added line feed makes sure that the command ends there, with nothing after the
        // switch.
        QVERIFY2(QString::fromUtf8(file.readAll()).contains(execLine + "\n"), qPrintable(execLine));
        // Reading has to undo both layers of escaping and the doubled percent sign, giving back
        // the plain command.
        QCOMPARE(*autostart::ReadExec(where.EntryPath()), settings::StartupCommand(path));
    }

    void entrySwitchedOffByTheDesktopIsNotRegistered_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("registered");
        QTest::newRow("hidden") << QByteArray("Hidden=true") << false;
        QTest::newRow("disabled in GNOME")
            << QByteArray("X-GNOME-Autostart-enabled=false") << false;
        QTest::newRow("not hidden") << QByteArray("Hidden=false") << true;
        // The group header comes first, so Hidden belongs to that group and says nothing about the
        // entry itself.
        QTest::newRow("in another group") << QByteArray("[Desktop Action x]\nHidden=true") << true;
    }

    void entrySwitchedOffByTheDesktopIsNotRegistered()
    {
        QFETCH(QByteArray, line);
        const StartupRegistration where = Fresh();
        QVERIFY(settings::RegisterRunAtStartup(where));
        QFile file(where.EntryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // As the desktop's start-up settings rewrite the entry when the user switches it off.
        text.replace("X-GNOME-Autostart-enabled=true\n", "");
        // Appended at the end, the line falls into the last group of the file unless it opens one
        // itself.
        text += line + "\n";
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        QTEST(settings::IsRunAtStartup(where), "registered");

        // The menu command then registers it, switched on again.
        if (!settings::IsRunAtStartup(where)) {
            // Has to replace the content of the existing file; keeping the entry as found would
            // leave it switched off.
            QVERIFY(settings::RegisterRunAtStartup(where));
            QVERIFY(settings::IsRunAtStartup(where));
        }
    }

    void unreadableOrBrokenEntryIsNotRegistered()
    {
        const StartupRegistration where = Fresh();
        // Made by hand because Fresh() leaves it missing and QFile does not create directories.
        QDir().mkpath(m_dir.path() + "/autostart");
        QFile file(where.EntryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Has an Exec key, but not in the group that describes the entry, so it must not count.
        file.write("[Other Group]\nExec=/bin/true\n");
        file.close();
        QVERIFY(!settings::IsRunAtStartup(where));

        // A directory where the file should be cannot be read as an entry.
        QVERIFY(QFile::remove(where.EntryPath()));
        QVERIFY(QDir().mkpath(where.EntryPath()));
        QVERIFY(!settings::IsRunAtStartup(where));
        // A directory cannot be replaced by the entry file, so registering has to report the
        // failure.
        QVERIFY(!settings::RegisterRunAtStartup(where));
    }

    void thisProgramUsesItsOwnPath()
    {
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
        const StartupRegistration where = StartupRegistration::ForThisProgram();
        QCOMPARE(where.configDir, m_dir.path());
        // applicationFilePath() needs an application object, which the QTEST_GUILESS_MAIN below
        // creates before the slots run.
        QCOMPARE(where.programPath, QCoreApplication::applicationFilePath());
    }
};

QTEST_GUILESS_MAIN(TestRunAtStartup)
#include "tst_run_at_startup.moc"
