/*
 * Sends real requests over local sockets to a TestHttpServer and compares what the client reports
 * with what the server recorded. A test sets up the server's behaviour first (authentication,
 * queued answers, read rate), then opens a session, a connection from it and requests from that
 * connection. Requests on one connection share its kept-alive socket and the credentials it has
 * learned, so their order matters in many tests. Send and SendStream tell whether an answer
 * arrived; whether the server agreed is in Status.
 */
#include "platform/http/http_body_source.h"
#include "platform/http/http_connection.h"
#include "platform/http/http_request.h"
#include "platform/http/http_session.h"
#include "platform/http/network_state.h"
#include "platform/http/request_flags.h"
#include "support/test_http_server.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The flags shared by the requests here; those to a TLS server add kSecure.
constexpr std::uint32_t kFlags = http_flags::kReload | http_flags::kNoCacheWrite |
                                 http_flags::kKeepConnection | http_flags::kExistingConnect;

// A body of `size` bytes handed out in pieces of at most 2048, as an upload streams an
// encoded image; it records the size of every piece.
class ChunkedSource : public HttpBodySource
{
public:
    explicit ChunkedSource(std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            // The alphabet does not fit evenly into a piece (2048 % 26 is 20), so the second piece
            // starts with 'u' where the first starts with 'a'. Pieces lost, repeated or swapped
            // therefore show when the bodies are compared.
            m_bytes.push_back(static_cast<char>('a' + i % 26));
        }
    }
    std::size_t Read(char* buffer, std::size_t capacity) override
    {
        // The smallest of the three limits wins. A source of 2049 bytes read with a large buffer
        // gives 2048, then 1, then 0, and the 0 marks the end of the body.
        const std::size_t n = std::min({capacity, std::size_t(2048), m_bytes.size() - m_pos});
        std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        // The closing read of 0 bytes is not a piece and would spoil the counts the tests expect.
        if (n > 0) {
            pieces.push_back(n);
        }
        return n;
    }
    // Starts the body over for a repeated send. The pieces are cleared so that they describe the
    // latest pass alone, while rewinds keeps counting over the source's life.
    bool Rewind() override
    {
        ++rewinds;
        m_pos = 0;
        pieces.clear();
        return true;
    }
    const std::string& Bytes() const { return m_bytes; }

    std::vector<std::size_t> pieces;
    int rewinds = 0;

private:
    std::string m_bytes;
    std::size_t m_pos = 0;
};

// Limits short enough that a hanging connection fails a test within seconds. The total limit is
// not touched here; tests about it set their own.
HttpSessionOptions Options()
{
    HttpSessionOptions options;
    options.userAgent = "Quorvel";
    options.limits.connectSeconds = 5;
    options.limits.lowSpeedSeconds = 5;
    options.limits.lowSpeedBytesPerSecond = 1;
    return options;
}

} // namespace

