// The program's own service code against the real service: sign-up, sign-in, the project
// list, items and uploads, remote login, sign-out and the update document.

#include "platform/http/request_flags.h"
#include "server/server_fixture.h"
#include "service/account/create_account.h"
#include "service/account/remote_login_url.h"
#include "service/account/sign_out.h"
#include "service/account/update_location.h"
#include "service/active_projects.h"
#include "storage/file_store.h"
#include "storage/storage.h"

#include <QTest>
#include <QUrl>
#include <atomic>
#include <fstream>
#include <sstream>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// GET of an address on the TLS site with a connection of its own (no cookies kept over).
int FetchStatus(ServerFixture& f, const QUrl& url, std::string* setCookie = nullptr)
{
    HttpSessionOptions options;
    // Reads as host:port, then the address and port to connect to instead. The request keeps the
    // name "localhost", which the certificate is checked against, while the connection goes to
    // 127.0.0.1.
    options.connectTo = {"localhost:" + std::to_string(url.port()) +
                         ":127.0.0.1:" + std::to_string(f.HttpsPort())};
    HttpSession session(options);
    auto connection = session.OpenConnection(url.host().toStdString(), url.port(), f.app->CaFile());
    // Path and query are passed on percent-encoded, so the one-time code reaches the server just
    // as it stood in the address.
    auto request = connection->OpenRequest(HttpVerb::Get,
                                           url.path(QUrl::FullyEncoded).toStdString() + "?" +
                                               url.query(QUrl::FullyEncoded).toStdString(),
                                           http_flags::kSecure);
    if (!request->Send()) {
        // No HTTP status is 0, so a failed connection cannot pass for a refusal such as 403.
        return 0;
    }
    (void)setCookie;
    return request->Status();
}

} // namespace

class TestServiceRequests : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerFixture> f;

    // The bytes the service keeps for a file, wherever its storage keeps them.
    std::string StoredBytes(const qs::StoredFile& file)
    {
        const std::optional<qs::FileContent> content = f->Storage().ReadFile(file);
        // Storage hands back either the bytes themselves or the path of a file that holds them; an
        // empty path means the bytes. A file that is gone gives a text that shows up in the failed
        // comparison, where reading the empty optional would be undefined.
        return !content                ? "(missing)"
               : content->path.empty() ? content->bytes
                                       : ReadFile(content->path);
    }

    // Returns the error text, empty when the account was made. Mind the order: the password comes
    // before the e-mail here, while CreateAccount takes the e-mail first. Each call uses a
    // connection of its own, apart from the one the test goes on with.
    QString SignUp(const QString& login, const QString& password = QStringLiteral("secret123"),
                   const QString& email = QStringLiteral("ann@example.com"))
    {
        auto comm = f->Comm();
        return CreateAccount(comm.get(), login, email, password);
    }

