// The site's forms over plain requests: signing in with the password, signing out, and a
// password reset, after which the program signs in with the new password only.

#include "http/sign_in_throttle.h"
#include "server/raw_client.h"
#include "server/server_fixture.h"
#include "server/web/site_client.h"
#include "service/account/create_account.h"
#include "service/active_projects.h"
#include "web/web_site.h"

#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>

namespace {

using Page = SiteClient::Page;

std::string FieldOf(const std::string& page, const std::string& name)
{
    return SiteClient::FieldOf(page, name);
}

} // namespace

class TestWebForms : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerFixture> f;
    std::unique_ptr<SiteClient> m_site;

    Page Get(const std::string& target) { return m_site->Get(target); }
    Page Post(const std::string& target, const std::string& form)
    {
        return m_site->Post(target, form);
    }

    // Stores the given password in the client profile and loads the projects over a new connection
    // object, so no earlier sign-in can carry the request. The result is 0 when the service
    // accepts the password and 3 when it does not.
    int ProgramSignsIn(const QString& password)
    {
        f->client.SignedIn(QStringLiteral("ann"), password);
        auto comm = f->Comm();
        ProjectList projects;
        return LoadActiveProjects(comm.get(), &projects, false);
    }

private slots:
    void init()
    {
        f = std::make_unique<ServerFixture>();
        QVERIFY2(f->started, f->startError.c_str());
        m_site = std::make_unique<SiteClient>(f->HttpsPort());
        auto comm = f->Comm();
        QCOMPARE(CreateAccount(comm.get(), QStringLiteral("ann"), QStringLiteral("ann@example.com"),
                               QStringLiteral("secret123")),
                 QString());
    }
    void cleanup() { f.reset(); }

    void signInAndOut_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::newRow("right password") << "secret123" << 303;
        QTest::newRow("wrong password") << "secret124" << 401;
    }

    void signInAndOut()
    {
        QFETCH(QString, password);
        QFETCH(int, status);
        const Page form = Get("/sessions/new");
        QCOMPARE(form.status, 200);
        // The form has to be fetched before posting: its csrf value goes back in the post, along
        // with the cookies that came with the page.
        const std::string csrf = FieldOf(form.text, "csrf");
        QVERIFY(!csrf.empty());
        const Page signedIn =
            Post("/sessions", "login=ann&password=" + password.toStdString() + "&csrf=" + csrf);
        QCOMPARE(signedIn.status, status);
        const Page projects = Get("/projects");
        if (status != 303) {
            QCOMPARE(projects.status, 303); // back to the sign-in form
            return;
        }
        QCOMPARE(projects.status, 200);
        QVERIFY(projects.text.find("Projects of ann") != std::string::npos);
        // The csrf value from the sign-in form is still accepted after signing in, so it need not
        // be read again.
        QCOMPARE(Post("/sessions/end", "csrf=" + csrf).status, 303);
        // The projects page redirects once more, which shows that the session has ended and not
        // just that the post was answered.
        QCOMPARE(Get("/projects").status, 303);
    }

    void passwordReset()
    {
        const std::string link = f->app->Site().MakeResetLink(f->Storage().FindAccount("ann")->id);
        // The link is absolute, but the request goes to the plain HTTP port, so only the part from
        // the path onwards is used.
        const std::string target = link.substr(link.find("/account/reset"));
        const Page form = Get(target);
        QCOMPARE(form.status, 200);
        const std::string csrf = FieldOf(form.text, "csrf");
        const std::string token = FieldOf(form.text, "token");
        // Too short: refused, and the link still works.
        QCOMPARE(Post("/account/reset", "token=" + token + "&csrf=" + csrf +
                                            "&password=short&password_confirmation=short")
                     .status,
                 422);
        QCOMPARE(Post("/account/reset", "token=" + token + "&csrf=" + csrf +
                                            "&password=new-secret&password_confirmation=new-secret")
                     .status,
                 200);
        // The link is used up.
        QCOMPARE(Get(target).status, 403);
        QCOMPARE(ProgramSignsIn(QStringLiteral("new-secret")), 0);
        // The old password must fail as well; otherwise the reset would only have added a second
        // one.
        QCOMPARE(ProgramSignsIn(QStringLiteral("secret123")), 3);
    }

    // Whoever knew the old password loses what it opened: sessions, older reset links and
    // remote-login codes all end with a reset.
    void resetEndsWhatTheOldPasswordOpened()
    {
        const std::int64_t ann = f->Storage().FindAccount("ann")->id;
        const std::string csrf = FieldOf(Get("/sessions/new").text, "csrf");
        QCOMPARE(Post("/sessions", "login=ann&password=secret123&csrf=" + csrf).status, 303);
        QCOMPARE(Get("/projects").status, 200);
        const std::string older = f->app->Site().MakeResetLink(ann);
        const std::string link = f->app->Site().MakeResetLink(ann);
        QVERIFY(f->Storage().PutCode(std::string(64, 'c'), ann, time(nullptr) + 60));
        const std::string token = link.substr(link.find("token=") + 6);
        QCOMPARE(Post("/account/reset", "token=" + token + "&csrf=" + csrf +
                                            "&password=new-secret&password_confirmation=new-secret")
                     .status,
                 200);
        QCOMPARE(Get("/projects").status, 303);
        QCOMPARE(Get(older.substr(older.find("/account/reset"))).status, 403);
        QVERIFY(!f->Storage().TakeCode(std::string(64, 'c'), time(nullptr)));
    }

    // Asking again and again keeps a few live links per account, and logs no more.
    void forgotPageKeepsFewLinks()
    {
        const std::string csrf = FieldOf(Get("/account/forgot").text, "csrf");
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(Post("/account/forgot", "login=ann&csrf=" + csrf).status, 200);
        }
        QCOMPARE(f->logged.size(), std::size_t(qs::WebSite::kMaxLiveResetLinks));
        // The operator's link is made whatever the page left.
        QVERIFY(!f->app->Site().MakeResetLink(f->Storage().FindAccount("ann")->id).empty());
    }

    // One address asking for resets of many accounts is slowed, whoever it names.
    void forgotPageLimitsEachAddress()
    {
        const std::string csrf = FieldOf(Get("/account/forgot").text, "csrf");
        for (unsigned i = 0; i < qs::WebSite::kForgotPerAddress; ++i) {
            const std::string login = "nobody" + std::to_string(i);
            QCOMPARE(Post("/account/forgot", "login=" + login + "&csrf=" + csrf).status, 200);
        }
        const auto refused = Post("/account/forgot", "login=ann&csrf=" + csrf);
        QCOMPARE(refused.status, 429);
        QVERIFY(refused.text.find("Too many reset requests") != std::string::npos);
        QVERIFY(f->logged.empty()); // no link was made for ann
    }

    // Nothing behind a sign-in is kept by a browser's cache after sign-out.
    void signedInAnswersNotCached()
    {
        const std::string csrf = FieldOf(Get("/sessions/new").text, "csrf");
        QCOMPARE(Post("/sessions", "login=ann&password=secret123&csrf=" + csrf).status, 303);
        const std::int64_t ann = f->Storage().FindAccount("ann")->id;
        qs::Item item;
        item.accountId = ann;
        item.projectId = f->Storage().Projects(ann).at(0).id;
        item.subject = "s";
        qs::StoredFile file;
        file.itemId = f->Storage().CreateItem(item);
        file.contentType = "image/png";
        const std::unique_ptr<qs::FileUpload> upload = f->Storage().BeginFile();
        QVERIFY(upload->Write("\x89PNG\r\n\x1a\n"));
        const std::int64_t fileId = upload->Record(file);
        QVERIFY(fileId > 0);
        for (const std::string& target :
             {std::string("/projects"), "/items/" + std::to_string(file.itemId),
              "/files/" + std::to_string(fileId)}) {
            const Page page = Get(target);
            QVERIFY2(page.text.find("\r\nCache-Control: private, no-store\r\n") !=
                         std::string::npos,
                     target.c_str());
        }
    }

    // Wrong passwords from many addresses do not lock the owner out: each address is
    // slowed for the account, new addresses wait once the account has failed too often,
    // and the address the owner signed in from goes on working.
    void strangersCannotLockTheOwnerOut()
    {
        qs::ServerSettings settings;
        settings.signInFailureLimit = 2;
        f = std::make_unique<ServerFixture>(settings);
        m_site = std::make_unique<SiteClient>(f->HttpsPort());
        auto comm = f->Comm();
        QCOMPARE(CreateAccount(comm.get(), QStringLiteral("ann"), QStringLiteral("ann@example.com"),
                               QStringLiteral("secret123")),
                 QString());
        const std::string csrf = FieldOf(Get("/sessions/new").text, "csrf");
        const auto signIn = [&](const char* from, const std::string& password) {
            const std::string form = "login=ann&password=" + password + "&csrf=" + csrf;
            RawClient c(f->HttpsPort(), true, 0, 0, from);
            c.Send("POST /sessions HTTP/1.0\r\nHost: localhost\r\nCookie: " + m_site->Cookies() +
                   "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(form.size()) + "\r\n\r\n" + form);
            return RawClient::StatusOf(c.ReadAnswer());
        };
        QCOMPARE(signIn("127.0.0.1", "secret123"), 303);
        const int wide = 2 * int(qs::SignInThrottle::kWideFactor);
        for (int i = 0; i < wide; ++i) {
            const std::string from = "127.0.1." + std::to_string(1 + i / 2);
            QCOMPARE(signIn(from.c_str(), "guess-" + std::to_string(i)), 401);
        }
        QCOMPARE(signIn("127.0.1.1", "secret123"), 429); // that address had its tries
        QCOMPARE(signIn("127.0.2.1", "secret123"), 429); // a new address waits
        QCOMPARE(signIn("127.0.0.1", "secret123"), 303); // the owner's does not
    }

    // A store that fails under the running service is said as such (503, logged), never
    // as a wrong password that would also feed the throttle. SQLite: a table gone for a
    // moment; PostgreSQL: the server drops the service's connections (a restart).
    void storageFaultAnswered503()
    {
        const std::string csrf = FieldOf(Get("/sessions/new").text, "csrf");
        Page page;
        if (!f->database.empty()) {
            QVERIFY(PgDropConnections(f->database));
            page = Post("/sessions", "login=ann&password=secret123&csrf=" + csrf);
        } else {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(f->dataDir.filePath("quorvel.sqlite").toUtf8().constData(), &db),
                     SQLITE_OK);
            QCOMPARE(
                sqlite3_exec(db, "ALTER TABLE accounts RENAME TO gone", nullptr, nullptr, nullptr),
                SQLITE_OK);
            page = Post("/sessions", "login=ann&password=secret123&csrf=" + csrf);
            sqlite3_exec(db, "ALTER TABLE gone RENAME TO accounts", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        QCOMPARE(page.status, 503);
        QVERIFY(!f->logged.empty() && f->logged.back().rfind("storage failed: ", 0) == 0);
        QCOMPARE(Post("/sessions", "login=ann&password=secret123&csrf=" + csrf).status, 303);
    }

    void forgotPageLogsTheLink()
    {
        const std::string csrf = FieldOf(Get("/account/forgot").text, "csrf");
        QCOMPARE(Post("/account/forgot", "login=ann&csrf=" + csrf).status, 200);
        // An unknown login gets the same 200 as a known one, so the page does not reveal which
        // accounts exist. Only the log differs, with a single line for the two posts.
        QCOMPARE(Post("/account/forgot", "login=nobody&csrf=" + csrf).status, 200);
        QCOMPARE(f->logged.size(), std::size_t(1));
        QVERIFY(f->logged[0].find("password reset for ann: https://") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TestWebForms)
#include "tst_web_forms.moc"
