// The run command's local service (scripts/local-service) with a real quorvel-server on
// free loopback ports: what it writes into the profile is what the program reads, it never
// replaces a setting the user made, and it leaves a profile that names another service alone.

#include "platform/profile/profile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Listening on port 0 lets the system pick a free port. The probe closes on return, so the server
// can bind the number itself. A failed listen gives 0, which init() rejects.
int FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Whether the service answers an HTTP request on its plain port. Not a bare connection to
// the TLS port: the service logs that as a broken handshake, which the tests look for.
bool Answers(int plainPort)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(plainPort));
    if (!socket.waitForConnected(1000)) {
        return false;
    }
    socket.write("HEAD / HTTP/1.0\r\n\r\n");
    while (socket.bytesAvailable() < 5 && socket.waitForReadyRead(2000)) {
    }
    return socket.read(5) == "HTTP/";
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLocalService : public QObject
{
    Q_OBJECT

    struct Run
    {
        // -1 stands for a run that did not exit by itself, so it can't be mistaken for a code the
        // script returned.
        int exitCode = -1;
        QString output;
    };

    // Runs the script in a home of its own: the profile in `config`, the data in `data`.
    Run Script(const QString& command)
    {
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Moves the profile lookup into the test's own home, so the profile of whoever runs the
        // tests is neither read nor changed.
        environment.insert("XDG_CONFIG_HOME", m_config);
        environment.insert("QUORVEL_SERVICE_BINARY", qEnvironmentVariable("QUORVEL_SERVER"));
        environment.insert("QUORVEL_SERVICE_DATA", m_data);
        environment.insert("QUORVEL_SERVICE_HTTP_PORT", QString::number(m_httpPort));
        environment.insert("QUORVEL_SERVICE_HTTPS_PORT", QString::number(m_httpsPort));
        script.setProcessEnvironment(environment);
        // With both channels merged, `output` also holds what the script wrote to standard error,
        // for the failure messages and for the host name check below.
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(qEnvironmentVariable("QUORVEL_LOCAL_SERVICE"), {command});
        // A script still running after a minute is killed. The second wait collects the process,
        // so that its exit status is known when the result is built.
        if (!script.waitForFinished(60000)) {
            script.kill();
            script.waitForFinished(2000);
        }
        return {script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1,
                QString::fromLocal8Bit(script.readAll())};
    }

    QString ProfilePath() const { return m_config + "/Ornat Software/Quorvel.ini"; }

    QTemporaryDir m_home;
    QString m_config;
    QString m_data;
    int m_httpPort = 0;
    int m_httpsPort = 0;

private slots:
    // Runs before each test function, so each starts without a profile or data.
    // removeRecursively() deletes the home directory itself too, which is why it is made again.
    void init()
    {
        QDir(m_home.path()).removeRecursively();
        QDir().mkpath(m_home.path());
        m_config = m_home.path() + "/config";
        // A data directory whose name the profile has to quote.
        m_data = m_home.path() + "/data, \"local\" service";
        m_httpPort = FreePort();
        m_httpsPort = FreePort();
        // The probes run one after the other, so both could be given the same number; the server
        // needs two different ports.
        QVERIFY(m_httpPort > 0 && m_httpsPort > 0 && m_httpPort != m_httpsPort);
    }

    // Runs after each test, failed ones included, so no server outlives its test. The result is
    // ignored because a test may have stopped the service or never started it.
    void cleanup() { Script("stop"); }

    void aFreshProfileIsPointedAtTheLocalService()
    {
        const Run started = Script("start");
        QVERIFY2(started.exitCode == 0, qPrintable(started.output));
        QVERIFY(Answers(m_httpPort));

        // The program reads every value as it was meant, the quoted path included.
        const Profile profile(m_config);
        QCOMPARE(profile.GetProfileString("Server", "name", {}), QStringLiteral("localhost"));
        // Off port 443 the program speaks plain HTTP, so that is the port it is given, and it
        // answers there.
        const int port = profile.GetProfileInt("Server", "port", 0);
        QCOMPARE(port, m_httpPort);
        QVERIFY(Answers(port));
        QCOMPARE(profile.GetProfileString("Server", "update", {}), QStringLiteral("127.0.0.1"));
        const QString cafile = profile.GetProfileString("Server", "cafile", {});
        QCOMPARE(cafile, m_data + "/tls/ca.pem");
        QVERIFY2(ReadAll(cafile).startsWith("-----BEGIN CERTIFICATE-----"), qPrintable(cafile));
        QCOMPARE(QFile::permissions(ProfilePath()) & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());

        // A second start finds it running and changes nothing.
        const QByteArray before = ReadAll(ProfilePath());
        QCOMPARE(Script("start").exitCode, 0);
        QCOMPARE(ReadAll(ProfilePath()), before);

        const Run stopped = Script("stop");
        QCOMPARE(stopped.exitCode, 0);
        QTRY_VERIFY(!Answers(m_httpPort));
        QCOMPARE(Script("status").exitCode, 3);
        // The script's own checks that the service runs were real requests: its log holds
        // no error (a bare probe of the TLS port shows there as a broken handshake).
        const QByteArray log = ReadAll(m_data + "/server.log");
        QVERIFY2(log.contains("listening on https://"), log.constData());
        QVERIFY2(!log.contains("Error"), log.constData());
    }

    // The profile sets a port and a certificate but no server name, so the script still treats it
    // as one to complete.
    void settingsTheUserMadeAreKept()
    {
        Profile profile(m_config);
        QVERIFY(profile.WriteProfileInt("Server", "port", 8443));
        QVERIFY(profile.WriteProfileString("Server", "cafile", "/etc/ssl/mine.pem"));
        // A key in a section unrelated to the service shows that the rest of the profile survives
        // the script's write.
        QVERIFY(profile.WriteProfileInt("Capture", "Type", 2));

        const Run started = Script("start");
        QVERIFY2(started.exitCode == 0, qPrintable(started.output));
        // `profile` was made before the script ran, so these reads have to see what another
        // process wrote to the file.
        QCOMPARE(profile.GetProfileInt("Server", "port", 0), 8443);
        QCOMPARE(profile.GetProfileString("Server", "cafile", {}),
                 QStringLiteral("/etc/ssl/mine.pem"));
        QCOMPARE(profile.GetProfileInt("Capture", "Type", 0), 2);
        // What was absent is filled in.
        QCOMPARE(profile.GetProfileString("Server", "name", {}), QStringLiteral("localhost"));
        QCOMPARE(profile.GetProfileString("Server", "update", {}), QStringLiteral("127.0.0.1"));
    }

    void anotherServiceInTheProfileIsLeftAlone()
    {
        Profile profile(m_config);
        QVERIFY(profile.WriteProfileString("Server", "name", "quorvel.example.org"));
        const QByteArray before = ReadAll(ProfilePath());

        const Run started = Script("start");
        QVERIFY2(started.exitCode == 0, qPrintable(started.output));
        QVERIFY2(started.output.contains("quorvel.example.org"), qPrintable(started.output));
        QVERIFY(!Answers(m_httpPort));
        QVERIFY(!QFile::exists(m_data + "/server.pid"));
        QCOMPARE(ReadAll(ProfilePath()), before);
    }
};

QTEST_GUILESS_MAIN(TestLocalService)
#include "tst_local_service.moc"
