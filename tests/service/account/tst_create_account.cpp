/*
 * Runs account sign-up against local test servers and checks both what is sent and what text comes
 * back. SignUpContext builds a context in which port 443 of "localhost" leads to a TLS test
 * server. CreateAccount then sends a GET probe followed by a POST with the account as XML. An
 * empty result means the account was created, and other results are text for the user. The tests
 * queue server answers in that same order, probe first, and read the recorded requests back by
 * index.
 */
#include "account_fixture.h"
#include "service/account/create_account.h"
#include "service/account/service_account_creation.h"

#include <QTest>

namespace {

// Expected both when the probe fails and when the POST is answered with a failure status that
// carries no error list.
const QString kUnreachable = QStringLiteral("There were problems contacting the server.");
// Expected when the probe succeeded but the POST got no answer. The trailing 2 is the only thing
// that tells the two cases apart.
const QString kNotSent = QStringLiteral("There were problems contacting the server.2");

} // namespace

class TestCreateAccount : public QObject
{
    Q_OBJECT

private:
    // The web host is "localhost" on the service port `port`; its port 443 is `tls`.
    static ServiceContext SignUpContext(ServiceFixture& f, const TestHttpServer& tls, int port)
    {
        // TrustServer comes last, so a test that wants an untrusted certificate has to undo it
        // after calling this function.
        ServiceContext context = f.Context(tls);
        MapLocalhostPort(context, 443, tls);
        f.Configure(QStringLiteral("localhost"), port);
        TrustServer(f, tls);
        return context;
    }

private slots:
    void init() { DropProxyEnvironment(); }

    void signUpGoesOverTlsToPort443WhateverThePortSays()
    {
        TestHttpServer tls(true);
        ServiceFixture f;
        f.SignedIn(); // someone else's stored credentials must not travel with the sign-up
        // Port 80 is configured but not mapped to a server here, so requests can reach `tls` only
        // if the sign-up picks port 443 itself.
        CInetComm comm(SignUpContext(f, tls, 80));

        // The values hold the characters XML treats specially plus one non-ASCII letter, to
        // exercise both escaping and encoding.
        const QString result =
            CreateAccount(&comm, QStringLiteral("a&b"), QStringLiteral("<a@b.example>"),
                          QStringLiteral("p\"w&<>\u00e9"));
        QCOMPARE(result, QString());
        QVERIFY(!comm.Connection());

        const auto requests = tls.Requests();
        QCOMPARE(requests.size(), size_t(2));
        const auto& probe = requests[0];
        QCOMPARE(probe.method, std::string("GET"));
        QCOMPARE(probe.target, std::string("/"));
        const auto& post = requests[1];
        QCOMPARE(post.method, std::string("POST"));
        QCOMPARE(post.target, std::string("/signup/create?plan=Free"));
        QCOMPARE(post.version, std::string("HTTP/1.0"));
        // In element text &, < and > become entities while the double quote stays as it is. The
        // letter U+00E9 is sent as the two UTF-8 bytes C3 A9.
        const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><user>"
                                 "<login>a&amp;b</login>"
                                 "<email>&lt;a@b.example&gt;</email>"
                                 "<password>p\"w&amp;&lt;&gt;\xc3\xa9</password>"
                                 "<password_confirmation>p\"w&amp;&lt;&gt;\xc3\xa9"
                                 "</password_confirmation></user>";
        QCOMPARE(post.body, body);
        QVERIFY(post.head.find("\r\nContent-Type: text/xml; charset=utf-8\r\n") !=
                std::string::npos);
        // The length counts bytes after escaping and encoding, so U+00E9 counts as two. The match
        // is exact, with no space after the colon.
        QVERIFY(post.head.find("\r\nContent-Length:" + std::to_string(body.size()) + "\r\n") !=
                std::string::npos);
        // The probe is checked as well as the POST, since stored credentials could leak with
        // either.
        for (const auto& r : requests) {
            QVERIFY(r.tls);
            QVERIFY(!r.HasHeader("Authorization"));
            QCOMPARE(r.Header("Host"), std::string("localhost"));
        }
    }

    void openServiceConnectionIsClosedFirst()
    {
        // The service itself on plain HTTP under the same host name: without closing that
        // connection, the sign-up would take it for an accepted one and post in the clear.
        TestHttpServer plain;
        TestHttpServer tls(true);
        ServiceFixture f;
        f.SignedIn();
        CInetComm comm(SignUpContext(f, tls, plain.Port()));
        QString answer;
        // Opens the plain connection and leaves it open, which is the state the sign-up has to
        // deal with.
        QCOMPARE(comm.XmlRequest(HttpVerb::Get, QStringLiteral("x"), QString(), answer), 0);
        QVERIFY(comm.Connection());

        QCOMPARE(CreateAccount(&comm, QStringLiteral("anna"), QStringLiteral("a@b.example"),
                               QStringLiteral("secret1")),
                 QString());
        // Still two after the sign-up; a third request here would mean that account data went out
        // unencrypted.
        QCOMPARE(plain.Requests().size(), size_t(2)); // the probe and "x" only
        QCOMPARE(tls.Requests().size(), size_t(2));
        QCOMPARE(tls.Requests()[1].method, std::string("POST"));
        QVERIFY(!comm.Connection());
    }

