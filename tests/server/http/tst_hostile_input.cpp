// Requests that no honest client sends: broken bodies, wrong schemes, replays, floods.
// Each gets its refusal and leaves nothing behind; the service goes on answering.

#include "http/digest_auth.h"
#include "server/raw_client.h"
#include "server/server_fixture.h"
#include "service/account/create_account.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <regex>

namespace {

const char kUser[] = "ann";
const char kPassword[] = "secret123";

std::string Request(const std::string& method, const std::string& target,
                    const std::string& headers, const std::string& body)
{
    return method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
           headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Exchange(int port, const std::string& bytes, bool tls = false)
{
    RawClient c(port, tls);
    c.Send(bytes);
    return c.ReadAnswer();
}

// A fresh nonce from a challenge of the plain listener.
std::string Nonce(int port)
{
    const std::string answer =
        Exchange(port, Request("GET", "/summary/active_projects.xml", "", ""));
    std::smatch m;
    std::regex re("algorithm=SHA-256, nonce=\"([0-9a-f]+)\"");
    return std::regex_search(answer, m, re) ? m[1].str() : std::string();
}

// An Authorization header line answering `nonce` for one request, as RFC 7616 computes it.
std::string DigestLine(const std::string& nonce, const std::string& method,
                       const std::string& target, const std::string& nc = "00000001",
                       const std::string& password = kPassword)
{
    using qs::DigestAlgorithm;
    const std::string ha1 = qs::DigestHa1(DigestAlgorithm::Sha256, kUser, "Quorvel", password);
    const std::string ha2 = qs::DigestHex(DigestAlgorithm::Sha256, method + ":" + target);
    const std::string cnonce = "0a4f113b";
    const std::string response = qs::DigestHex(
        DigestAlgorithm::Sha256, ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
    return "Authorization: Digest username=\"" + std::string(kUser) +
           "\", realm=\"Quorvel\", nonce=\"" + nonce + "\", uri=\"" + target +
           "\", algorithm=SHA-256, qop=auth, nc=" + nc + ", cnonce=\"" + cnonce +
           "\", response=\"" + response + "\"\r\n";
}

} // namespace

class TestHostileInput : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerFixture> f;
    std::string m_itemId;

    std::string Authorized(const std::string& method, const std::string& target,
                           const std::string& headers, const std::string& body)
    {
        return Exchange(f->HttpPort(),
                        Request(method, target,
                                DigestLine(Nonce(f->HttpPort()), method, target) + headers, body));
    }

private slots:
    void initTestCase()
    {
        qs::ServerSettings settings;
        settings.idleTimeoutSeconds = 2;
        settings.headSeconds = 2;
        settings.service.maxUploadBytes = 1 << 20;
        f = std::make_unique<ServerFixture>(settings);
        QVERIFY2(f->started, f->startError.c_str());
        auto comm = f->Comm();
        QCOMPARE(CreateAccount(comm.get(), kUser, "ann@example.com", kPassword), QString());
        QCOMPARE(CreateAccount(comm.get(), "bob", "bob@example.com", "bob-secret"), QString());
        const std::string answer = Authorized("POST", "/items/create", "Content-Type: text/xml\r\n",
                                              ItemDocument("s", "Personal").toStdString());
        QCOMPARE(RawClient::StatusOf(answer), 200);
        m_itemId = ItemIdOf(QString::fromStdString(answer)).toStdString();
        QVERIFY(!m_itemId.empty());
    }
    void cleanupTestCase() { f.reset(); }

    void refusals_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QString xml = QStringLiteral("text/xml");
        const QString multipart =
            QStringLiteral("multipart/form-data; boundary=----------hhhhhhhhddddddsssssss");
        QTest::newRow("unknown path") << "GET"
                                      << "/no/such/thing" << QString() << QByteArray() << 404;
        QTest::newRow("wrong method") << "GET"
                                      << "/items/create" << QString() << QByteArray() << 405;
        QTest::newRow("item not XML")
            << "POST"
            << "/items/create" << xml << QByteArray("<item><subject>") << 400;
        QTest::newRow("item of another root")
            << "POST"
            << "/items/create" << xml << QByteArray("<thing/>") << 400;
        QTest::newRow("item without subject")
            << "POST"
            << "/items/create" << xml
            << QByteArray("<item><project><name>Personal</name></project></item>") << 400;
        QTest::newRow("item too large") << "POST"
                                        << "/items/create" << xml << QByteArray(70000, 'x') << 413;
        QTest::newRow("upload not multipart")
            << "POST"
            << "/items/uploadss" << xml << QByteArray("<x/>") << 400;
        QTest::newRow("upload, wrong boundary")
            << "POST"
            << "/items/uploadss" << QStringLiteral("multipart/form-data; boundary=abc")
            << QByteArray::fromStdString(UploadBody("1", "zopple1.png", "image/png", "x")) << 400;
        QTest::newRow("upload without closing delimiter")
            << "POST"
            << "/items/uploadss" << multipart
            << QByteArray::fromStdString(
                   UploadBody("1", "zopple1.png", "image/png", SolidPng(4, 4, 0)).substr(0, 200))
            << 400;
        QTest::newRow("upload for another account's item")
            << "POST"
            << "/items/uploadss" << multipart
            << QByteArray::fromStdString(
                   UploadBody("999999", "zopple1.png", "image/png", SolidPng(4, 4, 0)))
            << 404;
        QTest::newRow("screenshot that is no PNG")
            << "POST"
            << "/items/uploadss" << multipart << QByteArray() << 415;
    }