private slots:
    // QtTest runs this before each data row, so the login "ann" is free again every time.
    void init()
    {
        f = std::make_unique<ServerFixture>();
        QVERIFY2(f->started, f->startError.c_str());
    }
    void cleanup() { f.reset(); }

    // `errors` holds one entry for each line expected in the answer, in order; an empty list means
    // that the account is made.
    void signUpRules_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("accepted") << "ann"
                                  << "ann@example.com"
                                  << "secret123" << QStringList();
        // Every fault of a login gets the whole rule.
        const QString rule = QStringLiteral("Login must be 3 to 32 characters: lower-case letters, "
                                            "digits, '-' and '_', starting with a letter");
        QTest::newRow("login too short") << "an"
                                         << "ann@example.com"
                                         << "secret123" << QStringList{rule};
        // One character over the limit; the next row has exactly 32 and is accepted.
        QTest::newRow("login too long") << QString(33, QLatin1Char('a')) << "ann@example.com"
                                        << "secret123" << QStringList{rule};
        QTest::newRow("longest login") << QString(32, QLatin1Char('a')) << "ann@example.com"
                                       << "secret123" << QStringList();
        QTest::newRow("digits, '-' and '_'") << "new-comer_2"
                                             << "ann@example.com"
                                             << "secret123" << QStringList();
        // Lower-casing alone would mend this login, so the answer suggests the result.
        QTest::newRow("capital letters")
            << "NewComer"
            << "ann@example.com"
            << "secret123" << QStringList{rule + " (\"newcomer\" would do)"};
        QTest::newRow("blank in login") << "an n"
                                        << "ann@example.com"
                                        << "secret123" << QStringList{rule};
        QTest::newRow("starts with a digit") << "1ann"
                                             << "ann@example.com"
                                             << "secret123" << QStringList{rule};
        // No suggestion here: "an" has two characters and would break the rule as well.
        QTest::newRow("capital and too short") << "AN"
                                               << "ann@example.com"
                                               << "secret123" << QStringList{rule};
        QTest::newRow("e-mail without @")
            << "ann"
            << "ann.example.com"
            << "secret123" << QStringList{"Email is not a valid address"};
        QTest::newRow("six characters, as the sign-up dialog asks") << "ann"
                                                                    << "ann@example.com"
                                                                    << "secret" << QStringList();
        // Five characters, one fewer than the row above, which is accepted.
        QTest::newRow("password too short") << "ann"
                                            << "ann@example.com"
                                            << "short" << QStringList{"Password is too short"};
        // All three faults are reported in one answer: login, e-mail, password. The last two
        // entries are just the beginnings of their lines.
        QTest::newRow("everything wrong")
            << "a"
            << "@"
            << "x" << QStringList{rule, "Email is not", "Password is too short"};
    }

    void signUpRules()
    {
        QFETCH(QString, login);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QStringList, errors);
        const QString result = SignUp(login, password, email);
        // The answer ends with a line feed, which would leave an empty last piece; skipping empty
        // parts makes the number of lines equal the number of errors, and zero for an empty
        // answer.
        const QStringList lines = result.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Has to come before the loop, which uses the index of `errors` for `lines` too.
        QCOMPARE(lines.size(), errors.size());
        for (int i = 0; i < errors.size(); ++i) {
            // The login's text is compared whole, the others by their beginning.
            const bool whole = errors[i].startsWith(QStringLiteral("Login"));
            // A comparison by the beginning would miss a suggestion added after the rule, so the
            // row "AN" would pass with one. The whole line rules that out.
            QVERIFY2(whole ? lines[i] == errors[i] : lines[i].startsWith(errors[i]),
                     qPrintable(result));
        }
        // Every error line ends with a line feed.
        QVERIFY(result.isEmpty() || result.endsWith(QLatin1Char('\n')));
        // Storage has to agree with the answer: the account exists exactly when no error was
        // reported.
        QCOMPARE(f->Storage().FindAccount(login.toStdString()).has_value(), errors.isEmpty());
    }

    void signUpTakenLoginAndPersonalProject()
    {
        QCOMPARE(SignUp(QStringLiteral("ann")), QString());
        // The password differs and the e-mail is the same, yet the login is the one complaint.
        QCOMPARE(SignUp(QStringLiteral("ann"), QStringLiteral("other-password")),
                 QStringLiteral("Login has already been taken\n"));
        const auto account = f->Storage().FindAccount("ann");
        QVERIFY(account);
        // Nothing but the sign-up has run, so the service itself made this project along with the
        // account.
        const std::vector<qs::Project> projects = f->Storage().Projects(account->id);
        QCOMPARE(projects.size(), std::size_t(1));
        QVERIFY(projects[0].isPersonal);
        QVERIFY(projects[0].usePng);
        // The stored password is only the slow hash and the Digest per-realm hashes.
        QVERIFY(account->passwordHash.rfind("$argon2id$", 0) == 0);
        QVERIFY(account->passwordHash.find("secret123") == std::string::npos);
    }

    // The project list over plain HTTP (Digest) and over TLS (Basic), with every field.
    void projectList_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain HTTP, Digest") << false;
        QTest::newRow("TLS, Basic") << true;
    }

    void projectList()
    {
        QFETCH(bool, tls);
        QCOMPARE(SignUp(QStringLiteral("ann")), QString());
        const auto account = f->Storage().FindAccount("ann");
        // Set up to differ from the Personal project in PNG and attachments, with a compression of
        // its own, so a field that is dropped or mixed up between the two shows.
        qs::Project twitter;
        twitter.accountId = account->id;
        twitter.name = "twitter";
        twitter.usePng = false;
        twitter.jpegCompression = 30;
        twitter.allowAttachments = true;
        const std::int64_t twitterId = f->Storage().AddProject(twitter);
        // The markup in the name has to survive the trip through XML; the client is checked for
        // the same text below.
        const std::int64_t versionId = f->Storage().AddProductVersion(twitterId, "Quorvel 1.5 <b>");

        // Chosen before Comm is called, since the connection is taken for the site in use.
        tls ? f->UseTls() : f->UsePlainHttp();
        f->client.SignedIn(QStringLiteral("ann"), QStringLiteral("secret123"));
        auto comm = f->Comm();
        ProjectList projects;
        QCOMPARE(LoadActiveProjects(comm.get(), &projects, true), 0);
        // The account has two projects in storage, Personal and twitter. The other four entries
        // are not among them; Save and Copy close the list.
        QCOMPARE(projects.size(), std::size_t(6));
        QCOMPARE(projects[0]->m_strName, QStringLiteral("Personal"));
        QVERIFY(projects[0]->m_bIsPersonal);
        QVERIFY(projects[0]->m_bUsePng);
        QVERIFY(!projects[0]->m_bAllowAttachments);
        QCOMPARE(projects[1]->m_strName, QStringLiteral("twitter"));
        QCOMPARE(projects[1]->m_nId, int(twitterId));
        QVERIFY(!projects[1]->m_bUsePng);
        QCOMPARE(projects[1]->m_nJpegCompression, 30);
        QVERIFY(projects[1]->m_bAllowAttachments);
        QVERIFY(!projects[1]->m_bIsPersonal);
        QCOMPARE(projects[1]->m_versions.size(), std::size_t(1));
        QCOMPARE(projects[1]->m_versions[0].m_nId, int(versionId));
        QCOMPARE(projects[1]->m_versions[0].m_strFullName, QStringLiteral("Quorvel 1.5 <b>"));
        QCOMPARE(projects[4]->m_strName, QStringLiteral("Save"));
        QCOMPARE(projects[5]->m_strName, QStringLiteral("Copy"));
        // The stored login was enough, so the sign-in dialog did not open, even though the server
        // asks for credentials.
        QVERIFY(f->client.signIn.shown.isEmpty());
    }

    void wrongPasswordIsRefused_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain HTTP") << false;
        QTest::newRow("TLS") << true;
    }

    void wrongPasswordIsRefused()
    {
        QFETCH(bool, tls);
        QCOMPARE(SignUp(QStringLiteral("ann")), QString());
        tls ? f->UseTls() : f->UsePlainHttp();
        // The login exists and just the password is wrong, so the refusal is about the password.
        f->client.SignedIn(QStringLiteral("ann"), QStringLiteral("wrong-password"));
        auto comm = f->Comm();
        ProjectList projects;
        // Refused: the sign-in dialog opens with the stored values, and is cancelled.
        QCOMPARE(LoadActiveProjects(comm.get(), &projects, true), 3);
        // Shown once: cancelling ends the attempt, and the user is not asked again.
        QCOMPARE(f->client.signIn.shown.size(), 1);
        QCOMPARE(f->client.signIn.shown[0].password, QStringLiteral("wrong-password"));
        QVERIFY(f->client.messages.shown.isEmpty());
    }

    // An item and its uploads on the connection of the item request, as delivery sends
    // them: the screenshot is stored byte for byte with its name and type.
    void itemAndUploads_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain HTTP, Digest") << false;
        QTest::newRow("TLS, Basic") << true;
    }

    void itemAndUploads()
    {
        QFETCH(bool, tls);
        QCOMPARE(SignUp(QStringLiteral("ann")), QString());
        tls ? f->UseTls() : f->UsePlainHttp();
        f->client.SignedIn(QStringLiteral("ann"), QStringLiteral("secret123"));
        auto comm = f->Comm();
        // Markup and accented letters, compared again below with the subject in storage, so both
        // the escaping and the encoding have to hold in each direction.
        const QString subject = QStringLiteral("Crash <in> & \u00e9t\u00e9");
        QString answer;
        QCOMPARE(comm->XmlRequest(HttpVerb::Post, QStringLiteral("items/create"),
                                  ItemDocument(subject, QStringLiteral("Personal")), answer),
                 0);
        const QString itemId = ItemIdOf(answer);
        // toLongLong gives 0 for text that is no number, so this also catches an answer without an
        // id.
        QVERIFY2(itemId.toLongLong() > 0, qPrintable(answer));

        const std::string png = SolidPng(40, 30, qRgb(255, 0, 255));
        QCOMPARE(
            PostUpload(*comm, UploadBody(itemId.toStdString(), "zopple1.png", "image/png", png)),
            201);
        // The bytes a JPEG file begins with, followed by plain text. The upload is accepted, so
        // the server does not need a picture that can be decoded.
        const std::string jpeg = "\xff\xd8\xff\xe0 not much of a JPEG";
        QCOMPARE(
            PostUpload(*comm, UploadBody(itemId.toStdString(), "zopple2.jpg", "image/jpg", jpeg)),
            201);
        // The personal project takes no attachments.
        QCOMPARE(PostUpload(*comm, UploadBody(itemId.toStdString(), "notes.txt",
                                              "application/octet-stream", "hello")),
                 403);

        const auto item = f->Storage().ItemById(itemId.toLongLong());
        QVERIFY(item);
        QCOMPARE(QString::fromStdString(item->subject), subject);
        // These two values come from ItemDocument in the fixture, so a change there has to be made
        // here as well.
        QCOMPARE(item->browserCaps, std::string("Zopple - xterm"));
        QCOMPARE(item->screenSize, std::string("1280x1024"));
        const std::vector<qs::StoredFile> files = f->Storage().Files(item->id);
        // Two files from three uploads: the refused attachment left nothing behind.
        QCOMPARE(files.size(), std::size_t(2));
        QCOMPARE(files[0].fileName, std::string("zopple1.png"));
        QCOMPARE(files[0].contentType, std::string("image/png"));
        QCOMPARE(StoredBytes(files[0]), png);
        QCOMPARE(files[0].sha256, qs::Sha256Hex(png));
        // Sent as "image/jpg" and stored under the registered name of the type.
        QCOMPARE(files[1].contentType, std::string("image/jpeg"));
        QCOMPARE(StoredBytes(files[1]), jpeg);
    }

    void attachmentsWhereTheProjectAllowsThem()
    {
        QCOMPARE(SignUp(QStringLiteral("ann")), QString());
        const auto account = f->Storage().FindAccount("ann");
        qs::Project bugs;
        bugs.accountId = account->id;
        bugs.name = "Bugs";
        // The Personal project refuses attachments, as itemAndUploads shows, so this test needs a
        // project that takes them.
        bugs.allowAttachments = true;
        f->Storage().AddProject(bugs);
        f->client.SignedIn(QStringLiteral("ann"), QStringLiteral("secret123"));
        auto comm = f->Comm();
        QString answer;
        QCOMPARE(comm->XmlRequest(HttpVerb::Post, QStringLiteral("items/create"),
                                  ItemDocument(QStringLiteral("s"), QStringLiteral("Bugs")),
                                  answer),
                 0);
        const std::string id = ItemIdOf(answer).toStdString();
        // A file name that looks like a path is kept as a name only.
        QCOMPARE(PostUpload(*comm, UploadBody(id, "../../etc/passwd", "application/octet-stream",
                                              std::string("a\0b", 3))),
                 201);
        const auto files = f->Storage().Files(std::stoll(id));
        QCOMPARE(files.size(), std::size_t(1));
        QVERIFY(!files[0].screenshot);
        QCOMPARE(files[0].fileName, std::string("../../etc/passwd"));
        // The file is kept under a name separate from the one it was sent with, and the slashes of
        // that path are not in it.
        QVERIFY(files[0].storedName.find('/') == std::string::npos);
        QCOMPARE(files[0].size, std::int64_t(3));
    }

    void itemForUnknownProjectIsRefused()
    {
        QCOMPARE(SignUp(QStringLiteral("ann")), QString());
        f->client.SignedIn(QStringLiteral("ann"), QStringLiteral("secret123"));
        auto comm = f->Comm();
        QString answer;
        // A new account has the project "Personal" and no "Email", so the name cannot be matched.
        // Compare the 0 that the same call gives for a known project.
        QCOMPARE(comm->XmlRequest(HttpVerb::Post, QStringLiteral("items/create"),
                                  ItemDocument(QStringLiteral("s"), QStringLiteral("Email")),
                                  answer),
                 4);
        QVERIFY(f->Storage().Items(0, 10).empty());
    }

    // The remote-login address opens the site once; the same code is refused afterwards.
    // The code opens a browser session: it never crosses plain HTTP, where the program
    // gets a refusal (and its caller says the site cannot be reached).
    void remoteLoginCodeOnlyOverTls()
    {
        QCOMPARE(SignUp(QStringLiteral("ann")), QString());
        f->client.SignedIn(QStringLiteral("ann"), QStringLiteral("secret123"));
        auto comm = f->Comm();
        // UseTls is not called here, and an empty address is how the refusal reaches the caller.
        QCOMPARE(GetRemoteLoginUrl(comm.get()), QString());
    }

    void remoteLoginCodeWorksOnce()
    {
        QCOMPARE(SignUp(QStringLiteral("ann")), QString());
        f->client.SignedIn(QStringLiteral("ann"), QStringLiteral("secret123"));
        f->UseTls();
        auto comm = f->Comm();
        const QString address = GetRemoteLoginUrl(comm.get());
        const QUrl url(address);
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.host(), QStringLiteral("localhost"));
        // The address has to carry the port of this test's server, because it is opened as it
        // stands.
        QCOMPARE(url.port(), f->HttpsPort());
        QCOMPARE(url.path(), QStringLiteral("/sessions/new"));
        QVERIFY(address.contains(QStringLiteral("remote_login_code=")));
        // The first use is answered with a redirect (303), the second with a refusal. FetchStatus
        // opens a session for each call, so no cookie from the first can influence the second.
        QCOMPARE(FetchStatus(*f, url), 303);
        QCOMPARE(FetchStatus(*f, url), 403);
        // Two requests, two different codes.
        QVERIFY(GetRemoteLoginUrl(comm.get()) != address);
    }

    void signOutEndsWhatTheProgramOpened()
    {
        QCOMPARE(SignUp(QStringLiteral("ann")), QString());
        f->client.SignedIn(QStringLiteral("ann"), QStringLiteral("secret123"));
        f->UseTls();
        auto comm = f->Comm();
        const QUrl url(GetRemoteLoginUrl(comm.get()));
        // Checked before signing out, so that the 403 below cannot come from an address that was
        // bad from the start.
        QVERIFY(url.isValid());
        // The code has not been used yet, so the refusal that follows is due to the sign-out and
        // not to the rule that a code works once.
        SignOut(comm.get());
        // The code made before the sign-out is of no use any more.
        QCOMPARE(FetchStatus(*f, url), 403);
    }

    // A long-lived client outlives its nonce: the service says "stale" and the client's HTTP
    // layer answers the fresh challenge by itself, the streamed upload body sent again.
    void expiredNonceAnsweredAgain()
    {
        qs::ServerSettings settings;
        settings.nonceSeconds = 10;
        // Shared with the clock function, which the server keeps: the fixture outlives this method
        // and is destroyed in cleanup, so a local variable would be gone too early. Atomic because
        // the test moves the time while the server may read it on another thread.
        auto now = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
        settings.clock = [now] { return now->load(); };
        // Replaces the server that init started, because the clock and the nonce's life are given
        // when the server is built.
        f = std::make_unique<ServerFixture>(settings);
        QVERIFY(f->started);
        QCOMPARE(SignUp(QStringLiteral("ann")), QString());
        f->client.SignedIn(QStringLiteral("ann"), QStringLiteral("secret123"));
        auto comm = f->Comm();
        ProjectList projects;
        // Gets the client its nonce, at second 1,000,000. The item follows at 1,000,011 and the
        // upload at 1,000,022; each step of 11 seconds is longer than the nonce's 10.
        QCOMPARE(LoadActiveProjects(comm.get(), &projects, false), 0);
        *now += 11;
        QString answer;
        QCOMPARE(comm->XmlRequest(HttpVerb::Post, QStringLiteral("items/create"),
                                  ItemDocument(QStringLiteral("late"), QStringLiteral("Personal")),
                                  answer),
                 0);
        *now += 11;
        QCOMPARE(PostUpload(*comm, UploadBody(ItemIdOf(answer).toStdString(), "zopple1.png",
                                              "image/png", SolidPng(8, 8, 0))),
                 201);
        // The upload was sent again after the fresh challenge, yet one file is stored.
        QCOMPARE(f->Storage().Files(ItemIdOf(answer).toLongLong()).size(), std::size_t(1));
    }

    void updateDocument()
    {
        auto comm = f->Comm();
        // No version has been announced yet, which gives an empty text and not an error. No
        // account or sign-in is needed for this request.
        QCOMPARE(GetUpdateLocation(comm.get()), QString());
        QVERIFY(f->Storage().SetSetting("announced_version", "1.6.0.0"));
        // The same connection and the same running server give the new value, so the setting takes
        // effect without a restart.
        QCOMPARE(GetUpdateLocation(comm.get()), QStringLiteral("1.6.0.0"));
        QVERIFY(f->client.messages.shown.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestServiceRequests)
#include "tst_service_requests.moc"