    // Each row gives the status and body of the answer to the POST, and the text CreateAccount
    // must return for them.
    void answerDecidesTheResult_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("result");
        QTest::newRow("two errors") << 422
                                    << "<errors><error>Login has already been taken</error>"
                                       "<error>Email is invalid</error></errors>"
                                    << "Login has already been taken\nEmail is invalid\n";
        // An error list counts as a failure even when the status reports success.
        QTest::newRow("errors with success status")
            << 200 << "<?xml version=\"1.0\"?><errors><error>Password is too short</error></errors>"
            << "Password is too short\n";
        // The error inside <field> is a grandchild of the root and is skipped, which leaves just
        // "top".
        QTest::newRow("only the root's own error children")
            << 422 << "<errors><field><error>nested</error></field><error>top</error></errors>"
            << "top\n";
        // Each error adds its text and a line feed, so an empty one yields "\n". That is not an
        // empty string and therefore still reads as a failure.
        QTest::newRow("empty error element") << 422 << "<errors><error/></errors>"
                                             << "\n";
        QTest::newRow("created, no errors") << 201 << "<user><login>anna</login></user>"
                                            << "";
        QTest::newRow("ok, empty answer") << 200 << ""
                                          << "";
        QTest::newRow("redirect after creation") << 302 << ""
                                                 << "";
        // The body has no error list to quote, so the general text stands in for it.
        QTest::newRow("refused without a reason") << 500 << "<html>oops</html>" << kUnreachable;
    }

    void answerDecidesTheResult()
    {
        QFETCH(int, status);
        QFETCH(QString, answer);
        TestHttpServer tls(true);
        // Answers are used up in order: this one goes to the probe, the next to the POST.
        tls.Enqueue(AnswerWith(200));
        tls.Enqueue(AnswerWith(status, answer.toStdString()));
        ServiceFixture f;
        CInetComm comm(SignUpContext(f, tls, 80));
        QTEST(CreateAccount(&comm, QStringLiteral("anna"), QStringLiteral("a@b.example"),
                            QStringLiteral("secret1")),
              "result");
        QVERIFY(f.messages.shown.isEmpty());
        QVERIFY(!comm.Connection());
    }

    // `failure` selects the server setup in the test below. An empty `message` means that no
    // message may be shown.
    void serviceNotReachable_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("certificate not trusted") << "untrusted" << kUnreachable << "";
        QTest::newRow("probe refused") << "401" << kUnreachable << "";
        QTest::newRow("probe answered 500") << "500" << kUnreachable << "Error Code is 500";
        QTest::newRow("request not sent") << "drop" << kNotSent << "";
    }

    void serviceNotReachable()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        TestHttpServer tls(true);
        ServiceFixture f;
        ServiceContext context = SignUpContext(f, tls, 80);
        if (failure == "untrusted") {
            // Takes back the trust that SignUpContext has just set up, so the TLS handshake fails
            // before a request is made.
            settings::WriteString(f.profile, settings::kServerCaFile, QString());
        } else if (failure == "401") {
            tls.RequireAuth(TestHttpServer::Scheme::Basic, "someone", "else");
        } else if (failure == "500") {
            tls.Enqueue(AnswerWith(500));
        } else {
            // The probe must succeed, otherwise the run would end before the POST whose loss is
            // tested here.
            tls.Enqueue(AnswerWith(200));
            TestHttpServer::Answer dropped; // every time: the client retries once
            dropped.dropAfter = 0;
            tls.SetDefault(dropped);
        }
        CInetComm comm(context);
        QTEST(CreateAccount(&comm, QStringLiteral("anna"), QStringLiteral("a@b.example"),
                            QStringLiteral("secret1")),
              "result");
        QVERIFY(!comm.Connection());
        if (message.isEmpty()) {
            QVERIFY(f.messages.shown.isEmpty());
        } else {
            QCOMPARE(f.messages.shown.size(), 1);
            QCOMPARE(f.messages.shown[0].text, message);
        }
        // Account data may leave only after an accepted probe, which among these rows happens in
        // "drop" alone.
        for (const auto& r : tls.Requests()) {
            QVERIFY(r.method != "POST" || failure == "drop");
        }
    }

    void dialogOperationUsesAClientOfItsOwn()
    {
        TestHttpServer tls(true);
        tls.Enqueue(AnswerWith(200));
        tls.Enqueue(AnswerWith(422, "<errors><error>Login is too short</error></errors>"));
        ServiceFixture f;
        // Built from a context, not from an existing CInetComm, yet it must send the same two
        // requests and return the error text unchanged.
        CServiceAccountCreation accounts(SignUpContext(f, tls, 80));
        QCOMPARE(accounts.CreateAccount(QStringLiteral("ann"), QStringLiteral("a@b.example"),
                                        QStringLiteral("secret1")),
                 QStringLiteral("Login is too short\n"));
        QCOMPARE(tls.Requests().size(), size_t(2));
        QVERIFY(tls.Requests()[1].body.find("<login>ann</login>") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TestCreateAccount)
#include "tst_create_account.moc"