    void refusals()
    {
        QFETCH(QString, method);
        QFETCH(QString, target);
        QFETCH(QString, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        if (body.isEmpty() && status == 415) {
            body = QByteArray::fromStdString(
                UploadBody(m_itemId, "zopple1.png", "image/png", "<html><script>"));
        }
        const std::size_t filesBefore = f->Storage().Files(std::stoll(m_itemId)).size();
        const std::string headers = contentType.isEmpty()
                                        ? std::string()
                                        : "Content-Type: " + contentType.toStdString() + "\r\n";
        const std::string answer =
            Authorized(method.toStdString(), target.toStdString(), headers, body.toStdString());
        QCOMPARE(RawClient::StatusOf(answer), status);
        QCOMPARE(f->Storage().Files(std::stoll(m_itemId)).size(), filesBefore);
    }

    // A DOCTYPE is skipped and its entities are never fetched or expanded.
    void externalEntityNotExpanded()
    {
        const std::string answer = Authorized(
            "POST", "/items/create", "Content-Type: text/xml\r\n",
            "<?xml version=\"1.0\"?><!DOCTYPE item [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
            "<item><subject>&x;</subject><project><name>Personal</name></project></item>");
        QCOMPARE(RawClient::StatusOf(answer), 200);
        const auto item =
            f->Storage().ItemById(ItemIdOf(QString::fromStdString(answer)).toLongLong());
        QVERIFY(item);
        QCOMPARE(item->subject, std::string("&x;"));
    }

    // An upload above the limit is refused from its announced length, before its body.
    void oversizeUploadRefusedUnread()
    {
        RawClient c(f->HttpPort());
        const std::string target = "/items/uploadss";
        c.Send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
               DigestLine(Nonce(f->HttpPort()), "POST", target) +
               "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 50000000\r\n\r\n");
        QCOMPARE(RawClient::StatusOf(c.ReadAnswer()), 413);
    }

