// The signed-in account's own forms: a new password, signing out everywhere, deleting
// items, files and the whole account; reset links by mail through a relay; and the log
// line of every refused sign-in.

#include "mail/smtp_mailer.h"
#include "server/server_fixture.h"
#include "server/smtp_recorder.h"
#include "server/web/site_client.h"
#include "service/account/create_account.h"
#include "service/active_projects.h"
#include "web/web_site.h"

#include <QFile>
#include <QTest>

// Drives a running server through both of its entrances: the web forms, with a client that keeps
// cookies, and the desktop program's own requests. Each test starts the server itself, because
// some need mail settings, and gets the accounts ann and bob with the same password. After a form
// is posted, the effect is checked from several sides: the status, the storage, other sessions and
// whether the program can still sign in. Mail and thumbnails are handled in the background, so
// their queues are drained before the results are read.
class TestAccountPages : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerFixture> f;
    // The id is kept because some tests look up ann's data after her account, and with it the
    // lookup by name, is gone.
    std::int64_t m_ann = 0;

    void Start(qs::ServerSettings settings = {})
    {
        f = std::make_unique<ServerFixture>(settings);
        QVERIFY2(f->started, f->startError.c_str());
        // The accounts are created with the program's own request, which returns an empty string
        // on success. The second account shows that actions on the first do not reach it.
        for (const char* login : {"ann", "bob"}) {
            auto comm = f->Comm();
            QCOMPARE(CreateAccount(comm.get(), QString::fromLatin1(login),
                                   QString::fromLatin1(login) + QStringLiteral("@example.com"),
                                   QStringLiteral("secret123")),
                     QString());
        }
        m_ann = f->Storage().FindAccount("ann")->id;
    }

    // The password is tested by loading the project list with it. The tests expect 0 when it is
    // accepted and 3 when it is refused.
    int ProgramSignsIn(const QString& password)
    {
        f->client.SignedIn(QStringLiteral("ann"), password);
        auto comm = f->Comm();
        ProjectList projects;
        return LoadActiveProjects(comm.get(), &projects, false);
    }

    // An item of ann's with a screenshot and an attachment, sent as the program sends
    // them; its id, with the stored files in `stored`.
    std::int64_t ItemWithFiles(std::vector<qs::StoredFile>& stored)
    {
        qs::Project bugs;
        bugs.accountId = m_ann;
        bugs.name = "Bugs";
        // The project has to permit attachments, as a text file is uploaded besides the
        // screenshot. The item document then refers to the project by its name.
        bugs.allowAttachments = true;
        f->Storage().AddProject(bugs);
        f->client.SignedIn(QStringLiteral("ann"), QStringLiteral("secret123"));
        auto comm = f->Comm();
        QString answer;
        comm->XmlRequest(HttpVerb::Post, QStringLiteral("items/create"),
                         ItemDocument(QStringLiteral("s"), QStringLiteral("Bugs")), answer);
        const std::string id = ItemIdOf(answer).toStdString();
        PostUpload(*comm, UploadBody(id, "a.png", "image/png", SolidPng(400, 300, qRgb(9, 9, 9))));
        PostUpload(*comm, UploadBody(id, "log.txt", "text/plain", "log"));
        // Waits until the screenshot's thumbnail has been made, so that a later check that it is
        // gone means something.
        f->app->Thumbnails().Drain();
        // Callers rely on the order: the screenshot sent first is at index 0 and the text file at
        // index 1.
        stored = f->Storage().Files(std::stoll(id));
        return std::stoll(id);
    }

