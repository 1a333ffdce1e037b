#include "account_fixture.h"
#include "service/account/remote_login_url.h"
#include "service/account/reset_credentials.h"
#include "service/account/sign_out.h"
#include "service/account/update_location.h"

#include <QTest>
#include <algorithm>

namespace {

const char kRemoteLogin[] = "<remote-login><remote-login-code>c0de</remote-login-code>"
                            "<account><full-domain>ann.localhost</full-domain></account>"
                            "</remote-login>";

QString RemoteLoginAnswer(const QString& domain)
{
    return QStringLiteral("<r><remote-login-code>c0de</remote-login-code><account><full-domain>") +
           domain + QStringLiteral("</full-domain></account></r>");
}

// Two entries, so that a list emptied by the reset can be told from one left alone.
ProjectList SomeProjects()
{
    ProjectList projects;
    for (const char* name : {"Website", "Email"}) {
        projects.push_back(std::make_unique<CProject>());
        projects.back()->SetName(QString::fromLatin1(name));
    }
    return projects;
}

} // namespace

class TestAccountOperations : public QObject
{
    Q_OBJECT

private slots:
    void init() { DropProxyEnvironment(); }

    void remoteLoginAddress_data()
    {
        // The service the program talks to is "localhost".
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("address");
        const QString opened = QStringLiteral("/sessions/new?remote_login_code=c0de");
        QTest::newRow("port 80") << 80 << kRemoteLogin << "https://ann.localhost" + opened;
        QTest::newRow("port 443") << 443 << kRemoteLogin << "https://ann.localhost" + opened;
        QTest::newRow("port 8080") << 8080 << kRemoteLogin << "https://ann.localhost:8080" + opened;
        QTest::newRow("the host itself, any case")
            << 80 << RemoteLoginAnswer(QStringLiteral("LocalHost")) << "https://LocalHost" + opened;
        QTest::newRow("the domain names its port")
            << 8080 << RemoteLoginAnswer(QStringLiteral("localhost:8443"))
            << "https://localhost:8443" + opened;
        // Anything else would hand the code to another site: no address.
        QTest::newRow("empty full-domain")
            << 80
            << "<r><remote-login-code>c0de</remote-login-code><account><full-domain/></account></r>"
            << QString();
        QTest::newRow("elements missing") << 80 << "<r/>" << QString();
        QTest::newRow("not XML") << 80 << "c0de" << QString();
        for (const char* domain :
             {"ann.quorvel.example", "evillocalhost", "localhost.evil.example",
              "evil.example/x.localhost", "evil.example?.localhost", "user@ann.localhost",
              "evil.example#.localhost", "ann.localhost:80:81", "ann.localhost:x", "ann..localhost",
              ".localhost", "ann.localhost/", "[::1]"}) {
            QTest::newRow(domain) << 80 << RemoteLoginAnswer(QString::fromLatin1(domain))
                                  << QString();
        }
    }

    void remoteLoginAddress()
    {
        QFETCH(int, port);
        QFETCH(QString, answer);
        // Only the 443 row speaks TLS.
        TestHttpServer server(port == 443);
        server.RequireAuth(TestHttpServer::Scheme::Digest, "ann", "secret");
        // This one answers the probe; the document with the code must come second.
        server.Enqueue(AnswerWith(200));
        server.Enqueue(AnswerWith(200, answer.toStdString()));
        ServiceFixture f;
        f.SignedIn();
        ServiceContext context = f.Context(server);
        // The mapping has to be in the context before the client is built from it. The profile can
        // then name the fixed port while the connection ends at the test server.
        MapLocalhostPort(context, port, server);
        f.Configure(QStringLiteral("localhost"), port);
        TrustServer(f, server);

        CInetComm comm(context);
        QTEST(GetRemoteLoginUrl(&comm), "address");
        // The code was asked for all the same: the answer decides.
        const auto requests = server.Requests();
        QVERIFY(requests.back().authorised);
        QCOMPARE(requests.back().method, std::string("GET"));
        QCOMPARE(requests.back().target, std::string("/personal/remote_login_code.xml"));
        QCOMPARE(requests.back().tls, port == 443);
        QVERIFY(comm.Connection()); // kept for the next request
    }

