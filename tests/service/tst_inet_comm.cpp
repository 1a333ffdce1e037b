/*
 * Runs CInetComm against HTTP servers on loopback and checks its result codes, the requests that
 * arrive and the settings it leaves behind. A case prepares a ServiceFixture, whose profile holds
 * host, port and credentials and whose dialogs are scripted and recorded, takes a ServiceContext
 * from it and builds the client on that. Connect gives 0 when the service accepts, 1 when it
 * cannot be reached, 2 after three refused passes and 3 when the user gives up; XmlRequest
 * connects by itself if needed and adds 2 for transport failures and 4 for other statuses. Queued
 * answers are used in order before the default one, so the sign-in probe has to be counted in.
 */
#include "service_fixture.h"

#include <QElapsedTimer>
#include <QTest>

using Answer = TestHttpServer::Answer;

namespace {

// Leaves the other fields at their defaults, so a caller can still add headers before the answer
// is queued.
Answer Status(int status)
{
    Answer a;
    a.status = status;
    return a;
}

// Points the system's proxy setting at `proxy` (init clears it again for the next case).
void UseSystemProxy(const TestHttpServer& proxy)
{
    qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(proxy.Port()));
}

} // namespace

// Each test builds its own servers and fixture. What can leak from one to the next is the process
// environment, which init resets.
class TestInetComm : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The system's proxy settings would route the loopback requests elsewhere.
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            qunsetenv(name);
        }
    }

    void withoutNetworkOnlyALoopbackHostIsTried()
    {
        TestHttpServer server;
        ServiceFixture f;
        ServiceContext context = f.Context(server);
        // Replaces the network check of this context, so the outcome does not depend on the
        // machine that runs the test.
        context.hasNetwork = [] { return false; };
        f.SignedIn();
        f.Configure(QStringLiteral("www.quorvel.example"), 80);
        {
            CInetComm comm(context);
            // A remote name is given up with 1 before a connection or a dialog is attempted.
            QCOMPARE(comm.Connect(), 1);
        }
        QCOMPARE(f.signIn.shown.size(), 0);
        QCOMPARE(server.ConnectionCount(), 0);

        // The context was made before this call, and the client built on it below still sees the
        // new host and port: they are read from the profile.
        f.Configure(QStringLiteral("127.0.0.1"), server.Port());
        CInetComm comm(context);
        QCOMPARE(comm.Connect(), 0);
    }

    // SignedIn is not called, so the profile holds no user, and without a scripted reply the
    // dialog counts as cancelled. The connection count of 0 shows that the prompt comes before the
    // first probe.
    void noStoredUserPromptsFirstAndCancelGivesThree()
    {
        TestHttpServer server;
        ServiceFixture f;
        f.Configure(QStringLiteral("127.0.0.1"), server.Port());
        CInetComm comm(f.Context(server));
        QCOMPARE(comm.Connect(), 3);
        QCOMPARE(f.signIn.shown.size(), 1);
        QCOMPARE(f.signIn.shown[0].user, QString());
        QCOMPARE(f.signIn.shown[0].password, QString());
        QCOMPARE(server.ConnectionCount(), 0);
    }

    void confirmedSignInIsProbedWithTheNewValues()
    {
        TestHttpServer server;
        server.RequireAuth(TestHttpServer::Scheme::Digest, "ann", "secret");
        ServiceFixture f;
        f.Configure(QStringLiteral("127.0.0.1"), server.Port());
        f.signIn.replies = {{true, QStringLiteral("ann"), QStringLiteral("secret")}};
        CInetComm comm(f.Context(server));
        QCOMPARE(comm.Connect(), 0);
        const auto requests = server.Requests();
        // The last request is the one to look at: with Digest the client first needs the server's
        // challenge before it can send a matching response.
        QVERIFY(requests.back().authorised);
        QCOMPARE(requests.back().target, std::string("/summary/active_projects.xml"));
        // Digest: the password itself never crossed the wire.
        for (const auto& r : requests) {
            QVERIFY(r.head.find("secret") == std::string::npos);
        }
    }

    void threeRefusedPassesEndWithTwo_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<bool>("ownHost");
        QTest::addColumn<int>("probes");
        // Without a host of the user's own: the default host once, then both built-in hosts
        // in each pass. With one: that host once and in each pass.
        QTest::newRow("basic, built-in hosts") << int(TestHttpServer::Scheme::Basic) << false << 7;
        QTest::newRow("digest, built-in hosts")
            << int(TestHttpServer::Scheme::Digest) << false << 7;
        // The first probe plus one per pass gives 1 + 3 × 1 = 4. With the two built-in hosts it is
        // 1 + 3 × 2 = 7.
        QTest::newRow("digest, own host") << int(TestHttpServer::Scheme::Digest) << true << 4;
    }

    void threeRefusedPassesEndWithTwo()
    {
        QFETCH(int, scheme);
        QFETCH(bool, ownHost);
        QFETCH(int, probes);
        TestHttpServer server;
        server.RequireAuth(TestHttpServer::Scheme(scheme), "ann", "right");
        ServiceFixture f;
        if (ownHost) {
            f.Configure(QStringLiteral("127.0.0.1"), server.Port());
        } else {
            // The default host is entry 0 (127.0.0.1 here) on the configured port.
            settings::WriteInt(f.profile, settings::kServerPort, server.Port());
        }
        // The stored password is "wrong" and the replies are "wrong0", "wrong1" and "wrong2", so
        // each try can be told apart by its password.
        f.SignedIn(QStringLiteral("ann"), QStringLiteral("wrong"));
        for (int i = 0; i < 3; ++i) {
            f.signIn.replies.append(
                {true, QStringLiteral("ann"), QStringLiteral("wrong%1").arg(i)});
        }
        CInetComm comm(f.Context(server));
        QCOMPARE(comm.Connect(), 2);
        // Every refused probe closes its connection: one connection per probe.
        QCOMPARE(server.ConnectionCount(), probes);
        QCOMPARE(f.signIn.shown.size(), 3);
        QCOMPARE(f.signIn.shown[0].password, QStringLiteral("wrong"));
        // A dialog is filled with the password refused last: the first shows the stored "wrong",
        // the second "wrong0", the third "wrong1". "wrong2" is probed in the last pass, after
        // which no further dialog follows.
        QCOMPARE(f.signIn.shown[2].password, QStringLiteral("wrong1"));
        for (const auto& r : server.Requests()) {
            QVERIFY(!r.authorised);
        }
        // Each probe sent the stored credentials at least once; none sent more than 3 times
        // in its own right (the client answers a challenge within one send).
        for (const int n : server.RequestsPerConnection()) {
            // The upper bound of 6 is 3 sends of two requests each, the second answering the
            // challenge to the first.
            QVERIFY2(n >= 2 && n <= 6, qPrintable(QString::number(n)));
        }
        // A refusal leads straight to the sign-in dialog; the message with the status code belongs
        // to statuses such as 404 and 500.
        QVERIFY(f.messages.shown.isEmpty());
        QVERIFY(!comm.Connection());
    }

    void correctedPasswordReachesTheUsersOwnHostOnly_data()
    {
        QTest::addColumn<bool>("corrected");
        QTest::newRow("corrected at once") << true;
        QTest::newRow("wrong three times") << false;
    }

    void correctedPasswordReachesTheUsersOwnHostOnly()
    {
        // The real host table, its two hosts caught by a service that accepts anyone: the
        // passes must not send the typed password there, nor let it replace the setting.
        QFETCH(bool, corrected);
        TestHttpServer local;
        local.RequireAuth(TestHttpServer::Scheme::Digest, "ann", "right");
        // Without RequireAuth this server accepts whatever reaches it, so a pass that strayed here
        // would succeed and show up in the result, the count and the settings.
        TestHttpServer builtIn;
        ServiceFixture f;
        f.Configure(QStringLiteral("localhost"), local.Port());
        f.SignedIn(QStringLiteral("ann"), QStringLiteral("mistyped"));
        const QString typed = corrected ? QStringLiteral("right") : QStringLiteral("wrong");
        // Three replies are queued in both rows; the corrected row uses up just the first.
        for (int i = 0; i < 3; ++i) {
            f.signIn.replies.append({true, QStringLiteral("ann"), typed});
        }
        ServiceContext context = f.Context(local);
        context.hosts = BuiltInHosts();
        for (const ServiceHost& entry : context.hosts) {
            // The entry reads host:port:target host:target port. Connections meant for port 80 of
            // a built-in host thus end up at the local server, and no real service is contacted.
            context.connectTo.push_back(entry.host.toStdString() +
                                        ":80:127.0.0.1:" + std::to_string(builtIn.Port()));
        }
        CInetComm comm(context);
        QCOMPARE(comm.Connect(), corrected ? 0 : 2);
        QCOMPARE(f.signIn.shown.size(), corrected ? 1 : 3);
        // One probe with the stored "mistyped" password, then one per pass: 1 + 1 = 2 when the
        // first reply is right, 1 + 3 = 4 when the three are wrong.
        QCOMPARE(local.ConnectionCount(), corrected ? 2 : 4);
        QCOMPARE(builtIn.ConnectionCount(), 0);
        QCOMPARE(settings::ReadString(f.profile, settings::kServerName),
                 QStringLiteral("localhost"));
        QCOMPARE(settings::ReadInt(f.profile, settings::kServerPort), local.Port());
        if (corrected) {
            QVERIFY(local.Requests().back().authorised);
        }
    }

    // 302 and 403 count as accepted just like 200. The 3 for 404 comes from the cancelled sign-in
    // dialog that follows the message.
    void acceptedStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("result");
        QTest::newRow("200") << 200 << 0;
        QTest::newRow("302") << 302 << 0;
        QTest::newRow("403") << 403 << 0;
        QTest::newRow("404") << 404 << 3;
    }

    void acceptedStatuses()
    {
        QFETCH(int, status);
        QFETCH(int, result);
        TestHttpServer server;
        Answer a = Status(status);
        a.headers.emplace_back("Location", "http://user:pw@elsewhere.example/");
        // Set as the default and not queued, so that a repeated request would get the same status
        // and be visible in the counts below.
        server.SetDefault(a);
        ServiceFixture f;
        f.UseServer(server);
        CInetComm comm(f.Context(server));
        // QTEST compares with the "result" column of the current row; the value is also fetched
        // above because the checks below branch on it.
        QTEST(comm.Connect(), "result");
        // Redirects are not followed: one request on one connection.
        QCOMPARE(server.ConnectionCount(), 1);
        QCOMPARE(server.Requests().size(), size_t(1));
        if (result == 0) {
            QVERIFY(f.messages.shown.isEmpty());
            QVERIFY(f.signIn.shown.isEmpty());
            QVERIFY(comm.Connection());
        } else {
            // Not an acceptance: the code is shown, then the sign-in dialog (cancelled here).
            QCOMPARE(f.messages.shown.size(), 1);
            QCOMPARE(f.messages.shown[0].text, QStringLiteral("Error Code is 404"));
            QCOMPARE(f.signIn.shown.size(), 1);
            QVERIFY(!comm.Connection());
        }
    }

    void basicChallengeOnPlainHttpCountsAsRefused()
    {
        // The right password, but asked for in the clear: it is never sent, and the user
        // gets the sign-in dialog as after a refusal.
        TestHttpServer server;
        server.RequireAuth(TestHttpServer::Scheme::Basic, "ann", "secret");
        ServiceFixture f;
        // Besides host and port this leaves "ann" and "secret" stored, the credentials that the
        // server asks for. The refusal is thus due to the scheme and not to a wrong password.
        f.UseServer(server);
        CInetComm comm(f.Context(server));
        // The 3 stems from the dialog, which has no scripted reply and so is cancelled.
        QCOMPARE(comm.Connect(), 3);
        QCOMPARE(f.signIn.shown.size(), 1);
        QCOMPARE(f.signIn.shown[0].password, QStringLiteral("secret"));
        for (const auto& r : server.Requests()) {
            QVERIFY(!r.HasHeader("Authorization"));
        }
    }

    // A repeated POST could create the item twice. That is why a lost answer must be reported as a
    // failure and not be tried again.
    void itemPostReachesTheServiceOnceWhenTheConnectionDies()
    {
        TestHttpServer server;
        ServiceFixture f;
        f.UseServer(server);
        CInetComm comm(f.Context(server));
        // The POST has to travel on a connection that was used before, since that is where a
        // client is inclined to send again by itself.
        QCOMPARE(comm.Connect(), 0); // the probe keeps its connection alive
        Answer silent;
        silent.dropAfter = 0; // takes the item, closes without answering
        server.Enqueue(silent);
        // A marker text: finding it again afterwards shows that a failed request does not touch
        // the caller's string.
        QString answer = QStringLiteral("unchanged");
        QCOMPARE(comm.XmlRequest(HttpVerb::Post, QStringLiteral("items/create"),
                                 QStringLiteral("<item/>"), answer),
                 2);
        QCOMPARE(answer, QStringLiteral("unchanged"));
        const auto requests = server.Requests();
        // Counts by target, because the probe is among the recorded requests too.
        QCOMPARE(std::count_if(requests.begin(), requests.end(),
                               [](const auto& r) { return r.target == "/items/create"; }),
                 1);
    }

    // The message comes on top of the dialog, which still offers the stored user for correction.
    // Cancelling it turns the outcome into 3.
    void unexpectedStatusShowsItsCodeThenPrompts()
    {
        TestHttpServer server;
        server.SetDefault(Status(500));
        ServiceFixture f;
        f.UseServer(server);
        CInetComm comm(f.Context(server));
        QCOMPARE(comm.Connect(), 3);
        QCOMPARE(f.messages.shown.size(), 1);
        QCOMPARE(f.messages.shown[0].text, QStringLiteral("Error Code is 500"));
        QCOMPARE(f.messages.shown[0].title, QStringLiteral("Quorvel"));
        QCOMPARE(f.signIn.shown.size(), 1);
        QCOMPARE(f.signIn.shown[0].user, QStringLiteral("ann"));
    }

    void successfulPassRemembersTheHost()
    {
        // No host of the user's own: the default host refuses on the configured port, and a
        // pass goes through the built-in hosts.
        TestHttpServer refusing;
        // The fixture signs in with other credentials than these, so this server refuses in both
        // halves of the test.
        refusing.RequireAuth(TestHttpServer::Scheme::Basic, "nobody", "x");
        TestHttpServer accepting;
        ServiceFixture f;
        f.SignedIn();
        // One reply for each of the two Connect calls: both are refused at first and then succeed
        // within a single pass.
        f.signIn.replies = {{true, QStringLiteral("ann"), QStringLiteral("secret")},
                            {true, QStringLiteral("ann"), QStringLiteral("secret")}};
        ServiceContext context = f.Context(refusing);
        // Both names lead to this machine but differ as text, so the stored name reveals which
        // entry was accepted.
        context.hosts = {{QStringLiteral("127.0.0.1"), refusing.Port()},
                         {QStringLiteral("localhost"), accepting.Port()}};
        settings::WriteInt(f.profile, settings::kServerPort, refusing.Port());
        {
            CInetComm comm(context);
            QCOMPARE(comm.Connect(), 0); // entry 1 accepted
        }
        // An accepted entry other than the first is written to the profile with its name and port,
        // so that the next Connect starts there.
        QCOMPARE(settings::ReadString(f.profile, settings::kServerName),
                 QStringLiteral("localhost"));
        QCOMPARE(settings::ReadInt(f.profile, settings::kServerPort), accepting.Port());

        // Entry 0 accepted: both values are deleted again.
        context.hosts = {{QStringLiteral("127.0.0.1"), accepting.Port()},
                         {QStringLiteral("localhost"), refusing.Port()}};
        // Undoes what the first half stored. The port has to point at the refusing server again,
        // or the first probe would succeed and no pass would run.
        settings::WriteString(f.profile, settings::kServerName, QString());
        settings::WriteInt(f.profile, settings::kServerPort, refusing.Port());
        {
            CInetComm comm(context);
            QCOMPARE(comm.Connect(), 0);
        }
        // Deleted values read back as their defaults: the default name here and port 80 below.
        QCOMPARE(settings::ReadString(f.profile, settings::kServerName),
                 QString::fromUtf8(settings::kServerName.stringDefault));
        QCOMPARE(settings::ReadInt(f.profile, settings::kServerPort), 80);
    }

    void openConnectionIsReusedWithoutTraffic()
    {
        TestHttpServer server;
        ServiceFixture f;
        f.UseServer(server);
        CInetComm comm(f.Context(server));
        QCOMPARE(comm.Connect(), 0);
        const auto before = server.Requests().size();
        // The changed credentials would be refused or accepted only by a new probe. The unchanged
        // request count shows that Connect returns 0 for an open connection without looking at
        // them.
        f.SignedIn(QStringLiteral("other"), QStringLiteral("changed"));
        QCOMPARE(comm.Connect(), 0);
        QCOMPARE(server.Requests().size(), before);
    }

    void unreachableConfiguredHostGivesOne()
    {
        int closedPort = 0;
        {
            // The server is bound just long enough to learn a free port and is gone at the end of
            // the block, so that nothing should be listening there afterwards.
            TestHttpServer gone;
            closedPort = gone.Port();
        }
        TestHttpServer server;
        ServiceFixture f;
        f.Configure(QStringLiteral("127.0.0.1"), closedPort);
        f.SignedIn();
        CInetComm comm(f.Context(server));
        QCOMPARE(comm.Connect(), 1);
        // New credentials cannot help against a host that does not respond, so no dialog appears,
        // in contrast to a refusal.
        QCOMPARE(f.signIn.shown.size(), 0);
    }

    // A service that trickles its answers (100 bytes/s) holds neither the sign-in probe nor
    // a request of the project list past the total limit (1 s here, 60 s by default).
    void tricklingServiceIsBoundedInTime_data()
    {
        QTest::addColumn<bool>("probe");
        QTest::newRow("the sign-in probe") << true;
        QTest::newRow("the project list") << false;
    }

    void tricklingServiceIsBoundedInTime()
    {
        QFETCH(bool, probe);
        TestHttpServer server;
        TestHttpServer::Answer slow;
        // At 100 bytes per second, 50000 bytes take 500 seconds, far longer than the limits set
        // below.
        slow.body = std::string(50000, 'p');
        slow.trickleBytesPerSecond = 100;
        if (!probe) {
            // XmlRequest connects first, so in the project list row this quick answer feeds the
            // probe and the slow default meets the request itself. In the probe row nothing is
            // queued, and the probe gets the slow answer.
            server.Enqueue(TestHttpServer::Answer{});
        }
        server.SetDefault(slow);
        ServiceFixture f;
        f.UseServer(server);
        ServiceContext context = f.Context(server);
        context.limits.totalSeconds = 1;
        // Set far above the total limit, so that the low-speed rule cannot be what ends the
        // transfer.
        context.limits.lowSpeedSeconds = 30;
        CInetComm comm(context);
        QElapsedTimer clock;
        clock.start();
        QString answer;
        const int result = comm.XmlRequest(
            HttpVerb::Get, QStringLiteral("summary/active_projects.xml"), {}, answer);
        // A probe that fails in transport means "cannot be reached"; a request, "not sent".
        QCOMPARE(result, probe ? 1 : 2);
        // 8 seconds leave room for a slow machine, yet stay well below both the 30 seconds of the
        // low-speed limit and the 500 seconds of the full answer.
        QVERIFY2(clock.elapsed() < 8000, QByteArray::number(clock.elapsed()));
        QCOMPARE(f.signIn.shown.size(), 0);
    }

    void nonPositivePortProbesTheDefaultPortButNeverCounts_data()
    {
        QTest::addColumn<int>("port");
        QTest::newRow("0") << 0;
        QTest::newRow("-1") << -1;
    }

    void nonPositivePortProbesTheDefaultPortButNeverCounts()
    {
        QFETCH(int, port);
        TestHttpServer server;
        ServiceFixture f;
        f.SignedIn();
        // With a port that is not positive the name does not count as a host of the user's own, so
        // the pass goes through the host table instead.
        f.Configure(QStringLiteral("localhost"), port);
        f.signIn.replies = {{true, QStringLiteral("ann"), QStringLiteral("secret")}};
        ServiceContext context = f.Context(server);
        // Port 80, the default of plain HTTP, reaches the test server.
        context.connectTo = {"localhost:80:127.0.0.1:" + std::to_string(server.Port())};
        CInetComm comm(context);
        // The probe is answered, yet the sign-in pass follows; its success on entry 0
        // deletes the broken values.
        QCOMPARE(comm.Connect(), 0);
        QCOMPARE(f.signIn.shown.size(), 1);
        // One connection for the first probe on port 80 and one for the pass on entry 0.
        QCOMPARE(server.ConnectionCount(), 2);
        QCOMPARE(settings::ReadString(f.profile, settings::kServerName),
                 QString::fromUtf8(settings::kServerName.stringDefault));
        QCOMPARE(settings::ReadInt(f.profile, settings::kServerPort), 80);
    }

    void tlsOnlyOnPort443()
    {
        TestHttpServer tls(true);
        // Needed for the 1 expected below: if nothing were listening, that check would pass for
        // the wrong reason.
        QVERIFY(tls.IsListening());
        TestHttpServer plain;
        ServiceFixture f;
        f.SignedIn();
        ServiceContext context = f.Context(tls);
        // TLS depends on the configured port being 443, while the test server listens on a port of
        // its own; this entry joins the two.
        context.connectTo = {"localhost:443:127.0.0.1:" + std::to_string(tls.Port())};
        f.Configure(QStringLiteral("localhost"), 443);

        // Without the test CA the certificate is not trusted: a transport failure.
        {
            CInetComm comm(context);
            QCOMPARE(comm.Connect(), 1);
        }
        // The same context is used again. The new client picks up the CA file from the profile,
        // and this setting alone turns the failure into a success.
        settings::WriteString(f.profile, settings::kServerCaFile, tls.CaFile());
        {
            CInetComm comm(context);
            QCOMPARE(comm.Connect(), 0);
            QString answer;
            QCOMPARE(comm.XmlRequest(HttpVerb::Get, QStringLiteral("x"), QString(), answer), 0);
        }
        // Without this check the loop would also pass if no request had been recorded.
        QVERIFY(!tls.Requests().empty());
        for (const auto& r : tls.Requests()) {
            QVERIFY(r.tls);
        }

        // Any other port is plain HTTP, even towards a TLS server.
        f.Configure(QStringLiteral("127.0.0.1"), plain.Port());
        {
            // Each part needs a fresh client, because one with an open connection would return 0
            // without contacting the newly configured port.
            CInetComm comm(context);
            QCOMPARE(comm.Connect(), 0);
        }
        QVERIFY(!plain.Requests().front().tls);
        f.Configure(QStringLiteral("127.0.0.1"), tls.Port());
        {
            CInetComm comm(context);
            // The CA file is still set and the server does speak TLS, yet the client sends plain
            // HTTP because the port is not 443, and the handshake fails.
            QCOMPARE(comm.Connect(), 1);
        }
    }

    void requestsCarryTheExactHeaders()
    {
        TestHttpServer server;
        ServiceFixture f;
        f.UseServer(server);
        CInetComm comm(f.Context(server));
        QString answer;
        // The accented letter is one character but two bytes in UTF-8: the body has 33 characters
        // and 34 bytes. A length counted in characters would cut off the last byte.
        const QString body = QStringLiteral("<item><subject>\u00e9</subject></item>");
        // This first request also triggers the sign-in probe, so three calls produce four recorded
        // requests.
        QCOMPARE(comm.XmlRequest(HttpVerb::Post, QStringLiteral("items/create"), body, answer), 0);
        // A path may come with or without its leading slash; the targets checked below have
        // exactly one either way.
        QCOMPARE(comm.XmlRequest(HttpVerb::Get, QStringLiteral("/a"), QString(), answer), 0);
        QCOMPARE(comm.XmlRequest(HttpVerb::Delete, QStringLiteral("/logout"), QString(), answer),
                 0);

        const auto requests = server.Requests();
        QCOMPARE(requests.size(), size_t(4));
        const auto& probe = requests[0];
        QCOMPARE(probe.method, std::string("GET"));
        QCOMPARE(probe.target, std::string("/summary/active_projects.xml"));
        const auto& post = requests[1];
        QCOMPARE(post.method, std::string("POST"));
        QCOMPARE(post.target, std::string("/items/create"));
        QCOMPARE(post.body, body.toStdString());
        // The raw head is searched because the exact spelling matters, with no space after the
        // colon. The line breaks on both sides keep it from matching part of a longer line or
        // number.
        const std::string length =
            "\r\nContent-Length:" + std::to_string(body.toUtf8().size()) + "\r\n";
        QVERIFY(post.head.find(length) != std::string::npos);
        QCOMPARE(requests[2].target, std::string("/a"));
        QCOMPARE(requests[3].method, std::string("DELETE"));
        for (const auto& r : requests) {
            QCOMPARE(r.version, std::string("HTTP/1.0"));
            QVERIFY(r.head.find("\r\nContent-Type: text/xml; charset=utf-8\r\n") !=
                    std::string::npos);
            // Compares addresses, which works because both are references into the same vector.
            // Requests without a body still announce a length of 0.
            if (&r != &post) {
                QVERIFY(r.head.find("\r\nContent-Length:0\r\n") != std::string::npos);
            }
            QCOMPARE(r.Header("Connection"), std::string("Keep-Alive"));
            QCOMPARE(r.Header("User-Agent"), std::string("Quorvel"));
            QVERIFY(!r.HasHeader("Accept"));
            QVERIFY(!r.HasHeader("Referer"));
            QVERIFY(!r.HasHeader("Transfer-Encoding"));
            QVERIFY(!r.HasHeader("Expect"));
        }
        // HTTP/1.0 with keep-alive: one connection carried all four.
        QCOMPARE(server.RequestsPerConnection(), std::vector<int>{4});
    }

    void answerEndsAtItsFirstNulByte()
    {
        TestHttpServer server;
        ServiceFixture f;
        f.UseServer(server);
        CInetComm comm(f.Context(server));
        QCOMPARE(comm.Connect(), 0);
        Answer a;
        // The length is given explicitly because the constructor would otherwise stop at the NUL:
        // 9 bytes of XML, 1 NUL and 4 bytes of "tail" make 14.
        a.body = std::string("<r>ok</r>\0tail", 14);
        server.Enqueue(a);
        QString answer;
        QCOMPARE(comm.XmlRequest(HttpVerb::Get, QStringLiteral("x"), QString(), answer), 0);
        QCOMPARE(answer, QStringLiteral("<r>ok</r>"));
    }

    // A request is stricter than the sign-in probe: even 201, a success in HTTP terms, gives 4.
    void otherStatusesOfARequestGiveFour_data()
    {
        QTest::addColumn<bool>("refuseCredentials");
        QTest::addColumn<int>("status");
        QTest::newRow("201") << false << 201;
        QTest::newRow("500") << false << 500;
        QTest::newRow("401 after the password changed") << true << 401;
    }

    void otherStatusesOfARequestGiveFour()
    {
        QFETCH(bool, refuseCredentials);
        QFETCH(int, status);
        TestHttpServer server;
        server.RequireAuth(TestHttpServer::Scheme::Digest, "ann", "secret");
        ServiceFixture f;
        f.UseServer(server);
        CInetComm comm(f.Context(server));
        QCOMPARE(comm.Connect(), 0);
        if (refuseCredentials) {
            // Changing the password on the server after the probe makes the server refuse by
            // itself, so nothing is queued in this row.
            server.RequireAuth(TestHttpServer::Scheme::Digest, "ann", "new password");
        } else {
            server.Enqueue(Status(status));
        }
        QString answer = QStringLiteral("unchanged");
        QCOMPARE(comm.XmlRequest(HttpVerb::Post, QStringLiteral("items/create"), QString(), answer),
                 4);
        // The body of an answer with another status is not handed to the caller.
        QCOMPARE(answer, QStringLiteral("unchanged"));
        QVERIFY(comm.Connection()); // the connection survives
        QVERIFY(f.messages.shown.isEmpty());
    }

    void proxyChallengeAsksAndSendsAgain_data()
    {
        QTest::addColumn<bool>("sendAgain");
        QTest::addColumn<int>("challenges");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("asked");
        QTest::newRow("answered") << true << 1 << 0 << 1;
        QTest::newRow("declined") << false << 1 << 3 << 1;
        // After the third challenge the client gives up with 3 although the user agreed again.
        QTest::newRow("three times") << true << 3 << 3 << 3;
    }

    void proxyChallengeAsksAndSendsAgain()
    {
        QFETCH(bool, sendAgain);
        QFETCH(int, challenges);
        TestHttpServer server;
        for (int i = 0; i < challenges; ++i) {
            Answer a = Status(407);
            a.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"proxy\"");
            server.Enqueue(a);
        }
        ServiceFixture f;
        // Decides whether the scripted proxy dialog agrees to another send or declines.
        f.proxy.sendAgain = sendAgain;
        f.UseServer(server);
        CInetComm comm(f.Context(server));
        QTEST(comm.Connect(), "result");
        QTEST(f.proxy.asked, "asked");
        // The first send plus one per challenge, capped at 3 sends: one challenge gives min(2, 3)
        // = 2, three give min(4, 3) = 3. When declined, the first send is the last.
        QCOMPARE(int(server.RequestsPerConnection().front()),
                 sendAgain ? std::min(challenges + 1, 3) : 1);
    }

    void systemProxyIsUsedAndItsCredentialsAsked()
    {
        TestHttpServer proxy;
        proxy.RequireProxyAuth("proxy-user", "proxy-pass");
        ServiceFixture f;
        f.SignedIn();
        // The service's host is never resolved here: the proxy is asked for it.
        f.Configure(QStringLiteral("www.quorvel.example"), 80);
        UseSystemProxy(proxy);
        CInetComm comm(f.Context(proxy));
        QCOMPARE(comm.Connect(), 0);
        qunsetenv("http_proxy");
        QCOMPARE(f.proxy.asked, 1);
        const auto last = proxy.Requests().back();
        // A request through a proxy names the full URL instead of a bare path. This shows that the
        // proxy setting was used.
        QCOMPARE(last.target,
                 std::string("http://www.quorvel.example/summary/active_projects.xml"));
        QVERIFY(last.HasHeader("Proxy-Authorization"));
    }

    void proxyCredentialsAreKeptForTheSession()
    {
        TestHttpServer proxy;
        proxy.RequireProxyAuth("proxy-user", "proxy-pass");
        ServiceFixture f;
        f.SignedIn();
        f.Configure(QStringLiteral("www.quorvel.example"), 80);
        UseSystemProxy(proxy);
        // The three clients share this context, and the answered credentials outlive the client
        // that asked for them.
        const ServiceContext context = f.Context(proxy);
        {
            CInetComm comm(context);
            QCOMPARE(comm.Connect(), 0);
            // A new connection of the same client (another host, as the update fetch).
            comm.CloseConnection();
            // No service credentials are passed. The point is the new connection, on which the
            // proxy has to be satisfied once more without asking the user.
            QCOMPARE(comm.ProbeServer(QStringLiteral("plugins.quorvel.example"), 80, QString(),
                                      QString(), false),
                     1);
        }
        // A client of its own made from the same context (as the sign-up's).
        CInetComm other(context);
        QCOMPARE(other.Connect(), 0);
        // One question has served the first connection, the one to the other host and the second
        // client.
        QCOMPARE(f.proxy.asked, 1);

        // Another proxy never sees them.
        TestHttpServer otherProxy;
        // It would accept the same credentials, so only the missing header checked below shows
        // that they are bound to the proxy they were entered for.
        otherProxy.RequireProxyAuth("proxy-user", "proxy-pass");
        UseSystemProxy(otherProxy);
        f.proxy.sendAgain = false;
        CInetComm third(context);
        QCOMPARE(third.Connect(), 3);
        qunsetenv("http_proxy");
        // The second question comes from the new proxy; declining it gives the 3 above.
        QCOMPARE(f.proxy.asked, 2);
        for (const auto& r : otherProxy.Requests()) {
            QVERIFY(!r.HasHeader("Proxy-Authorization"));
        }
    }

    void cookiesComeBack()
    {
        TestHttpServer server;
        Answer a;
        a.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
        // The queued answer goes to the probe that XmlRequest sends first. The cookie is then
        // expected on the request after it, as a name and value without the Path attribute.
        server.Enqueue(a);
        ServiceFixture f;
        f.UseServer(server);
        CInetComm comm(f.Context(server));
        QString answer;
        QCOMPARE(comm.XmlRequest(HttpVerb::Get, QStringLiteral("x"), QString(), answer), 0);
        QCOMPARE(server.Requests().back().Header("Cookie"), std::string("session=abc"));
    }

    void brokenServersGiveResultCodes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not HTTP") << "garbage";
        QTest::newRow("dropped mid-answer") << "drop";
        QTest::newRow("stall") << "stall";
        QTest::newRow("many megabytes") << "huge";
        QTest::newRow("closed without answer") << "empty";
    }

    void brokenServersGiveResultCodes()
    {
        QFETCH(QString, kind);
        TestHttpServer server;
        ServiceFixture f;
        f.UseServer(server);
        CInetComm comm(f.Context(server));
        // The connection is set up with a normal answer first, so the broken one hits the request
        // and gives 2, not the 1 of a failed probe.
        QCOMPARE(comm.Connect(), 0);

        Answer a;
        if (kind == "garbage") {
            a.raw = "SPDY/9 what\r\n\r\nxyz";
        } else if (kind == "drop") {
            a.body = std::string(100000, 'x');
            a.dropAfter = 5000;
        } else if (kind == "stall") {
            // The pause has to outlast the time limits of the fixture's context; otherwise the
            // answer would arrive and the request would succeed.
            a.stallMs = 10000;
        } else if (kind == "huge") {
            // (8 << 20) + 1 is 8388609 bytes, one more than 8 MiB. An answer of this size fails as
            // a whole and is not cut short.
            a.body = std::string((8u << 20) + 1, 'x');
        } else {
            a.dropAfter = 0;
            // The client sends once more on a fresh connection when a kept-alive one turns
            // out dead, so both attempts get nothing.
            server.Enqueue(a);
        }
        server.Enqueue(a);
        QString answer = QStringLiteral("unchanged");
        QCOMPARE(comm.XmlRequest(HttpVerb::Get, QStringLiteral("x"), QString(), answer), 2);
        // In the "drop" row some of the body has already arrived, and even that part must not
        // reach the caller.
        QCOMPARE(answer, QStringLiteral("unchanged"));

        // On the first probe the same failures are transport failures: result 1.
        server.Enqueue(a);
        // Queued twice so that a second attempt by the client would meet the same failure and not
        // the default answer, which it would accept.
        server.Enqueue(a);
        CInetComm fresh(f.Context(server));
        QCOMPARE(fresh.Connect(), 1);
    }
};

// No GUI application is created; the sign-in and proxy dialogs are scripted by the fixture. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestInetComm)
#include "tst_inet_comm.moc"