    // A client that announces a body and goes away half-way stores nothing.
    void truncatedUploadStoresNothing()
    {
        const std::string body =
            UploadBody(m_itemId, "zopple1.png", "image/png", SolidPng(64, 64, 0));
        {
            RawClient c(f->HttpPort());
            const std::string target = "/items/uploadss";
            c.Send("POST " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                   DigestLine(Nonce(f->HttpPort()), "POST", target) +
                   "Content-Type: multipart/form-data; boundary=----------hhhhhhhhddddddsssssss\r\n"
                   "Content-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, body.size() / 2));
        }
        QTest::qWait(300);
        QVERIFY(f->Storage().Files(std::stoll(m_itemId)).empty());
        QCOMPARE(RawClient::StatusOf(Exchange(f->HttpsPort(), Request("GET", "/", "", ""), true)),
                 200);
    }

    // Basic on plain HTTP is never checked, and the challenge there names Digest only.
    void basicOnPlainHttpRefused()
    {
        const std::string answer =
            Exchange(f->HttpPort(), Request("GET", "/summary/active_projects.xml",
                                            "Authorization: Basic YW5uOnNlY3JldDEyMw==\r\n", ""));
        QCOMPARE(RawClient::StatusOf(answer), 401);
        QVERIFY(answer.find("WWW-Authenticate: Digest") != std::string::npos);
        QVERIFY(answer.find("Basic") == std::string::npos);
    }

    void replayedDigestRefused()
    {
        const std::string target = "/summary/active_projects.xml";
        const std::string line = DigestLine(Nonce(f->HttpPort()), "GET", target);
        const std::string first = Exchange(f->HttpPort(), Request("GET", target, line, ""));
        QCOMPARE(RawClient::StatusOf(first), 200);
        // The account's own list is kept by no cache on the way.
        QVERIFY(first.find("\r\nCache-Control: private, no-store\r\n") != std::string::npos);
        QCOMPARE(RawClient::StatusOf(Exchange(f->HttpPort(), Request("GET", target, line, ""))),
                 401);
    }

    void digestForAnotherRequestRefused()
    {
        // An answer computed for one path does not open another.
        const std::string line =
            DigestLine(Nonce(f->HttpPort()), "GET", "/personal/remote_login_code.xml");
        QCOMPARE(RawClient::StatusOf(Exchange(
                     f->HttpPort(), Request("GET", "/summary/active_projects.xml", line, ""))),
                 401);
    }

    void unknownNonceIsStale()
    {
        const std::string answer = Exchange(
            f->HttpPort(),
            Request("GET", "/summary/active_projects.xml",
                    DigestLine(std::string(48, 'a'), "GET", "/summary/active_projects.xml"), ""));
        QCOMPARE(RawClient::StatusOf(answer), 401);
        QVERIFY(answer.find("stale=true") != std::string::npos);
    }

    void malformedAuthorizationHeaders_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("scheme alone") << QByteArray("Digest");
        QTest::newRow("unclosed quote") << QByteArray("Digest username=\"ann");
        QTest::newRow("doubled parameter")
            << QByteArray("Digest username=\"ann\", username=\"bob\"");
        QTest::newRow("unknown algorithm")
            << QByteArray("Digest username=\"ann\", algorithm=SHA-512-256");
        QTest::newRow("basic, not base64") << QByteArray("Basic !!!");
        QTest::newRow("very long") << QByteArray("Digest username=\"") + QByteArray(20000, 'a');
    }

    void malformedAuthorizationHeaders()
    {
        QFETCH(QByteArray, header);
        const std::string answer =
            Exchange(f->HttpPort(), Request("GET", "/summary/active_projects.xml",
                                            "Authorization: " + header.toStdString() + "\r\n", ""));
        const int status = RawClient::StatusOf(answer);
        QVERIFY2(status == 401 || status == 431 || status == 413, answer.c_str());
    }

    // A client that opens a connection and stalls is cut off after the idle time-out.
    void slowClientTimesOut()
    {
        RawClient c(f->HttpPort());
        QVERIFY(c.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        QVERIFY(c.ClosedWithin(10000));
    }

    // After the limit of failures, even the right password waits: per account, and per
    // address for every account.
    void signInFailuresSlowed()
    {
        qs::ServerSettings settings;
        settings.signInFailureLimit = 2;
        ServerFixture g(settings);
        QVERIFY(g.started);
        auto comm = g.Comm();
        QCOMPARE(CreateAccount(comm.get(), kUser, "ann@example.com", kPassword), QString());
        const std::string target = "/summary/active_projects.xml";
        const auto attempt = [&](const std::string& password) {
            return RawClient::StatusOf(Exchange(
                g.HttpPort(),
                Request("GET", target,
                        DigestLine(Nonce(g.HttpPort()), "GET", target, "00000001", password), "")));
        };
        QCOMPARE(attempt(kPassword), 200);
        QCOMPARE(attempt("guess-1"), 401);
        QCOMPARE(attempt("guess-2"), 401);
        const std::string refused =
            Exchange(g.HttpPort(),
                     Request("GET", target, DigestLine(Nonce(g.HttpPort()), "GET", target), ""));
        QCOMPARE(RawClient::StatusOf(refused), 429);
        QVERIFY(refused.find("Retry-After: ") != std::string::npos);
    }

    // Without credentials a request with a body is refused from its head alone: the
    // service neither waits for the body nor keeps any of it.
    void unauthenticatedBodyRefusedUnread_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("length");
        QTest::newRow("upload") << "/items/uploadss" << 900000;
        QTest::newRow("item") << "/items/create" << 60000;
    }

