#include "platform/instance/instance_checker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// One start of the probe program (instance_probe.cpp), as a separate process.
class Start
{
public:
    Start(const QString& name, const QString& log, int wakeDelayMs = 0,
          const QByteArray& display = qgetenv("DISPLAY"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(display));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(INSTANCE_PROBE), {name, log, QString::number(wakeDelayMs)});
    }
    ~Start()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The first line the probe printed.
    QString Line()
    {
        while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(10000);
        }
        if (m_line.isEmpty()) {
            m_line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        }
        return m_line;
    }
    bool Ended(int ms = 10000) { return m_process.waitForFinished(ms) || !Running(); }
    bool Running() const { return m_process.state() != QProcess::NotRunning; }
    int ExitCode() const { return m_process.exitCode(); }
    void Exit()
    {
        m_process.write("exit\n");
        m_process.waitForFinished(10000);
    }
    void Crash()
    {
        m_process.kill(); // SIGKILL: nothing of the probe gets to clean up
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    QString m_line;
};

QString NewName()
{
    static int n = 0;
    return QStringLiteral("QuorvelTest%1").arg(++n);
}

} // namespace

class TestInstanceChecker : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_log = std::make_unique<QTemporaryDir>(); }

    // A second start wakes the resident instance and returns only after the resident one
    // has handled the request (the capture has opened by then).
    void secondStartWakesTheFirst()
    {
        const QString name = NewName();
        const QString log = m_log->filePath(QStringLiteral("log"));
        Start first(name, log, 400);
        QCOMPARE(first.Line(), QStringLiteral("resident 1"));
        Start second(name, log);
        QVERIFY(second.Ended());
        QCOMPARE(second.ExitCode(), 3);
        QCOMPARE(second.Line(), QStringLiteral("second 1 1"));
        QVERIFY(first.Running());
    }

    void quickSuccessionLeavesOneResident()
    {
        const QString name = NewName();
        const QString log = m_log->filePath(QStringLiteral("log"));
        std::vector<std::unique_ptr<Start>> starts;
        for (int i = 0; i < 6; ++i) {
            starts.push_back(std::make_unique<Start>(name, log));
        }
        int resident = 0;
        int woke = 0;
        for (auto& start : starts) {
            const QString line = start->Line();
            if (line == QLatin1String("resident 1")) {
                ++resident;
            } else if (line == QLatin1String("second 1 1")) {
                QVERIFY(start->Ended());
                ++woke;
            } else {
                QFAIL(qPrintable(QStringLiteral("unexpected: ") + line));
            }
        }
        QCOMPARE(resident, 1);
        QCOMPARE(woke, 5);
    }

    // After the resident instance has ended, normally or by a crash that leaves its socket
    // file behind, the next start becomes resident itself.
    void nextStartAfterTheEnd_data()
    {
        QTest::addColumn<bool>("crash");
        QTest::newRow("exit") << false;
        QTest::newRow("crash") << true;
    }
    void nextStartAfterTheEnd()
    {
        QFETCH(bool, crash);
        const QString name = NewName();
        const QString log = m_log->filePath(QStringLiteral("log"));
        {
            Start first(name, log);
            QCOMPARE(first.Line(), QStringLiteral("resident 1"));
            crash ? first.Crash() : first.Exit();
        }
        const CInstanceChecker probe(name);
        if (crash) {
            QVERIFY(QFile::exists(probe.SocketPath()));
        }
        QVERIFY(!probe.IsRunning());
        Start next(name, log);
        QCOMPARE(next.Line(), QStringLiteral("resident 1"));
        Start after(name, log);
        QCOMPARE(after.Line(), QStringLiteral("second 1 1"));
    }

    // Another display (a second X session of the user) or another name has an instance of
    // its own.
    void keysKeepSessionsApart()
    {
        const QString name = NewName();
        const QString log = m_log->filePath(QStringLiteral("log"));
        Start one(name, log, 0, ":91");
        Start two(name, log, 0, ":92");
        Start other(NewName(), log, 0, ":91");
        QCOMPARE(one.Line(), QStringLiteral("resident 1"));
        QCOMPARE(two.Line(), QStringLiteral("resident 1"));
        QCOMPARE(other.Line(), QStringLiteral("resident 1"));
        QVERIFY(!QFile::exists(log));
    }

    void keyNamesUserAndDisplay()
    {
        qputenv("DISPLAY", "localhost:10.0");
        const QString key = CInstanceChecker::MakeKey(QStringLiteral("OrnatQuorvel"));
        qunsetenv("DISPLAY");
        QVERIFY2(key.startsWith(QStringLiteral("OrnatQuorvel-")), qPrintable(key));
        QVERIFY2(key.endsWith(QStringLiteral("-localhost_10.0")), qPrintable(key));
        QVERIFY(!key.contains(QLatin1Char('/')));
    }

    // In one process: publishing takes the run lock that IsRunning sees, a second guard
    // cannot publish, and the start lock is given up by publishing.
    void publishOnce()
    {
        const QString name = NewName();
        CInstanceChecker first(name);
        CInstanceChecker second(name);
        QVERIFY(!first.IsRunning());
        QVERIFY(first.TakeStartLock());
        QVERIFY(first.PublishMainWindow([] {}));
        QVERIFY(!first.HoldsStartLock());
        QVERIFY(second.IsRunning());
        QVERIFY(second.TakeStartLock()); // free again: would block forever otherwise
        QVERIFY(!second.PublishMainWindow([] {}));
        QVERIFY(second.HoldsStartLock());
    }

    // Without XDG_RUNTIME_DIR the guard uses a directory of its own, private to the user,
    // and refuses one that others can write into.
    void fallbackDirectory()
    {
        QTemporaryDir tmp;
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        const QString dir = CInstanceChecker::RuntimeDirectory();
        const QString again = CInstanceChecker::RuntimeDirectory();
        struct stat info
        {
        };
        const bool statted = ::stat(QFile::encodeName(dir).constData(), &info) == 0;
        ::chmod(QFile::encodeName(dir).constData(), 0777);
        const QString opened = CInstanceChecker::RuntimeDirectory();
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        if (oldTmp.isNull()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", oldTmp);
        }
        QVERIFY2(dir.startsWith(tmp.path() + QStringLiteral("/quorvel-")), qPrintable(dir));
        QCOMPARE(again, dir);
        QVERIFY(statted);
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(opened, QString());
    }

private:
    std::unique_ptr<QTemporaryDir> m_log;
};

QTEST_GUILESS_MAIN(TestInstanceChecker)
#include "tst_instance_checker.moc"