private slots:
    // Qt calls this after each test and each data row, even a failed one, so no server is carried
    // over into the next.
    void cleanup() { f.reset(); }

    // The rows separate the kinds of refusal: 403 for a wrong current password, 422 for an
    // unacceptable new one. The last row differs only in the case of its final letter, so the
    // repetition must match exactly.
    void changePassword_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("again");
        QTest::addColumn<int>("status");
        QTest::newRow("changed") << "secret123"
                                 << "new-secret"
                                 << "new-secret" << 303;
        QTest::newRow("wrong current password") << "secret124"
                                                << "new-secret"
                                                << "new-secret" << 403;
        QTest::newRow("too short") << "secret123"
                                   << "short"
                                   << "short" << 422;
        QTest::newRow("not repeated") << "secret123"
                                      << "new-secret"
                                      << "new-secreT" << 422;
    }

    // A change ends the account's other sessions, codes and reset links, as a reset does;
    // the browser that made it stays signed in.
    void changePassword()
    {
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, again);
        QFETCH(int, status);
        Start();
        SiteClient here(f->HttpsPort());
        SiteClient other(f->HttpsPort());
        QCOMPARE(here.SignIn("ann", "secret123"), 303);
        QCOMPARE(other.SignIn("ann", "secret123"), 303);
        // Made before the password change, so that the change can be seen to end it.
        const std::string link = f->app->Site().MakeResetLink(m_ann);
        // The values go into the form without encoding, which works because they contain only
        // letters, digits and hyphens.
        const SiteClient::Page answer =
            here.Post("/account/password", "csrf=" + here.Csrf() +
                                               "&current_password=" + current.toStdString() +
                                               "&password=" + fresh.toStdString() +
                                               "&password_confirmation=" + again.toStdString());
        QCOMPARE(answer.status, status);
        // The refused rows expect the exact opposite of the successful one below, which shows that
        // a refused change has no side effects.
        const bool changed = status == 303;
        QCOMPARE(here.Get("/projects").status, 200);
        // Without a valid session the page redirects, so 303 means signed out and 200 still signed
        // in.
        QCOMPARE(other.Get("/projects").status, changed ? 303 : 200);
        // The client takes a path rather than a full address, so everything before /account/reset
        // is cut off.
        QCOMPARE(here.Get(link.substr(link.find("/account/reset"))).status, changed ? 403 : 200);
        if (changed) {
            QVERIFY(answer.text.find("Location: /account?changed=1") != std::string::npos);
            QVERIFY(here.Get("/account?changed=1").text.find("Your password has been changed") !=
                    std::string::npos);
        }
        // Both passwords are tried so that exactly one works: after a change the new one gives 0
        // and the old one 3, otherwise the reverse.
        QCOMPARE(ProgramSignsIn(QStringLiteral("new-secret")), changed ? 0 : 3);
        QCOMPARE(ProgramSignsIn(QStringLiteral("secret123")), changed ? 3 : 0);
    }

    void signOutEverywhere()
    {
        Start();
        SiteClient here(f->HttpsPort());
        SiteClient other(f->HttpsPort());
        QCOMPARE(here.SignIn("ann", "secret123"), 303);
        QCOMPARE(other.SignIn("ann", "secret123"), 303);
        // The code is valid for another 60 seconds, so when it cannot be taken later it was
        // removed and did not simply expire.
        QVERIFY(f->Storage().PutCode(std::string(64, 'c'), m_ann, time(nullptr) + 60));
        // Not without the form's token.
        QCOMPARE(here.Post("/account/sessions/end", "csrf=" + std::string(64, '0')).status, 403);
        // The refused request must not have ended any session.
        QCOMPARE(other.Get("/projects").status, 200);
        QCOMPARE(here.Post("/account/sessions/end", "csrf=" + here.Csrf()).status, 303);
        // Here the browser that asked is signed out as well, unlike after a password change.
        QCOMPARE(here.Get("/projects").status, 303);
        QCOMPARE(other.Get("/projects").status, 303);
        QVERIFY(!f->Storage().TakeCode(std::string(64, 'c'), time(nullptr)));
        // The password stays.
        QCOMPARE(ProgramSignsIn(QStringLiteral("secret123")), 0);
    }

    void deleteFilesAndItems()
    {
        Start();
        std::vector<qs::StoredFile> files;
        const std::int64_t item = ItemWithFiles(files);
        QCOMPARE(files.size(), std::size_t(2));
        // Establishes that there is a thumbnail to lose before the deletion is tested.
        QVERIFY(!f->Thumbnail(files[0]).isEmpty());
        const std::string shot = "/files/" + std::to_string(files[0].id);
        const std::string attachment = "/files/" + std::to_string(files[1].id);
        const std::string itemPage = "/items/" + std::to_string(item);

        // Only the owner, and only with the form's token.
        SiteClient bob(f->HttpsPort());
        QCOMPARE(bob.SignIn("bob", "secret123"), 303);
        // Another account's file answers 404, the same status as a file that does not exist.
        QCOMPARE(bob.Post(shot + "/delete", "csrf=" + bob.Csrf()).status, 404);
        QCOMPARE(bob.Post(itemPage + "/delete", "csrf=" + bob.Csrf()).status, 404);
        SiteClient ann(f->HttpsPort());
        QCOMPARE(ann.SignIn("ann", "secret123"), 303);
        QCOMPARE(ann.Post(shot + "/delete", "csrf=").status, 403);
        // Deleting takes a POST; a plain link to the address must do nothing.
        QCOMPARE(ann.Get(shot + "/delete").status, 405);
        // Checked after the refused attempts, since a refusal that had already removed the bytes
        // would still return the right status.
        QVERIFY(f->BytesKept(files[0]));
        QVERIFY(ann.Get(itemPage).text.find("action=\"" + shot + "/delete\"") != std::string::npos);

        QCOMPARE(ann.Post(shot + "/delete", "csrf=" + ann.Csrf()).status, 303);
        QVERIFY(!f->Storage().FileById(files[0].id));
        QVERIFY(!f->BytesKept(files[0]));
        QVERIFY(f->Thumbnail(files[0]).isEmpty());
        QCOMPARE(ann.Get(shot).status, 404);
        // Deleting one file leaves the item's other file available.
        QCOMPARE(ann.Get(attachment).status, 200);

        // The attachment was not deleted on its own, so the checks that follow show that an item
        // takes its remaining files with it.
        QCOMPARE(ann.Post(itemPage + "/delete", "csrf=" + ann.Csrf()).status, 303);
        QVERIFY(!f->Storage().ItemById(item));
        QVERIFY(!f->Storage().FileById(files[1].id));
        QVERIFY(!f->BytesKept(files[1]));
        QCOMPARE(ann.Get(itemPage).status, 404);
        // A second deletion finds nothing and answers 404 instead of reporting success again.
        QCOMPARE(ann.Post(itemPage + "/delete", "csrf=" + ann.Csrf()).status, 404);
    }

    void deleteAccount()
    {
        Start();
        std::vector<qs::StoredFile> files;
        ItemWithFiles(files);
        SiteClient ann(f->HttpsPort());
        QCOMPARE(ann.SignIn("ann", "secret123"), 303);
        // The form's token is valid here, so the refusal is due to the password alone.
        QCOMPARE(ann.Post("/account/delete", "csrf=" + ann.Csrf() + "&password=secret124").status,
                 403);
        QVERIFY(f->Storage().FindAccount("ann"));
        QCOMPARE(ann.Post("/account/delete", "csrf=" + ann.Csrf() + "&password=secret123").status,
                 200);
        QVERIFY(!f->Storage().FindAccount("ann"));
        // Uses the id remembered at the start, because the account can no longer be found by its
        // login.
        QVERIFY(f->Storage().Projects(m_ann).empty());
        QVERIFY(f->Storage().Items(m_ann, 10).empty());
        for (const qs::StoredFile& file : files) {
            QVERIFY2(!f->BytesKept(file), file.storedName.c_str());
        }
        // Bob has no files, so nothing at all may be left in the store.
        QCOMPARE(f->FilesWithBytes(), 0);
        // The browser still sends its old cookie, but the session behind it has ended.
        QCOMPARE(ann.Get("/projects").status, 303);
        QCOMPARE(ProgramSignsIn(QStringLiteral("secret123")), 3);
        // The other account keeps everything.
        SiteClient bob(f->HttpsPort());
        QCOMPARE(bob.SignIn("bob", "secret123"), 303);
        QCOMPARE(f->Storage().Projects(f->Storage().FindAccount("bob")->id).size(), std::size_t(1));
    }

    // With a relay the link goes to the account's address and not to the log.
    void forgotPasswordMailed()
    {
        SmtpRecorder relay;
        qs::ServerSettings settings;
        settings.smtpUrl = relay.Url();
        settings.smtpFrom = "service@example.org";
        Start(settings);
        SiteClient browser(f->HttpsPort());
        const std::string csrf = SiteClient::FieldOf(browser.Get("/account/forgot").text, "csrf");
        const SiteClient::Page page = browser.Post("/account/forgot", "login=ann&csrf=" + csrf);
        QCOMPARE(page.status, 200);
        QVERIFY(page.text.find("sent to its e-mail address") != std::string::npos);
        // An unknown login gets the same status as a known one. The single message counted below
        // shows that no mail was sent for it.
        QCOMPARE(browser.Post("/account/forgot", "login=nobody&csrf=" + csrf).status, 200);
        // Delivery runs in the background; reading the recorder earlier could find it still empty.
        f->app->Mailer()->Drain();
        const std::vector<SmtpRecorder::Message> mail = relay.Messages();
        QCOMPARE(mail.size(), std::size_t(1));
        QCOMPARE(mail[0].from, std::string("<service@example.org>"));
        QCOMPARE(mail[0].to, std::vector<std::string>{"<ann@example.com>"});
        QVERIFY(mail[0].data.find("\r\nTo: ann@example.com\r\n") != std::string::npos);
        QVERIFY(mail[0].data.find("Subject: Your Quorvel password\r\n") != std::string::npos);
        const std::size_t at = mail[0].data.find("/account/reset?token=");
        QVERIFY(at != std::string::npos);
        // Takes the text from the path to the end of its line. With the path at 500 and the line
        // end at 580, that is 80 characters. The link must therefore stay on one line of the mail.
        const std::string target = mail[0].data.substr(at, mail[0].data.find("\r\n", at) - at);
        QCOMPARE(browser.Get(target).status, 200);
        // Goes through everything logged since the server started, including the lines of the
        // sign-ups.
        for (const std::string& line : f->logged) {
            QVERIFY2(line.find("token=") == std::string::npos, line.c_str());
        }
    }

    // A relay that cannot be reached is said in the log; the page answers as ever.
    void relayFailureLogged()
    {
        // The recorder is opened only to obtain a port that was free and is closed again at the
        // end of the block, so connections to it are refused.
        int closedPort = 0;
        {
            SmtpRecorder gone;
            closedPort = gone.Port();
        }
        qs::ServerSettings settings;
        settings.smtpUrl = "smtp://127.0.0.1:" + std::to_string(closedPort);
        Start(settings);
        SiteClient browser(f->HttpsPort());
        const std::string csrf = SiteClient::FieldOf(browser.Get("/account/forgot").text, "csrf");
        QCOMPARE(browser.Post("/account/forgot", "login=ann&csrf=" + csrf).status, 200);
        // The failure is found during delivery, after the page was answered, so the log can be
        // checked only once the queue is empty.
        f->app->Mailer()->Drain();
        QVERIFY(std::any_of(f->logged.begin(), f->logged.end(), [](const std::string& line) {
            return line.rfind("mail to ann@example.com failed: ", 0) == 0;
        }));
    }

    void refusedSignInsLogged()
    {
        Start();
        SiteClient browser(f->HttpsPort());
        QCOMPARE(browser.SignIn("ann", "secret124"), 401);
        QCOMPARE(browser.SignIn("nobody", "secret124"), 401);
        QCOMPARE(ProgramSignsIn(QStringLiteral("secret124")), 3);
        // A successful sign-in is included so that the final count would reveal it being logged as
        // refused.
        QCOMPARE(browser.SignIn("ann", "secret123"), 303);
        const auto count = [this](const std::string& text) {
            return std::count_if(f->logged.begin(), f->logged.end(), [&](const std::string& l) {
                return l.find(text) != std::string::npos;
            });
        };
        QCOMPARE(count("refused sign-in for \"ann\" from 127.0.0.1: wrong password"), 1);
        QCOMPARE(count("refused sign-in for \"nobody\" from 127.0.0.1: unknown login"), 1);
        // At least one line, because the number of attempts the program makes is not fixed here.
        QVERIFY(count("refused sign-in for \"ann\" from 127.0.0.1: wrong Digest answer") >= 1);
        // Equal counts tie the two texts together: a refusal without an address, or an address
        // logged for the successful sign-in, would upset the balance.
        QCOMPARE(count("refused sign-in"), count("from 127.0.0.1"));
    }
};

QTEST_GUILESS_MAIN(TestAccountPages)
#include "tst_account_pages.moc"