class TestHttpRequest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row. A proxy named in the developer's environment could
    // take the requests away from the local server.
    void init()
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            qunsetenv(name);
        }
    }

    void streamsAFixedLengthBodyInPieces_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("pieces");
        // The counts are the size divided by 2048, rounded up: 2047 fits in one piece, 2049 needs
        // a second for its last byte, and 300000 makes 146 full pieces and one of 992 bytes.
        QTest::newRow("2047") << 2047 << 1;
        QTest::newRow("2049") << 2049 << 2;
        QTest::newRow("300 KB") << 300000 << 147;
    }

    void streamsAFixedLengthBodyInPieces()
    {
        QFETCH(int, size);
        TestHttpServer server;
        HttpSession session(Options());
        auto connection = session.OpenConnection("127.0.0.1", server.Port());
        ChunkedSource source(static_cast<std::size_t>(size));
        auto request = connection->OpenRequest(HttpVerb::Post, "items/uploadss", kFlags);
        // The length is given twice, in this header text and as SendStream's argument. The checks
        // below make sure that one Content-Length line comes of it.
        request->AddRequestHeaders("Accept:text/xml\nContent-Type:multipart/form-data; boundary=x\n"
                                   "Content-Length:" +
                                   std::to_string(size));
        QVERIFY(request->SendStream(source, static_cast<std::uint64_t>(size)));
        QCOMPARE(request->Status(), 200);
        QTEST(int(source.pieces.size()), "pieces");
        // max_element may be dereferenced because the count above has already proved that there is
        // at least one piece.
        QVERIFY(*std::max_element(source.pieces.begin(), source.pieces.end()) <= 2048);

        const auto r = server.Requests().at(0);
        QCOMPARE(r.body, source.Bytes());
        QCOMPARE(r.target, std::string("/items/uploadss"));
        // The line breaks on both sides make this match the whole line, so a longer number that
        // begins with the same digits would not pass.
        QVERIFY(r.head.find("\r\nContent-Length:" + std::to_string(size) + "\r\n") !=
                std::string::npos);
        QVERIFY(r.head.find("\r\nAccept:text/xml\r\n") != std::string::npos);
        // With the length known beforehand the body goes out plain, not in chunked encoding.
        QVERIFY(!r.HasHeader("Transfer-Encoding"));
        QCOMPARE(std::count_if(r.headers.begin(), r.headers.end(),
                               [](const auto& h) { return h.first == "Content-Length"; }),
                 1);
    }

    void laterRequestAuthenticatesWithWhatTheConnectionLearned_data()
    {
        // Schemes and verbs travel through the data tables as int, which needs no metatype
        // declaration, and are cast back in the test.
        QTest::addColumn<int>("scheme");
        QTest::addColumn<bool>("tls");
        // Basic only where the client answers it: over TLS.
        QTest::newRow("basic over TLS") << int(TestHttpServer::Scheme::Basic) << true;
        QTest::newRow("digest") << int(TestHttpServer::Scheme::Digest) << false;
        QTest::newRow("digest over TLS") << int(TestHttpServer::Scheme::Digest) << true;
    }

    void laterRequestAuthenticatesWithWhatTheConnectionLearned()
    {
        QFETCH(int, scheme);
        QFETCH(bool, tls);
        TestHttpServer server(tls);
        server.RequireAuth(TestHttpServer::Scheme(scheme), "ann", "secret");
        HttpSession session(Options());
        auto connection = session.OpenConnection("127.0.0.1", server.Port(),
                                                 tls ? server.CaFile().toStdString() : "");
        const std::uint32_t flags = tls ? kFlags | http_flags::kSecure : kFlags;
        {
            // The first request is the one given the name and password. It is gone at the end of
            // this block, so whatever the upload signs in with must have been kept by the
            // connection.
            auto item = connection->OpenRequest(HttpVerb::Post, "items/create", flags);
            item->SetUserName("ann");
            item->SetPassword("secret");
            QVERIFY(item->Send("<item/>"));
            QCOMPARE(item->Status(), 200);
        }
        // Signing in may take the first request more than one exchange, so the upload is counted
        // from here.
        const std::size_t before = server.Requests().size();
        ChunkedSource source(5000);
        auto upload = connection->OpenRequest(HttpVerb::Post, "items/uploadss", flags);
        QVERIFY(upload->SendStream(source, 5000));
        QCOMPARE(upload->Status(), 200);
        const auto requests = server.Requests();
        // Authenticated up front: one request, no challenge, body sent once.
        QCOMPARE(requests.size(), before + 1);
        QVERIFY(requests.back().authorised);
        QCOMPARE(requests.back().body, source.Bytes());
        // A rewind would mean that the body had been started, refused and sent again.
        QCOMPARE(source.rewinds, 0);
        QCOMPARE(server.ConnectionCount(), 1);
    }

    // Here the connection has learned nothing yet, so the upload itself meets the challenge.
    // However much of the source an earlier try consumed, the authorised request must carry the
    // body from its first byte.
    void freshConnectionRewindsTheBodyAfterAChallenge()
    {
        TestHttpServer server;
        server.RequireAuth(TestHttpServer::Scheme::Digest, "ann", "secret");
        HttpSession session(Options());
        auto connection = session.OpenConnection("127.0.0.1", server.Port());
        ChunkedSource source(10000);
        auto request = connection->OpenRequest(HttpVerb::Post, "items/uploadss", kFlags);
        request->SetUserName("ann");
        request->SetPassword("secret");
        QVERIFY(request->SendStream(source, 10000));
        QCOMPARE(request->Status(), 200);
        QVERIFY(server.Requests().back().authorised);
        QCOMPARE(server.Requests().back().body, source.Bytes());
    }

    // Two servers, one session: the credentials given for the first must not reach the second,
    // though both would accept the same name and password.
    void learnedCredentialsStayWithTheirConnection()
    {
        TestHttpServer first(true);
        first.RequireAuth(TestHttpServer::Scheme::Basic, "ann", "secret");
        TestHttpServer second;
        second.RequireAuth(TestHttpServer::Scheme::Digest, "ann", "secret");
        HttpSession session(Options());
        {
            // The first connection is closed at the end of this block, so anything that leaked
            // into the second would have to come through the session.
            auto a =
                session.OpenConnection("127.0.0.1", first.Port(), first.CaFile().toStdString());
            auto request = a->OpenRequest(HttpVerb::Get, "/", kFlags | http_flags::kSecure);
            request->SetUserName("ann");
            request->SetPassword("secret");
            QVERIFY(request->Send());
            QCOMPARE(request->Status(), 200);
        }
        auto b = session.OpenConnection("localhost", second.Port());
        auto request = b->OpenRequest(HttpVerb::Get, "/", kFlags);
        // Send succeeds although the server refuses: a 401 is an answer like any other, and the
        // caller has to look at Status.
        QVERIFY(request->Send());
        QCOMPARE(request->Status(), 401);
        for (const auto& r : second.Requests()) {
            QVERIFY(!r.HasHeader("Authorization"));
        }
    }

    void passwordNeverCrossesPlainHttp_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("passwordSent");
        QTest::addColumn<int>("arrived"); // requests the server saw for the GET and the POST
        // Basic is not answered on plain HTTP, so the GET and the POST each end with their 401:
        // two arrivals.
        QTest::newRow("basic on plain HTTP")
            << int(TestHttpServer::Scheme::Basic) << false << 401 << false << 2;
        // Three arrivals: the GET that is challenged, the GET again with credentials, and the
        // POST, which uses what the connection has learned by then. Digest below makes the same
        // three without showing the password.
        QTest::newRow("basic over TLS")
            << int(TestHttpServer::Scheme::Basic) << true << 200 << true << 3;
        QTest::newRow("digest on plain HTTP")
            << int(TestHttpServer::Scheme::Digest) << false << 200 << false << 3;
        // Credentials at hand but never asked for: each request goes out once, the POST
        // with its body (no empty probe first).
        QTest::newRow("none on plain HTTP")
            << int(TestHttpServer::Scheme::None) << false << 200 << false << 2;
    }

    void passwordNeverCrossesPlainHttp()
    {
        QFETCH(int, scheme);
        QFETCH(bool, tls);
        TestHttpServer server(tls);
        server.RequireAuth(TestHttpServer::Scheme(scheme), "ann", "secret");
        HttpSession session(Options());
        auto connection = session.OpenConnection("127.0.0.1", server.Port(),
                                                 tls ? server.CaFile().toStdString() : "");
        // Both verbs use one connection, so the POST comes after whatever the GET has learned. The
        // arrival counts depend on this order.
        for (const HttpVerb verb : {HttpVerb::Get, HttpVerb::Post}) {
            auto request = connection->OpenRequest(verb, "items/create",
                                                   tls ? kFlags | http_flags::kSecure : kFlags);
            request->SetUserName("ann");
            request->SetPassword("secret");
            QVERIFY(request->Send("<item/>"));
            QTEST(request->Status(), "status");
        }
        // Basic sends name and password merely encoded in base64, so finding this text in a
        // request's head means that the password was sent.
        const std::string basic = "Basic " + QByteArray("ann:secret").toBase64().toStdString();
        bool sent = false;
        for (const auto& r : server.Requests()) {
            sent = sent || r.head.find(basic) != std::string::npos;
            // The readable password must not appear in a head under any scheme, not even where
            // Basic is allowed.
            QVERIFY(r.head.find("secret") == std::string::npos);
        }
        QTEST(sent, "passwordSent");
        QTEST(int(server.Requests().size()), "arrived");
        // The last request is the POST, and its body arrives in every row, also where the answer
        // is 401.
        QCOMPARE(server.Requests().back().body, std::string("<item/>"));
    }

    void tlsChecksTheHostName_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("sent");
        QTest::newRow("name on the certificate") << "localhost" << true;
        QTest::newRow("another name") << "service.example" << false;
    }

    void tlsChecksTheHostName()
    {
        QFETCH(QString, host);
        TestHttpServer server(true);
        const std::string name = host.toStdString();
        HttpSessionOptions options = Options();
        // Both names reach the same server with the same trusted certificate, which is
        // made out to "localhost" and 127.0.0.1 only.
        options.connectTo = {name + ":443:127.0.0.1:" + std::to_string(server.Port())};
        HttpSession session(options);
        auto connection = session.OpenConnection(name, 443, server.CaFile().toStdString());
        auto request = connection->OpenRequest(HttpVerb::Get, "/", kFlags | http_flags::kSecure);
        QTEST(request->Send(), "sent");
        // The same column serves twice: a refused name must fail before the server has seen a
        // request, not after.
        QTEST(!server.Requests().empty(), "sent");
    }

    void deadKeptAliveConnectionRepeatsOnlyWhatIsSafe_data()
    {
        QTest::addColumn<int>("verb");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<int>("arrived");
        // When the connection dies after a request was taken, nobody knows whether the server
        // acted on it. Repeating a POST could do the work twice, so it fails after one arrival; a
        // GET is sent again, which makes two.
        QTest::newRow("POST") << int(HttpVerb::Post) << false << 1;
        QTest::newRow("GET") << int(HttpVerb::Get) << true << 2;
    }

    void deadKeptAliveConnectionRepeatsOnlyWhatIsSafe()
    {
        QFETCH(int, verb);
        TestHttpServer server;
        // Answers are used up in the order they are queued: this one for the opening GET, the
        // silent one for the request under test. A repeated GET finds the queue empty and gets the
        // server's ordinary answer.
        server.Enqueue({}); // the first request is answered and the connection kept
        TestHttpServer::Answer silent;
        silent.dropAfter = 0; // takes the next request, then closes without a word
        server.Enqueue(silent);
        HttpSession session(Options());
        auto connection = session.OpenConnection("127.0.0.1", server.Port());
        // This request leaves an open connection behind. Without it the next one would start on a
        // new socket, and the case of a dead kept-alive connection would not arise.
        QVERIFY(connection->OpenRequest(HttpVerb::Get, "/", kFlags)->Send());

        auto request = connection->OpenRequest(HttpVerb(verb), "items/create", kFlags);
        QTEST(request->Send("<item/>"), "sent");
        const auto requests = server.Requests();
        // Counting by target leaves out the opening GET, which asked for "/".
        QTEST(int(std::count_if(requests.begin(), requests.end(),
                                [](const auto& r) { return r.target == "/items/create"; })),
              "arrived");
    }

    // Whether a failed POST may have reached the server: never when nothing could be
    // connected, always once the server had the whole body (its answer lost or not).
    void wentOutTellsWhetherTheServerMayHaveIt_data()
    {
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<bool>("dropAnswer");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("wentOut");
        QTest::newRow("nobody listens") << false << false << false << false;
        // The row that matters to a caller: the send failed, yet the server had the request, so a
        // blind repeat could do it twice.
        QTest::newRow("answer lost") << true << true << false << true;
        QTest::newRow("answered") << true << false << true << true;
    }
    void wentOutTellsWhetherTheServerMayHaveIt()
    {
        QFETCH(bool, serverUp);
        QFETCH(bool, dropAnswer);
        int port = 0;
        // A server is started even for the row where nobody listens: destroying it again leaves a
        // port number that was free a moment ago and has no listener.
        auto server = std::make_unique<TestHttpServer>();
        port = server->Port();
        if (!serverUp) {
            server.reset();
        } else if (dropAnswer) {
            TestHttpServer::Answer silent;
            silent.dropAfter = 0;
            server->Enqueue(silent);
        }
        HttpSession session(Options());
        auto connection = session.OpenConnection("127.0.0.1", port);
        // Opening a connection succeeds even with nobody at the port; the failure shows when the
        // request is sent.
        QVERIFY(connection);
        auto request = connection->OpenRequest(HttpVerb::Post, "items/create", kFlags);
        QTEST(request->Send("<item/>"), "sent");
        QTEST(request->WentOut(), "wentOut");
    }

    // The answer headers are the final answer's: those of a challenge before it are gone.
    void responseHeadersAreTheLastAnswers()
    {
        TestHttpServer server;
        server.RequireAuth(TestHttpServer::Scheme::Digest, "ann", "secret");
        TestHttpServer::Answer keyed;
        // The spaces around the value and the capitals in the name are deliberate: ResponseHeader
        // must find the name in any case and return the value trimmed.
        keyed.headers = {{"Idempotency-Key", " 0123abcd "}, {"X-Other", "1"}};
        server.Enqueue(keyed);
        HttpSession session(Options());
        auto connection = session.OpenConnection("127.0.0.1", server.Port());
        auto request = connection->OpenRequest(HttpVerb::Post, "items/create", kFlags);
        request->SetUserName("ann");
        request->SetPassword("secret");
        QVERIFY(request->Send("<item/>"));
        QCOMPARE(request->Status(), 200);
        QCOMPARE(request->ResponseHeader("idempotency-key"), std::string("0123abcd"));
        // A header of the earlier challenge reads just like one that was never sent: as an empty
        // string.
        QVERIFY(request->ResponseHeader("WWW-Authenticate").empty());
        QVERIFY(request->ResponseHeader("Missing").empty());
    }

    void canConnectSeesAListeningPort()
    {
        auto server = std::make_unique<TestHttpServer>();
        const int port = server->Port();
        QVERIFY(http::CanConnect("127.0.0.1", port, 1000));
        // Destroying the server closes its port, so the same number is tried once with a listener
        // and once without.
        server.reset();
        QVERIFY(!http::CanConnect("127.0.0.1", port, 1000));
        // An empty host and port 0 are answered with false as well, so callers may pass settings
        // that are not filled in.
        QVERIFY(!http::CanConnect("", port, 1000));
        QVERIFY(!http::CanConnect("127.0.0.1", 0, 1000));
    }

    void postWithUnknownCredentialsStillAnswersTheChallenge()
    {
        // The guard against silent repeats must not stop the send that answers a
        // challenge on a kept-alive connection: the server has answered that one.
        TestHttpServer server;
        HttpSession session(Options());
        auto connection = session.OpenConnection("127.0.0.1", server.Port());
        // This GET is answered before authentication is switched on, so the connection is kept
        // alive but has learned no credentials. The upload then meets its first challenge on a
        // reused socket.
        QVERIFY(connection->OpenRequest(HttpVerb::Get, "/", kFlags)->Send());
        server.RequireAuth(TestHttpServer::Scheme::Digest, "ann", "secret");
        ChunkedSource source(3000);
        auto request = connection->OpenRequest(HttpVerb::Post, "items/uploadss", kFlags);
        request->SetUserName("ann");
        request->SetPassword("secret");
        QVERIFY(request->SendStream(source, 3000));
        QCOMPARE(request->Status(), 200);
        QVERIFY(server.Requests().back().authorised);
        // One connection in total: the challenge was answered on the socket it came in on.
        QCOMPARE(server.ConnectionCount(), 1);
    }

    void headersAreAddedOnlyOnce()
    {
        TestHttpServer server;
        HttpSession session(Options());
        auto connection = session.OpenConnection("127.0.0.1", server.Port());
        auto request = connection->OpenRequest(HttpVerb::Get, "/x", kFlags);
        // One text with both kinds of line break, a blank line and a line without a colon. The
        // first value given for a name wins whatever its case, so "x-a: 2" is dropped here and
        // "X-B: 4" in the next call.
        request->AddRequestHeaders("X-A: 1\nx-a: 2\r\nX-B:3\n\nnot a header");
        request->AddRequestHeaders("X-B: 4");
        QVERIFY(request->Send());
        const auto r = server.Requests().at(0);
        QCOMPARE(r.Header("X-A"), std::string("1"));
        QCOMPARE(r.Header("X-B"), std::string("3"));
        // Both spellings are counted, since a duplicate could have gone out under either.
        QCOMPARE(std::count_if(r.headers.begin(), r.headers.end(),
                               [](const auto& h) { return h.first == "x-a" || h.first == "X-A"; }),
                 1);
    }

    // A server that trickles its answer cannot hold a request past the total limit (the
    // stall rule alone would let 100 bytes/s go on for ever), and the calling thread keeps
    // serving its events while the request waits.
    void trickledAnswerEndsAtTheTotalLimitWhileEventsAreServed()
    {
        QCOMPARE(HttpLimits{}.totalSeconds, 60L);
        TestHttpServer server;
        TestHttpServer::Answer slow;
        // At 100 bytes a second this body would take 1000 s, so the answer cannot be complete
        // before a limit ends it.
        slow.body = std::string(100000, 't');
        slow.trickleBytesPerSecond = 100;
        server.Enqueue(slow);
        HttpSessionOptions options = Options();
        options.limits.totalSeconds = 1;
        HttpSession session(options);
        auto connection = session.OpenConnection("127.0.0.1", server.Port());
        auto request = connection->OpenRequest(HttpVerb::Get, "/x", kFlags);

        // Declared before the timer, whose handler writes to it: the timer is destroyed first and
        // cannot tick into a dead variable.
        int ticks = 0;
        QTimer timer;
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!request->Send());
        // The limit is 1 s; the rest is room for a slow machine, still far from the 1000 s of the
        // full answer.
        QVERIFY2(clock.elapsed() < 8000, QByteArray::number(clock.elapsed()));
        // A second of waiting has room for about 50 ticks of 20 ms. Ten are enough to show that
        // the thread was not blocked.
        QVERIFY2(ticks >= 10, QByteArray::number(ticks));
    }

    // A request's total time grows with its body at the upload rate: max(total, length /
    // rate). Here 1 s, or 3 s for a 3 MB body at 1 MB/s.
    void totalTimeGrowsWithTheBody_data()
    {
        QTest::addColumn<int>("readRate");
        QTest::addColumn<bool>("sent");
        // 3 MB read at 2 MB/s takes 1.5 s: past the plain limit, within the body's.
        QTest::newRow("within the body's time") << 2000000 << true;
        // At 500 KB/s it would take 6 s.
        QTest::newRow("slower than the upload rate") << 500000 << false;
    }

    void totalTimeGrowsWithTheBody()
    {
        QFETCH(int, readRate);
        QFETCH(bool, sent);
        QCOMPARE(HttpLimits{}.TotalSecondsFor(0), 60L);
        // One byte more than 100 s of upload at the default rate of 64 KB/s: the division is
        // rounded up, so the result is 101 and not 100. An empty body, above, gets the plain
        // limit.
        QCOMPARE(HttpLimits{}.TotalSecondsFor(64 * 1024 * 100 + 1), 101L);
        TestHttpServer server;
        server.SetBodyReadRate(readRate);
        HttpSessionOptions options = Options();
        options.limits.totalSeconds = 1;
        // 3000000 bytes at this rate give 3 s, which is more than the plain 1 s and so becomes the
        // limit for this body.
        options.limits.uploadBytesPerSecond = 1000000;
        HttpSession session(options);
        auto connection = session.OpenConnection("127.0.0.1", server.Port());
        auto request = connection->OpenRequest(HttpVerb::Post, "/up", kFlags);
        const std::string body(3000000, 'b');
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(request->Send(body), sent);
        if (!sent) {
            // The failure must come near the 3 s limit. At about 1 s the body would not have been
            // counted, and at 6 s the upload would simply have finished.
            QVERIFY2(clock.elapsed() >= 2500 && clock.elapsed() < 5500,
                     QByteArray::number(clock.elapsed()));
        }
    }

    // What an event served during the wait may do to the same connection: a second send on
    // it fails at once; closing it ends the waiting send, which then fails.
    void eventsDuringTheWait_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("a second send on the busy connection") << false;
        QTest::newRow("the connection is closed") << true;
    }

    void eventsDuringTheWait()
    {
        QFETCH(bool, close);
        TestHttpServer server;
        TestHttpServer::Answer slow;
        // In the close row the answer comes later than the 4 s checked below, so a send that
        // merely waited for it would be noticed. In the other row the first send must still be
        // waiting at 200 ms and yet succeed.
        slow.stallMs = close ? 6000 : 1500;
        server.Enqueue(slow);
        HttpSessionOptions options = Options();
        // Above both stalls, so the total limit is not what ends the waiting send.
        options.limits.totalSeconds = 10;
        HttpSession session(options);
        std::unique_ptr<HttpConnection> connection =
            session.OpenConnection("127.0.0.1", server.Port());
        auto request = connection->OpenRequest(HttpVerb::Get, "/slow", kFlags);
        // Both start with values that fail the checks below, so a timer that never fired cannot
        // pass for a refused send.
        bool innerSent = true;
        qint64 innerMs = -1;
        // Fires inside the Send further down, which serves events while it waits. That is how this
        // code comes to run in the middle of a request on the same thread.
        QTimer::singleShot(200, [&] {
            if (close) {
                // Destroys the connection while its request is still waiting in Send; the request
                // object itself lives on in the test.
                connection.reset();
                return;
            }
            QElapsedTimer inner;
            inner.start();
            auto second = connection->OpenRequest(HttpVerb::Post, "/second", kFlags);
            innerSent = second->Send("x");
            innerMs = inner.elapsed();
        });
        QElapsedTimer clock;
        clock.start();
        const bool sent = request->Send();
        if (close) {
            QVERIFY(!sent);
            QVERIFY2(clock.elapsed() < 4000, QByteArray::number(clock.elapsed()));
            // The request outlives its connection harmlessly.
            QVERIFY(!request->Send());
            QCOMPARE(request->Status(), 0);
        } else {
            QVERIFY(sent);
            QCOMPARE(request->Status(), 200);
            QVERIFY(!innerSent);
            // The slow answer is still about 1300 ms away when the second send starts, so a time
            // below 500 ms shows that it was refused and did not queue behind the first.
            QVERIFY(innerMs >= 0 && innerMs < 500);
            // The refused request never reached the server.
            QCOMPARE(server.Requests().size(), std::size_t(1));
            // Once the first is done, the connection serves the next one as usual.
            auto third = connection->OpenRequest(HttpVerb::Get, "/third", kFlags);
            QVERIFY(third->Send());
        }
    }

    void answerIsReadInPieces()
    {
        TestHttpServer server;
        TestHttpServer::Answer a;
        a.body = std::string(5000, 'q');
        server.Enqueue(a);
        HttpSession session(Options());
        auto connection = session.OpenConnection("127.0.0.1", server.Port());
        auto request = connection->OpenRequest(HttpVerb::Get, "/x", kFlags);
        QVERIFY(request->Send());
        char buffer[2048];
        std::vector<std::size_t> sizes;
        // Read returns 0 at the end of the answer, which ends the loop without recording an empty
        // piece.
        while (const std::size_t n = request->Read(buffer, sizeof buffer)) {
            sizes.push_back(n);
        }
        // 5000 bytes through a buffer of 2048: two full reads, then the remaining 904.
        QCOMPARE(sizes, (std::vector<std::size_t>{2048, 2048, 904}));
    }

    void loopbackHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("LOCALHOST") << "LOCALHOST" << true;
        // Names below localhost count as loopback too, but the dot is needed: "notlocalhost"
        // further down has the same ending and is refused.
        QTest::newRow("sub.localhost") << "svc.localhost" << true;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("127.1.2.3") << "127.1.2.3" << true;
        QTest::newRow("::1") << "::1" << true;
        // The form with brackets, as an IPv6 address is written in a URL.
        QTest::newRow("[::1]") << "[::1]" << true;
        QTest::newRow("notlocalhost") << "notlocalhost" << false;
        // The name must end in localhost; beginning with it makes an ordinary host.
        QTest::newRow("localhost.example") << "localhost.example" << false;
        QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
        QTest::newRow("empty") << "" << false;
    }

    void loopbackHosts()
    {
        QFETCH(QString, host);
        QTEST(http::IsLoopbackHost(host.toStdString()), "loopback");
    }
};

// No window is needed, but the QCoreApplication this main creates is: the timers that run during a
// send depend on its event handling.
QTEST_GUILESS_MAIN(TestHttpRequest)
#include "tst_http_request.moc"