    void unauthenticatedBodyRefusedUnread()
    {
        QFETCH(QString, target);
        QFETCH(int, length);
        RawClient c(f->HttpPort());
        c.Send("POST " + target.toStdString() +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
               "boundary=x\r\nContent-Length: " +
               std::to_string(length) + "\r\n\r\n" + std::string(100, 'x'));
        const std::string answer = c.ReadAnswer(3000);
        QCOMPARE(RawClient::StatusOf(answer), 401);
        QVERIFY(answer.find("WWW-Authenticate: Digest") != std::string::npos);
    }

    // A head that trickles in byte by byte, each well inside the idle time, is cut off
    // once the head's own time is over.
    void tricklingHeadCutOff()
    {
        RawClient c(f->HttpPort());
        QVERIFY(c.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        QElapsedTimer timer;
        timer.start();
        bool closed = false;
        while (!closed && timer.elapsed() < 8000) {
            c.Send("X");
            closed = c.ClosedWithin(200);
        }
        QVERIFY(closed);
        QVERIFY2(timer.elapsed() < 4500, std::to_string(timer.elapsed()).c_str());
    }

    // An authenticated body that crawls in below the minimum rate is cut off too.
    void crawlingBodyCutOff()
    {
        qs::ServerSettings settings;
        settings.minBodyBytesPerSecond = 50000;
        settings.bodyGraceSeconds = 1;
        ServerFixture g(settings);
        QVERIFY(g.started);
        auto comm = g.Comm();
        QCOMPARE(CreateAccount(comm.get(), kUser, "ann@example.com", kPassword), QString());
        RawClient c(g.HttpPort());
        const std::string target = "/items/uploadss";
        c.Send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
               DigestLine(Nonce(g.HttpPort()), "POST", target) +
               "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 900000\r\n\r\n");
        QElapsedTimer timer;
        timer.start();
        bool closed = false;
        while (!closed && timer.elapsed() < 8000) {
            c.Send(std::string(100, 'x'));
            closed = c.ClosedWithin(200);
        }
        QVERIFY(closed);
        QVERIFY2(timer.elapsed() < 4000, std::to_string(timer.elapsed()).c_str());
    }