    void remoteLoginFailuresGiveNoAddress_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::newRow("answered 404") << true << 404;
        // The server asks for no sign-in here and would deliver a good document, so the empty
        // result can only come from the client having no user.
        QTest::newRow("sign-in cancelled") << false << 200;
    }

    void remoteLoginFailuresGiveNoAddress()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        TestHttpServer server;
        server.Enqueue(AnswerWith(200));
        server.Enqueue(AnswerWith(status, kRemoteLogin));
        ServiceFixture f;
        f.Configure(QStringLiteral("127.0.0.1"), server.Port());
        if (signedIn) {
            f.SignedIn();
        }
        CInetComm comm(f.Context(server));
        QCOMPARE(GetRemoteLoginUrl(&comm), QString());
    }

    void signOutDeletesTheSessionAndIgnoresTheAnswer()
    {
        TestHttpServer server;
        server.RequireAuth(TestHttpServer::Scheme::Digest, "ann", "secret");
        server.Enqueue(AnswerWith(200));
        // The error answer is for the DELETE. Signing out must neither show a message nor give up
        // the connection because of it.
        server.Enqueue(AnswerWith(500, "<error>gone</error>"));
        ServiceFixture f;
        f.UseServer(server);
        CInetComm comm(f.Context(server));
        SignOut(&comm);
        const auto requests = server.Requests();
        QCOMPARE(requests.back().method, std::string("DELETE"));
        QCOMPARE(requests.back().target, std::string("/logout"));
        QVERIFY(requests.back().authorised);
        QVERIFY(f.messages.shown.isEmpty());
        QVERIFY(comm.Connection());
    }

    void resetWithStoredUser_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("service signs out") << true;
        QTest::newRow("service unreachable") << false;
    }

    // Resets a client that has a stored user, with the service there or gone. Local state must end
    // up the same in both rows: emptied credentials, no projects and a new client. Only the
    // request to sign out depends on the service.
    void resetWithStoredUser()
    {
        QFETCH(bool, reachable);
        auto server = std::make_unique<TestHttpServer>();
        server->RequireAuth(TestHttpServer::Scheme::Digest, "ann", "secret");
        ServiceFixture f;
        f.UseServer(*server);
        const ServiceContext context = f.Context(*server);
        auto comm = std::make_unique<CInetComm>(context);
        QString answer;
        // Opens and authenticates the connection first, so that the count taken next leaves room
        // for exactly one more request, the sign-out.
        QCOMPARE(comm->XmlRequest(HttpVerb::Get, QStringLiteral("x"), QString(), answer), 0);
        const std::size_t before = server->Requests().size();
        if (!reachable) {
            // The client lets go of its connection before the server goes away, so the reset has
            // to try to connect anew and fail.
            comm->CloseConnection();
            server.reset();
        }
        ProjectList projects = SomeProjects();

        // Takes the owning pointer by reference because it puts a new client in place of the old
        // one. A pointer to the old client must not be used afterwards.
        ResetCredentials(comm, projects);

        if (reachable) {
            const auto requests = server->Requests();
            QCOMPARE(requests.size(), before + 1); // on the open connection, no new probe
            QCOMPARE(requests.back().method, std::string("DELETE"));
            QCOMPARE(requests.back().target, std::string("/logout"));
            QVERIFY(requests.back().authorised);
        }
        QByteArray stored;
        // The values are still present but have length 0: the reset overwrites them and does not
        // delete them.
        QVERIFY(f.profile.GetProfileBinary("Capture", "User", stored));
        QCOMPARE(stored.size(), 0);
        QVERIFY(f.profile.GetProfileBinary("Capture", "Pwd", stored));
        QCOMPARE(stored.size(), 0);
        QVERIFY(projects.empty());
        // Checked before the next request, which does ask; the reset itself must not prompt even
        // when the service cannot be reached.
        QVERIFY(f.signIn.shown.isEmpty());

        // A fresh client with the same collaborators: nothing open, and the next request
        // asks for a sign-in with empty fields.
        QVERIFY(comm);
        QVERIFY(!comm->Connection());
        QCOMPARE(comm->Context().profile, &f.profile);
        // 3 is the result when no sign-in is given. The unreachable row expects it too, so the
        // missing user has to be noticed whether or not a server is there.
        QCOMPARE(comm->XmlRequest(HttpVerb::Get, QStringLiteral("x"), QString(), answer), 3);
        QCOMPARE(f.signIn.shown.size(), 1);
        QCOMPARE(f.signIn.shown[0].user, QString());
    }

    void resetWithoutStoredUserDoesNothing_data()
    {
        QTest::addColumn<bool>("emptyValue");
        QTest::newRow("no value") << false;
        QTest::newRow("empty value") << true;
    }

    // A missing user and an empty one both count as nobody signed in, and the reset must then
    // leave everything as it was: client, connection, projects and the stored password.
    void resetWithoutStoredUserDoesNothing()
    {
        QFETCH(bool, emptyValue);
        TestHttpServer server;
        ServiceFixture f;
        f.UseServer(server);
        // The plain pointer remembers which client it was, so that the later comparison can show
        // that the owner still holds the same object.
        CInetComm* const comm = new CInetComm(f.Context(server));
        QString answer;
        QCOMPARE(comm->XmlRequest(HttpVerb::Get, QStringLiteral("x"), QString(), answer), 0);
        const std::size_t before = server.Requests().size();
        // A recognisable value, so that a password overwritten with an empty one would be noticed.
        f.profile.WriteProfileBinary("Capture", "Pwd", "kept");
        settings::WriteString(f.profile, settings::kUser, QString()); // deletes it
        if (emptyValue) {
            f.profile.WriteProfileBinary("Capture", "User", QByteArray());
        }
        std::unique_ptr<CInetComm> owner(comm);
        ProjectList projects = SomeProjects();

        ResetCredentials(owner, projects);

        QCOMPARE(owner.get(), comm);
        QVERIFY(comm->Connection());
        QCOMPARE(server.Requests().size(), before);
        QCOMPARE(projects.size(), size_t(2));
        QByteArray stored;
        // The call reports whether the value exists. It must match the row, so the reset may
        // neither create the missing value nor remove the empty one.
        QCOMPARE(f.profile.GetProfileBinary("Capture", "User", stored), emptyValue);
        QVERIFY(f.profile.GetProfileBinary("Capture", "Pwd", stored));
        QCOMPARE(stored, QByteArray("kept"));
    }

    void updateLocation_data()
    {
        // 10 characters repeated 250 times make 2500 bytes, well past the 1999 that are kept.
        const QByteArray longDocument = QByteArray("0123456789").repeated(250);
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("text");
        // The closing line break belongs to the result; nothing is trimmed.
        QTest::newRow("version text") << 200 << QByteArray("2.1.0.7\n") << QString()
                                      << "/personal/update.txt" << QByteArray("2.1.0.7\n");
        QTest::newRow("longer than 1999 bytes")
            << 200 << longDocument << QString() << "/personal/update.txt"
            << longDocument.left(1999);
        // The longest text that comes through whole, the counterpart to the cut one above.
        QTest::newRow("exactly 1999 bytes") << 200 << longDocument.left(1999) << QString()
                                            << "/personal/update.txt" << longDocument.left(1999);
        // The length is given because the constructor would otherwise stop at the NUL: 3
        // characters, the NUL and 4 more make 8.
        QTest::newRow("NUL ends the text") << 200 << QByteArray("1.6\0junk", 8) << QString()
                                           << "/personal/update.txt" << QByteArray("1.6");
        QTest::newRow("own path") << 200 << QByteArray("3.0") << "/beta/where.txt"
                                  << "/beta/where.txt" << QByteArray("3.0");
        // The body holds a plausible version, so the empty result must come from the status.
        QTest::newRow("not found")
            << 404 << QByteArray("3.0") << QString() << "/personal/update.txt" << QByteArray();
    }

    void updateLocation()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, document);
        QFETCH(QString, setting);
        TestHttpServer server;
        ServiceFixture f;
        // The service is on the same host name, with a connection open that must not be
        // taken for the update host's.
        f.Configure(QStringLiteral("localhost"), 80);
        f.SignedIn();
        ServiceContext context = f.Context(server);
        MapLocalhostPort(context, 80, server);
        settings::WriteString(f.profile, settings::kUpdateHost, QStringLiteral("localhost"));
        settings::WriteString(f.profile, settings::kUpdateLocation, setting);
        CInetComm comm(context);
        QString answer;
        // Puts two requests on record, the probe and the request for x, which is why the update
        // lookup's own are found at indexes 2 and 3 below.
        QCOMPARE(comm.XmlRequest(HttpVerb::Get, QStringLiteral("x"), QString(), answer), 0);
        // Queued only now, because the request above would have used these answers up.
        server.Enqueue(AnswerWith(200));
        server.Enqueue(AnswerWith(status, document.toStdString()));

        QFETCH(QByteArray, text);
        QCOMPARE(GetUpdateLocation(&comm).toUtf8(), text);
        // Not even the service's connection, open before the call, remains. The next request has
        // to open one again.
        QVERIFY(!comm.Connection());

        const auto requests = server.Requests();
        QCOMPARE(requests.size(), size_t(4));
        const auto& probe = requests[2];
        const auto& fetch = requests[3];
        // A different connection proves that the open one was not reused, although host name and
        // port are the same.
        QVERIFY(probe.connection != requests[1].connection);
        QCOMPARE(probe.target, std::string("/summary/active_projects.xml"));
        QCOMPARE(fetch.method, std::string("GET"));
        QTEST(QString::fromStdString(fetch.target), "target");
        QVERIFY(!fetch.HasHeader("Content-Type"));
        for (const auto* r : {&probe, &fetch}) {
            QCOMPARE(r->Header("Host"), std::string("localhost")); // port 80
            // The profile holds a sign-in for the service, and it must not be sent to the update
            // host.
            QVERIFY(!r->HasHeader("Authorization"));
        }
    }

    // The second column says whether the request for the document itself reached the server. After
    // a failed probe it must not be sent at all.
    void updateLocationFailuresGiveNothing_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("probe refused") << "401" << false;
        QTest::newRow("probe answered 500") << "500" << false;
        QTest::newRow("document not sent") << "drop" << true;
        QTest::newRow("host unreachable") << "down" << false;
    }

    void updateLocationFailuresGiveNothing()
    {
        QFETCH(QString, failure);
        auto server = std::make_unique<TestHttpServer>();
        ServiceFixture f;
        // The context and the mapping both need the server's port, so they are made before the
        // unreachable row destroys the server.
        ServiceContext context = f.Context(*server);
        MapLocalhostPort(context, 80, *server);
        settings::WriteString(f.profile, settings::kUpdateHost, QStringLiteral("localhost"));
        if (failure == "401") {
            server->RequireAuth(TestHttpServer::Scheme::Basic, "ann", "secret");
        } else if (failure == "500") {
            server->Enqueue(AnswerWith(500));
        } else if (failure == "drop") {
            // Lets the probe succeed, so that the failure falls on the document. The default
            // answer set below serves whatever is asked after this one.
            server->Enqueue(AnswerWith(200));
            TestHttpServer::Answer dropped; // every time: the client retries once
            dropped.dropAfter = 10;
            server->SetDefault(dropped);
        } else {
            server.reset();
        }
        CInetComm comm(context);
        QCOMPARE(GetUpdateLocation(&comm), QString());
        QVERIFY(!comm.Connection());
        if (server) {
            const auto requests = server->Requests();
            // Looks for the target instead of counting requests, since a retry changes the count.
            const bool fetched = std::any_of(requests.begin(), requests.end(), [](const auto& r) {
                return r.target == "/personal/update.txt";
            });
            QTEST(fetched, "fetched");
        }
        // Only the probe answered with 500 produces a message. The refused, dropped and
        // unreachable cases end silently.
        QCOMPARE(f.messages.shown.size(), failure == "500" ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestAccountOperations)
#include "tst_account_operations.moc"
