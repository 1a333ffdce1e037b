// A test program started outside CTest never works in the folders of the user running it.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <algorithm>

namespace {

// HOME has to stay first. The child prints the variables in this order, and the parent checks the
// later folders against the home it has read by then.
const char* const kVariables[] = {"HOME",          "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                  "XDG_DATA_HOME", "XDG_STATE_HOME",  "XDG_RUNTIME_DIR"};

} // namespace

// The main test starts this same program again with an environment it has made up, and judges the
// outcome from what the child prints and from which files are left.
class TestPrivateHome : public QObject
{
    Q_OBJECT

private slots:
    // Run as the child of the tests below: says where it was put, then does what a careless
    // test does to its configuration folder.
    void child()
    {
        // A plain run of the program reaches this slot as well. Without the skip it would delete
        // the folders of that run while the other tests still need them.
        if (!qEnvironmentVariableIsSet("QUORVEL_PRIVATE_HOME_CHILD")) {
            QSKIP("only as the child of the tests below");
        }
        QTextStream out(stdout);
        for (const char* variable : kVariables) {
            out << variable << '=' << qEnvironmentVariable(variable) << '\n';
        }
        out << "runtime-mode="
            << QString::number(QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).permissions(), 16)
            << '\n';
        out.flush();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .removeRecursively();
        QDir(QDir::homePath()).removeRecursively();
    }

    void startedByHandGetsFoldersOfItsOwn_data()
    {
        QTest::addColumn<bool>("claimsPreparedHome");
        QTest::newRow("a user's environment") << false;
        // Naming the home as prepared is not enough: the build's mark must be in it.
        QTest::newRow("a home named as prepared, without the mark") << true;
    }

    void startedByHandGetsFoldersOfItsOwn()
    {
        QFETCH(bool, claimsPreparedHome);
        // The user's folders, each with something in it to lose.
        QTemporaryDir user;
        QVERIFY(user.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The copy of the system environment may carry the name of a prepared home, and the first
        // row needs a child that knows of none.
        environment.remove("QUORVEL_TEST_HOME");
        for (const char* variable : kVariables) {
            const QString folder = user.filePath(variable);
            QVERIFY(QDir().mkpath(folder + "/Ornat Software"));
            QFile kept(folder + "/Ornat Software/Quorvel.ini");
            QVERIFY(kept.open(QIODevice::WriteOnly));
            kept.write("[Server]\nname=mine\n");
            environment.insert(variable, folder);
        }
        if (claimsPreparedHome) {
            environment.insert("QUORVEL_TEST_HOME", user.filePath("HOME"));
        }
        environment.insert("QUORVEL_PRIVATE_HOME_CHILD", "1");

        QProcess child;
        child.setProcessEnvironment(environment);
        // The argument names the one slot to run; without it the child would run this test too and
        // start children of its own.
        child.start(QCoreApplication::applicationFilePath(), {"child"});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

        QString home;
        int reported = 0;
        for (const QString& line : lines) {
            const QString variable = line.section('=', 0, 0);
            // Takes all that follows the first equals sign, so a path with another one in it stays
            // whole: HOME=/a=b gives /a=b.
            const QString value = line.section('=', 1);
            const bool known = std::any_of(std::begin(kVariables), std::end(kVariables),
                                           [&](const char* v) { return variable == v; });
            if (!known && variable != "runtime-mode") {
                continue; // the child's own test log
            }
            ++reported;
            if (variable == "HOME") {
                home = value;
            } else if (variable == "runtime-mode") {
                // Read, write and search for the owner and nothing for group or others, 7700 in
                // hexadecimal. Qt reports the owner's bits a second time as those of the current
                // user, hence both sets.
                QCOMPARE(value, QString::number(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                    QFileDevice::WriteUser | QFileDevice::ExeUser,
                                                16));
                continue;
            }
            QVERIFY2(!value.startsWith(user.path()), qPrintable(line));
            // The test for an empty home is needed because any string starts with an empty one,
            // which would let a missing HOME line pass.
            QVERIFY2(!home.isEmpty() && value.startsWith(home), qPrintable(line));
        }
        // Six variables and the mode make seven lines. The loop judges just the lines that came,
        // so one left out shows up here.
        QCOMPARE(reported, int(std::size(kVariables)) + 1);
        // The child's home is gone with it, and the user's files are all there.
        QVERIFY2(!QFileInfo::exists(home), qPrintable(home));
        for (const char* variable : kVariables) {
            QVERIFY(QFile::exists(user.filePath(variable) + "/Ornat Software/Quorvel.ini"));
        }
    }

    void underCTestTheBuildsHomeStays()
    {
        const QString prepared = qEnvironmentVariable("QUORVEL_TEST_HOME");
        // With the variable unset the name is empty, has no /test-homes/ in it, and the test is
        // skipped.
        if (!QFile::exists(prepared + "/.quorvel-test-home") ||
            !prepared.contains("/test-homes/")) {
            QSKIP("not started by CTest");
        }
        QCOMPARE(QDir::homePath(), prepared);
        QCOMPARE(qEnvironmentVariable("XDG_CONFIG_HOME"), prepared + "/config");
        QCOMPARE(qEnvironmentVariable("XDG_STATE_HOME"), prepared + "/state");
    }
};

QTEST_GUILESS_MAIN(TestPrivateHome)
#include "tst_private_home.moc"
