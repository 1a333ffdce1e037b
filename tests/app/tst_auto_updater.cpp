/*
 * Checks the updater from the inside out: comparing version texts, reading a version out of an
 * executable, weighing an announced version against the program's own, and the whole update check.
 * The last runs against StandInAuClient, which logs its runs and exits with a chosen code, so the
 * tests see both the updater's answer and the commands it gave. Most tests are tables: a _data
 * slot fills the rows and the slot of the same name runs once for each. The final test starts the
 * real update client instead.
 */
#include "app/auto_updater.h"
#include "app/stand_in_auclient.h"
#include "support/fake_xdg_open.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestAutoUpdater : public QObject
{
    Q_OBJECT

private slots:
    // The result is 1, 0 or -1 as the first version is newer, equal or older. A malformed first
    // text gives -21 and a malformed second -22, so a caller must not take every negative result
    // for "older".
    void compareVersions_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("result");
        QTest::newRow("newer minor") << "1.6"
                                     << "1.5.0.0" << 1;
        // Missing parts count as zero, so 1.5 stands for 1.5.0.0.
        QTest::newRow("equal, parts missing") << "1.5"
                                              << "1.5.0.0" << 0;
        QTest::newRow("equal") << "1.5.0.0"
                               << "1.5.0.0" << 0;
        QTest::newRow("older build") << "1.5.0.1"
                                     << "1.5.0.2" << -1;
        QTest::newRow("major decides") << "2"
                                       << "1.99.99.99" << 1;
        // As text "1.10" would sort before "1.9"; as numbers 10 is above 9.
        QTest::newRow("numbers, not text") << "1.10"
                                           << "1.9" << 1;
        QTest::newRow("leading zeros") << "01.005"
                                       << "1.5" << 0;
        // The second part has 30 digits, more than a 64-bit integer holds, so a conversion to one
        // would overflow and could turn the order round.
        QTest::newRow("longer than any integer") << "1.123456789012345678901234567890"
                                                 << "1.2" << 1;
        QTest::newRow("empty parts skipped") << "1..6"
                                             << "1.6" << 0;
        QTest::newRow("leading dot") << ".2"
                                     << "2" << 0;
        // Trailing white space is not trimmed: an announced text must be cut to the bare version
        // before it gets here, or it is refused.
        QTest::newRow("trailing line end") << "1.6\n"
                                           << "1.5" << -21;
        QTest::newRow("trailing blank") << "1.6 "
                                        << "1.5" << -21;
        QTest::newRow("five parts") << "1.5.0.0.1"
                                    << "1.5" << -21;
        QTest::newRow("letters") << "1.6b"
                                 << "1.5" << -21;
        QTest::newRow("sign") << "-1.6"
                              << "1.5" << -21;
        QTest::newRow("empty") << ""
                               << "1.5" << -21;
        // Once the empty parts are skipped nothing is left, so this is as malformed as an empty
        // text.
        QTest::newRow("only dots") << "..."
                                   << "1.5" << -21;
        QTest::newRow("second malformed") << "1.6"
                                          << "x" << -22;
        QTest::newRow("second five parts") << "1.6"
                                           << "1.2.3.4.5" << -22;
        QTest::newRow("both malformed: first decides") << "x"
                                                       << "y" << -21;
    }
    void compareVersions()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QTEST(CAutoUpdater::CompareVersions(first, second), "result");
    }

    void fileVersionText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::newRow("the program: 1.5.0.0") << QUORVEL_EXE << "1.5";
        QTest::newRow("2.0.0.0") << VERSION_2000 << "2.0";
        QTest::newRow("1.2.3.4") << VERSION_1234 << "1.2.3.4";
        QTest::newRow("low parts only") << VERSION_0001 << "0.0.0.1";
        // A version of four zeros reads the same as no version at all.
        QTest::newRow("all zero") << VERSION_0000 << "";
        QTest::newRow("an executable without a version") << NO_VERSION << "";
        QTest::newRow("missing file") << "/nonexistent/quorvel"
                                      << "";
        QTest::newRow("not ELF") << QUORVEL_STAND_IN_AUCLIENT << "";
    }
    void fileVersionText()
    {
        QFETCH(QString, path);
        QTEST(CAutoUpdater::GetFileVersionText(path), "text");
    }

    // A file cut short anywhere, or with its note damaged, reads as no version and never
    // reads past what is there.
    void damagedFileHasNoVersion()
    {
        QFile source(QStringLiteral(VERSION_1234));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray whole = source.readAll();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cut"));
        // The cuts leave nothing, less than the four-byte ELF magic, just the length of a 64-bit
        // ELF header, half the file, and all but its last byte.
        for (qsizetype size :
             {qsizetype{0}, qsizetype{3}, qsizetype{64}, whole.size() / 2, whole.size() - 1}) {
            QFile cut(path);
            QVERIFY(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
            cut.write(whole.left(size));
            // Closing flushes the buffered bytes; the reader opens the file by its path and must
            // find them there.
            cut.close();
            QCOMPARE(CAutoUpdater::GetFileVersionText(path), QString());
        }
        // The note's name changed: not ours.
        QByteArray renamed = whole;
        // The literal carries its own zero byte, so the search matches the name together with its
        // terminator and not the start of a longer word.
        const qsizetype at = renamed.indexOf(QByteArrayLiteral("Quorvel\0"));
        // A failed search gives -1, which must not be used as an index below.
        QVERIFY(at > 0);
        // Overwriting one byte keeps every length and offset intact, so only the name can be the
        // reason for the refusal.
        renamed[at] = 'X';
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(renamed);
        out.close();
        QCOMPARE(CAutoUpdater::GetFileVersionText(path), QString());
    }

    // Only 8 means that an update is due. Equal, older and malformed announcements all give 6, and
    // 5 says that the program's own version could not be read.
    void compareWithOwnVersion_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<int>("result");
        QTest::newRow("newer") << QUORVEL_EXE << "1.6" << 8;
        QTest::newRow("equal") << QUORVEL_EXE << "1.5.0.0" << 6;
        QTest::newRow("older") << QUORVEL_EXE << "1.4.9" << 6;
        QTest::newRow("malformed") << QUORVEL_EXE << "1.6\r\n" << 6;
        // The own version goes through its shortened text, "2.0", and must still compare as equal.
        QTest::newRow("own 2.0.0.0 reads as 2.0") << VERSION_2000 << "2.0" << 6;
        QTest::newRow("own unreadable") << NO_VERSION << "9.0" << 5;
    }
    void compareWithOwnVersion()
    {
        QFETCH(QString, own);
        QFETCH(QString, announced);
        // The comparison needs neither a program directory nor a close callback, so both are left
        // empty.
        CAutoUpdater updater(QString(), own, {});
        QTEST(updater.CompareWithOwnVersion(announced), "result");
    }

    // The update client is asked with /Code and answers by its exit code: 0 is yes, while 1 and
    // 139 both end the matter. After a yes it is started a second time to install. Without a newer
    // version it is not started at all.
    void checkForUpdate_data()
    {
        QTest::addColumn<QString>("announced");
        QTest::addColumn<int>("clientExit");
        QTest::addColumn<bool>("clientPresent");
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<bool>("updating");
        const QStringList asked{"/Code"};
        const QStringList installing{"/Code", "/TimerIntro /TimerFinal"};
        QTest::newRow("newer, yes") << "1.6" << 0 << true << installing << true;
        QTest::newRow("newer, no") << "1.6" << 1 << true << asked << false;
        QTest::newRow("newer, client crashed") << "1.6" << 139 << true << asked << false;
        QTest::newRow("not newer") << "1.5.0.0" << 0 << true << QStringList{} << false;
        QTest::newRow("line end") << "1.6\n" << 0 << true << QStringList{} << false;
        QTest::newRow("no answer") << "" << 0 << true << QStringList{} << false;
        QTest::newRow("no client") << "1.6" << 0 << false << QStringList{} << false;
    }
    void checkForUpdate()
    {
        QFETCH(QString, announced);
        QFETCH(int, clientExit);
        QFETCH(bool, clientPresent);
        QFETCH(QStringList, runs);
        StandInAuClient client;
        client.ExitWith(clientExit);
        if (!clientPresent) {
            client.Remove();
        }
        int closeRequests = 0;
        CAutoUpdater updater(client.Directory(), QStringLiteral(QUORVEL_EXE),
                             [&] { ++closeRequests; });
        // This returns after the client's answer but does not wait for the installing run.
        QTEST(updater.CheckForUpdate(announced), "updating");
        QFETCH(bool, updating);
        QCOMPARE(closeRequests, updating ? 1 : 0);
        // Only the installing run can still be under way here; without this wait its log line
        // might be missing.
        if (runs.size() > 1) {
            QVERIFY(client.WaitForRuns(static_cast<int>(runs.size())));
        }
        QStringList expected;
        for (const QString& arguments : runs) {
            // Builds the log's own form, so the client's working directory is checked along with
            // its arguments.
            expected << client.Directory() + QLatin1Char('|') + arguments;
        }
        QCOMPARE(client.Runs(), expected);
    }

    // Our own update client: its second run opens the download page.
    void updateClientOpensDownloadPage()
    {
        FakeXdgOpen opener;
        QProcess client;
        client.start(QStringLiteral(AUCLIENT_EXE),
                     {QStringLiteral("/TimerIntro"), QStringLiteral("/TimerFinal")});
        QVERIFY(client.waitForFinished(10000));
        QCOMPARE(client.exitCode(), 0);
        QCOMPARE(opener.Opened(), QStringList{QStringLiteral(DOWNLOAD_URL)});
    }
};

QTEST_GUILESS_MAIN(TestAutoUpdater)
#include "tst_auto_updater.moc"