    void oldTlsVersionsRefused_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("TLS 1.0") << TLS1_VERSION << false;
        QTest::newRow("TLS 1.1") << TLS1_1_VERSION << false;
        QTest::newRow("TLS 1.2") << TLS1_2_VERSION << true;
        QTest::newRow("TLS 1.3") << TLS1_3_VERSION << true;
    }

    void oldTlsVersionsRefused()
    {
        QFETCH(int, version);
        QFETCH(bool, accepted);
        RawClient c(f->HttpsPort(), true, version, version);
        QCOMPARE(c.Handshaken(), accepted);
    }

    // The site (its sign-in form, the remote-login page) is sent to https; the program's
    // own requests stay on plain HTTP. Over TLS browsers are told to keep to it, except
    // under loopback names, where that would cover every local server.
    void siteOnlyOverTls()
    {
        const std::string moved =
            Exchange(f->HttpPort(), "GET /sessions/new?remote_login_code=abc HTTP/1.0\r\nHost: "
                                    "localhost\r\n\r\n");
        QCOMPARE(RawClient::StatusOf(moved), 301);
        QVERIFY2(moved.find("Location: https://localhost:" + std::to_string(f->HttpsPort()) +
                            "/sessions/new?remote_login_code=abc\r\n") != std::string::npos,
                 moved.c_str());
        QCOMPARE(RawClient::StatusOf(Exchange(
                     f->HttpPort(), Request("POST", "/sessions", "", "login=ann&password=x"))),
                 403);
        QCOMPARE(RawClient::StatusOf(Exchange(
                     f->HttpPort(), Request("GET", "/summary/active_projects.xml", "", ""))),
                 401);
        const std::string named = Exchange(
            f->HttpsPort(), "GET /sessions/new HTTP/1.0\r\nHost: quorvel.example\r\n\r\n", true);
        QCOMPARE(RawClient::StatusOf(named), 200);
        QVERIFY(named.find("Strict-Transport-Security: max-age=31536000") != std::string::npos);
        const std::string loopback =
            Exchange(f->HttpsPort(), "GET /sessions/new HTTP/1.0\r\nHost: localhost\r\n\r\n", true);
        QCOMPARE(RawClient::StatusOf(loopback), 200);
        QVERIFY(loopback.find("Strict-Transport-Security") == std::string::npos);
    }

    // The generated authority vouches only for the service's names, and its key is kept
    // nowhere: the data directory holds the authority's certificate, the server's
    // certificate and the server's key only.
    void generatedAuthorityConstrained()
    {
        const std::string dir = f->dataDir.path().toStdString() + "/tls/";
        QCOMPARE(QDir(QString::fromStdString(dir)).entryList(QDir::Files),
                 QStringList({"ca.pem", "cert.pem", "key.pem"}));
        const auto read = [&](const char* name) {
            BIO* bio = BIO_new_file((dir + name).c_str(), "r");
            X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
            BIO_free(bio);
            return cert;
        };
        X509* ca = read("ca.pem");
        X509* leaf = read("cert.pem");
        QVERIFY(ca && leaf);
        QVERIFY(X509_check_ca(ca) > 0);
        QVERIFY(X509_get_ext_by_NID(ca, NID_name_constraints, -1) >= 0);
        QCOMPARE(X509_check_ca(leaf), 0);
        BIO* keyFile = BIO_new_file((dir + "key.pem").c_str(), "r");
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyFile, nullptr, nullptr, nullptr);
        BIO_free(keyFile);
        QVERIFY(key && X509_check_private_key(leaf, key) == 1);
        QVERIFY(X509_check_private_key(ca, key) != 1);
        // The server's certificate checks out against the authority for its names.
        for (const char* host : {"localhost", "elsewhere.example"}) {
            X509_STORE* store = X509_STORE_new();
            X509_STORE_add_cert(store, ca);
            X509_STORE_CTX* ctx = X509_STORE_CTX_new();
            X509_STORE_CTX_init(ctx, store, leaf, nullptr);
            X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(ctx), host, 0);
            QCOMPARE(X509_verify_cert(ctx) == 1, std::string(host) == "localhost");
            X509_STORE_CTX_free(ctx);
            X509_STORE_free(store);
        }
        EVP_PKEY_free(key);
        X509_free(ca);
        X509_free(leaf);
    }

    void sessionCookieFlags()
    {
        // The site's cookies are out of scripts' reach and never sent cross-site.
        const std::string answer =
            Exchange(f->HttpsPort(), Request("GET", "/sessions/new", "", ""), true);
        QCOMPARE(RawClient::StatusOf(answer), 200);
        QVERIFY(answer.find("Set-Cookie: qv_csrf=") != std::string::npos);
        QVERIFY(answer.find("HttpOnly; SameSite=Strict; Secure") != std::string::npos);
        QVERIFY(answer.find("X-Content-Type-Options: nosniff") != std::string::npos);
    }

    void formPostWithoutCsrfTokenRefused()
    {
        const std::string answer =
            Exchange(f->HttpsPort(),
                     Request("POST", "/sessions",
                             "Content-Type: application/x-www-form-urlencoded\r\nCookie: qv_csrf=" +
                                 std::string(64, 'a') + "\r\n",
                             "login=ann&password=secret123&csrf=" + std::string(64, 'b')),
                     true);
        QCOMPARE(RawClient::StatusOf(answer), 403);
        QVERIFY(answer.find("qv_session=") == std::string::npos);
    }

    void signUpOnPlainHttpRefused()
    {
        const std::string answer = Exchange(
            f->HttpPort(),
            Request("POST", "/signup/create?plan=Free", "Content-Type: text/xml\r\n",
                    "<user><login>eve</login><email>e@example.com</email><password>secret123"
                    "</password><password_confirmation>secret123</password_confirmation></user>"));
        QCOMPARE(RawClient::StatusOf(answer), 403);
        QVERIFY(!f->Storage().FindAccount("eve"));
    }
};

QTEST_GUILESS_MAIN(TestHostileInput)
#include "tst_hostile_input.moc"
