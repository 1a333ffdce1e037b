// The site's forms over plain requests: signing in with the password, signing out, and a
// password reset, after which the program signs in with the new password only.

#include "server/raw_client.h"
#include "server/server_fixture.h"
#include "service/account/create_account.h"
#include "service/active_projects.h"
#include "web/web_site.h"

#include <QTest>
#include <regex>

namespace {

struct Page
{
    int status = 0;
    std::string text;
};

std::string CookieOf(const std::string& answer, const std::string& name)
{
    std::smatch m;
    const std::regex re("Set-Cookie: " + name + "=([0-9a-f]*)");
    return std::regex_search(answer, m, re) ? m[1].str() : std::string();
}

std::string FieldOf(const std::string& page, const std::string& name)
{
    std::smatch m;
    const std::regex re("name=\"" + name + "\" value=\"([^\"]*)\"");
    return std::regex_search(page, m, re) ? m[1].str() : std::string();
}

} // namespace

class TestWebForms : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerFixture> f;
    std::string m_cookies;

    Page Get(const std::string& target)
    {
        return Send("GET " + target + " HTTP/1.0\r\nHost: localhost\r\nCookie: " + m_cookies +
                    "\r\n\r\n");
    }
    Page Post(const std::string& target, const std::string& form)
    {
        return Send("POST " + target + " HTTP/1.0\r\nHost: localhost\r\nCookie: " + m_cookies +
                    "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(form.size()) + "\r\n\r\n" + form);
    }
    Page Send(const std::string& bytes)
    {
        // The site is served over TLS only.
        RawClient c(f->HttpsPort(), true);
        c.Send(bytes);
        Page p;
        p.text = c.ReadAnswer();
        p.status = RawClient::StatusOf(p.text);
        for (const char* name : {"qv_csrf", "qv_session"}) {
            const std::string value = CookieOf(p.text, name);
            if (p.text.find(std::string("Set-Cookie: ") + name + "=") != std::string::npos) {
                Keep(name, value);
            }
        }
        return p;
    }
    void Keep(const std::string& name, const std::string& value)
    {
        std::string kept;
        std::regex re("(^|; )" + name + "=[0-9a-f]*");
        kept = std::regex_replace(m_cookies, re, "");
        if (kept.rfind("; ", 0) == 0) {
            kept.erase(0, 2);
        }
        if (!value.empty()) {
            kept += (kept.empty() ? "" : "; ") + name + "=" + value;
        }
        m_cookies = kept;
    }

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
        m_cookies.clear();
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
        QCOMPARE(Post("/sessions/end", "csrf=" + csrf).status, 303);
        QCOMPARE(Get("/projects").status, 303);
    }

    void passwordReset()
    {
        const std::string link = f->app->Site().MakeResetLink(f->Storage().FindAccount("ann")->id);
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
        QCOMPARE(ProgramSignsIn(QStringLiteral("secret123")), 3);
    }

    void forgotPageLogsTheLink()
    {
        const std::string csrf = FieldOf(Get("/account/forgot").text, "csrf");
        QCOMPARE(Post("/account/forgot", "login=ann&csrf=" + csrf).status, 200);
        QCOMPARE(Post("/account/forgot", "login=nobody&csrf=" + csrf).status, 200);
        QCOMPARE(f->logged.size(), std::size_t(1));
        QVERIFY(f->logged[0].find("password reset for ann: https://") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TestWebForms)
#include "tst_web_forms.moc"
