// The operator command on a running service's data directory: what it adds and sets is
// what the program then sees.

#include "main/admin.h"
#include "server/server_fixture.h"
#include "service/account/create_account.h"
#include "service/account/update_location.h"
#include "service/active_projects.h"
#include "storage/storage.h"

#include <QTest>
#include <sstream>

// Each test runs against its own freshly started service holding one account, "ann", so nothing a
// test adds is seen by the next.
class TestAdmin : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerFixture> f;

    // Runs the command inside the test process and returns its exit status, 0 for success. What it
    // writes to the error stream is collected but not shown.
    int Admin(std::vector<std::string> args, std::string* out = nullptr)
    {
        // The general flags go in front of the command word. On PostgreSQL the list becomes
        // --database, its value, --data, its value, then the caller's arguments; on SQLite the
        // first pair is left out.
        args.insert(args.begin(), {"--data", f->dataDir.path().toStdString()});
        if (!f->database.empty()) {
            args.insert(args.begin(), {"--database", f->database});
        }
        std::ostringstream o;
        std::ostringstream e;
        const int status = qs::RunAdmin(args, o, e);
        // The text replaces what the string held, so one variable can serve several calls in a
        // row.
        if (out) {
            *out = o.str();
        }
        return status;
    }

private slots:
    void init()
    {
        f = std::make_unique<ServerFixture>();
        QVERIFY2(f->started, f->startError.c_str());
        auto comm = f->Comm();
        // CreateAccount answers with an error text, so an empty string means that the account was
        // made.
        QCOMPARE(CreateAccount(comm.get(), QStringLiteral("ann"), QStringLiteral("ann@example.com"),
                               QStringLiteral("secret123")),
                 QString());
        // The same name and password as just registered, since the connections from Comm() use
        // this client's sign-in.
        f->client.SignedIn(QStringLiteral("ann"), QStringLiteral("secret123"));
    }
    // Destroys the service together with its temporary data directory.
    void cleanup() { f.reset(); }

    void addedProjectReachesTheProgram()
    {
        std::string id;
        QCOMPARE(Admin({"add-project", "--account", "ann", "--name", "Bugs", "--use-png", "false",
                        "--jpeg-compression", "70", "--allow-attachments", "true"},
                       &id),
                 0);
        // add-project prints the new project's id and ends the line; the last character is cut off
        // so that the id alone is passed on.
        QCOMPARE(Admin({"add-version", "--project", id.substr(0, id.size() - 1), "--name", "1.5"}),
                 0);
        auto comm = f->Comm();
        ProjectList projects;
        QCOMPARE(LoadActiveProjects(comm.get(), &projects, false), 0);
        // A new account already has one project, so the added one is the second, at index 1.
        QCOMPARE(projects.size(), std::size_t(2));
        QCOMPARE(projects[1]->m_strName, QStringLiteral("Bugs"));
        QVERIFY(!projects[1]->m_bUsePng);
        QCOMPARE(projects[1]->m_nJpegCompression, 70);
        QVERIFY(projects[1]->m_bAllowAttachments);
        QVERIFY(!projects[1]->m_bIsPersonal);
        QCOMPARE(projects[1]->m_versions.size(), std::size_t(1));
    }

    void badFlagsRefused_data()
    {
        // Apart from the fault in its name, each add-project row is a valid command, so nothing
        // else should cause the refusal.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("flag not true or false")
            << QStringList{"add-project", "--account", "ann", "--name", "X", "--use-png", "yes"};
        // One above the highest quality allowed.
        QTest::newRow("quality above 100") << QStringList{
            "add-project", "--account", "ann", "--name", "X", "--jpeg-compression", "101"};
        QTest::newRow("unknown account")
            << QStringList{"add-project", "--account", "bob", "--name", "X"};
        QTest::newRow("no name") << QStringList{"add-project", "--account", "ann"};
        QTest::newRow("unknown command") << QStringList{"frobnicate"};
        // This --database comes after the flags Admin() puts in front, directly before the command
        // word.
        QTest::newRow("a database that is not PostgreSQL")
            << QStringList{"--database", "mysql://localhost/q", "accounts"};
    }

    void badFlagsRefused()
    {
        QFETCH(QStringList, args);
        std::vector<std::string> list;
        for (const QString& a : args) {
            list.push_back(a.toStdString());
        }
        // A failing status is not enough: the account must still have just the project it began
        // with, which shows that nothing was stored before the refusal.
        QVERIFY(Admin(list) != 0);
        const auto account = f->Storage().FindAccount("ann");
        QCOMPARE(f->Storage().Projects(account->id).size(), std::size_t(1));
    }

    void announcedVersion()
    {
        // The service keeps running throughout, so it has to pick up the change from its data
        // without a restart.
        QCOMPARE(Admin({"set-version", "1.6.0.0"}), 0);
        auto comm = f->Comm();
        QCOMPARE(GetUpdateLocation(comm.get()), QStringLiteral("1.6.0.0"));
        // An empty version withdraws the announcement, and the program then gets an empty answer.
        QCOMPARE(Admin({"set-version", ""}), 0);
        QCOMPARE(GetUpdateLocation(comm.get()), QString());
    }

    void listsAndResetLink()
    {
        std::string out;
        QCOMPARE(Admin({"accounts"}, &out), 0);
        // The tabs on both sides show that name and mail address are whole fields in the middle of
        // a line; the fields around them are not compared.
        QVERIFY(out.find("\tann\tann@example.com\t") != std::string::npos);
        QCOMPARE(Admin({"reset-link", "ann"}, &out), 0);
        // rfind from position 0 tests for a prefix. The token after it differs from run to run, so
        // it is left out.
        QVERIFY(out.rfind("https://localhost:8443/account/reset?token=", 0) == 0);
        QCOMPARE(Admin({"check"}, &out), 0);
        QCOMPARE(out, std::string("ok\n"));
    }
};

QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
