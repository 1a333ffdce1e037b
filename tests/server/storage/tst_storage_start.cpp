// The service's data directory at start: a database it cannot trust stops the start with
// a line that says why, the folder is made private, and stored files that no row lists
// (left by a crash between the file and its row) are swept. The same checks for a
// PostgreSQL database, and the layout steps that bring an earlier database up to date.

#include "main/server_app.h"
#include "server/storage/pg_test_database.h"
#include "storage/postgres_storage.h"
#include "storage/schema_migrations.h"
#include "storage/sqlite_storage.h"

#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace {

// Runs the real server start against data folders and PostgreSQL databases prepared in various
// states, and checks whether it succeeds and what it says. A typical test prepares a temporary
// folder, often by a first successful start, changes it behind the server's back with raw SQL or
// file calls, then starts again. Success comes back as an empty string and failure as the error
// text, so tests compare with an empty string or search the text for a phrase. The server object
// is gone when the call returns, so a test can then open the same database itself. PostgreSQL
// cases are skipped when there is no cluster.
std::string Start(const std::string& dir, std::vector<std::string>* log = nullptr,
                  const std::string& database = "")
{
    qs::ServerSettings settings;
    settings.database = database;
    settings.address = "127.0.0.1";
    // Port 0 is the usual way to ask the system for any free port. A fixed number would make the
    // four simultaneous starts of postgresStartsTogetherAndAgain collide on 127.0.0.1.
    settings.httpPort = 0;
    settings.httpsPort = -1;
    settings.dataDir = dir;
    // The pointer is captured by value and the vector stays the caller's. It must outlive the app,
    // which it does because the app is local to this function. Without a vector the lines are
    // dropped.
    settings.log = [log](const std::string& line) {
        if (log) {
            log->push_back(line);
        }
    };
    qs::ServerApp app(settings);
    std::string error;
    return app.Start(error) ? std::string() : error;
}

// Gives the first column of the first row. With no row, or with SQL that does not compile, the
// step does not return SQLITE_ROW and the result is -1, which no count or layout version expected
// here can equal. The connection is opened for this one query, so it sees what the server has
// committed.
std::int64_t SqlInt(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    const std::int64_t value =
        sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

// sqlite3_exec runs several statements separated by semicolons, which the migration steps and the
// combined version and INSERT texts depend on. Opening also creates a missing file, so a test can
// build a database before any server has run.
void Sql(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A file no one may write, root included: chmod for a user, the immutable flag for root.
bool MakeReadOnly(const std::string& path, bool on)
{
    // Permission bits do not stop root from writing, so chmod is enough only for an ordinary user.
    if (geteuid() != 0) {
        return chmod(path.c_str(), on ? 0400 : 0600) == 0;
    }
    const int fd = open(path.c_str(), O_RDONLY);
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes. If the open or the
    // read fails, the flags are not written back and the caller gets false, which the test turns
    // into a skip.
    bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for its
// namesake. There is no member state and each test makes its own temporary folder, so the tests do
// not depend on their order.
class TestStorageStart : public QObject
{
    Q_OBJECT

private slots:
    // The first column selects how the database is spoiled; the second is a fragment that the
    // error must contain, not the whole message.
    void unusableDatabaseStopsTheStart_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("said");
        QTest::newRow("empty file") << "empty"
                                    << "is empty, not a database";
        QTest::newRow("corrupt pages") << "pages"
                                       << "is damaged";
        QTest::newRow("read-only") << "read-only"
                                   << "the database is read-only";
        QTest::newRow("newer layout") << "newer"
                                      << "layout of a newer quorvel-server";
        QTest::newRow("another program's") << "foreign"
                                           << "not a database of quorvel-server";
    }

    // The empty and foreign databases are made without the server. The other cases need a valid
    // database first, so a real start creates it and the damage is done afterwards.
    void unusableDatabaseStopsTheStart()
    {
        QFETCH(QString, damage);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const std::string data = dir.path().toStdString();
        const std::string db = data + "/quorvel.sqlite";
        if (damage == "empty") {
            // Opening the stream is what creates the file; nothing is written, so its length stays
            // zero.
            std::ofstream(db).flush();
        } else if (damage == "foreign") {
            Sql(db, "CREATE TABLE notes(text TEXT)");
        } else {
            QCOMPARE(Start(data), std::string());
            {
                std::string error;
                auto storage = qs::SqliteStorage::Open(db, error);
                QVERIFY(storage);
                qs::Project personal;
                personal.name = "Personal";
                // 200 addresses of 300 bytes make at least 60000 bytes of rows, so the file
                // reaches well past byte 20480, where the garbage written below ends.
                for (int i = 0; i < 200; ++i) {
                    qs::Account a;
                    a.login = "user" + std::to_string(i);
                    a.email = std::string(300, 'e');
                    QVERIFY(storage->CreateAccount(a, personal) > 0);
                }
            }
            // Moves anything still in a write-ahead log into the main file and truncates the log.
            // Otherwise the pages damaged next might be missing from the main file, or be hidden
            // by newer copies in the log.
            Sql(db, "PRAGMA wal_checkpoint(TRUNCATE)");
            if (damage == "pages") {
                // Garbage over the pages after the first: the header still reads.
                std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
                // Opening for both reading and writing keeps the old content, where writing alone
                // would truncate it. The garbage covers 12288 bytes from offset 8192, that is
                // bytes 8192 to 20479.
                f.seekp(4096 * 2);
                const std::string junk(4096 * 3, '\x5a');
                f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
            } else if (damage == "newer") {
                // Only the version number changes; the tables stay valid, so the refusal must come
                // from the number.
                Sql(db, "PRAGMA user_version = 99");
            } else if (damage == "read-only") {
                if (!MakeReadOnly(db, true)) {
                    QSKIP("cannot make a file read-only here");
                }
            }
        }
        const std::string error = Start(data);
        // Undone before the checks, because a failing check leaves the function at once and the
        // temporary folder could not delete an immutable file.
        if (damage == "read-only") {
            MakeReadOnly(db, false);
        }
        // This also catches a start that wrongly succeeds: the error is then empty and the phrase
        // is not found.
        QVERIFY2(error.find(said.toStdString()) != std::string::npos, error.c_str());
        // The message has to name the database file, so that the reader knows which one was
        // refused.
        QVERIFY2(error.find(db) != std::string::npos, error.c_str());
    }

    // Zero is what SQLite reports when no version was ever set. The second start must recognise
    // the database by its tables, unlike the foreign one above, which has no version either but
    // holds only an unrelated table.
    void startsOnAnEarlierDatabaseWithoutVersion()
    {
        QTemporaryDir dir;
        const std::string data = dir.path().toStdString();
        QCOMPARE(Start(data), std::string());
        Sql(data + "/quorvel.sqlite", "PRAGMA user_version = 0");
        QCOMPARE(Start(data), std::string());
    }

    // A database of the first layout (as the previous release left it) is brought to the
    // current one in place, its rows kept.
    void sqliteUpgradedFromTheFirstLayout()
    {
        QTemporaryDir dir;
        const std::string data = dir.path().toStdString();
        const std::string db = data + "/quorvel.sqlite";
        const qs::Migration& first = qs::SqliteMigrations().at(0);
        // The rest of the test relies on the first list entry being the step to version 1, so this
        // fails early if the list is ordered otherwise.
        QCOMPARE(first.version, 1);
        Sql(db, first.sql);
        // The raw SQL helper does not go through the server, so the version has to be recorded by
        // hand; left at 0, the database would be the unversioned case instead.
        Sql(db, "PRAGMA user_version = 1; INSERT INTO accounts(login, email, password_hash, "
                "ha1_md5, ha1_sha256, created) VALUES('ann', 'a@b.c', 'h', 'm', 's', 1)");
        QCOMPARE(Start(data), std::string());
        // Compared with the newest step in the list rather than a fixed number, so adding a
        // migration does not require a change here.
        QCOMPARE(SqlInt(db, "PRAGMA user_version"),
                 std::int64_t(qs::LatestVersion(qs::SqliteMigrations())));
        QCOMPARE(SqlInt(db, "SELECT COUNT(*) FROM accounts WHERE login = 'ann'"), std::int64_t(1));
        // sqlite_schema lists tables and indexes by name. Finding this object shows that the
        // layout itself is in place, which the version number alone would not.
        QCOMPARE(SqlInt(db, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'sessions_account'"),
                 std::int64_t(1));
    }

    // A database of the layout before idempotency keys (as the previous release left it) is
    // brought up to date in place on either back end: its rows kept, keyed items taken.
    void upgradedFromTheLayoutBeforeKeys_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }
    void upgradedFromTheLayoutBeforeKeys()
    {
        QFETCH(QString, backend);
        // One flag selects the back end for the whole test; the unused back end's name and address
        // stay empty.
        const bool postgres = backend == QLatin1String("postgresql");
        if (postgres && PgTestHost().empty()) {
            QSKIP("no PostgreSQL cluster (run it with ctest)");
        }
        QTemporaryDir dir;
        const std::string data = dir.path().toStdString();
        const std::string db = data + "/quorvel.sqlite";
        const std::string name = postgres ? FreshPgDatabaseName() : std::string();
        const std::string address = postgres ? PgAddress(name) : std::string();
        const auto& steps = postgres ? qs::PostgresMigrations() : qs::SqliteMigrations();
        // One text serves both back ends. The project refers to account 1, which holds because ann
        // is the first account in a new database.
        const char* rows = "INSERT INTO accounts(login, email, password_hash, ha1_md5, "
                           "ha1_sha256, created) VALUES('ann', 'a@b.c', 'h', 'm', 's', 1); "
                           "INSERT INTO projects(account_id, name, use_png, jpeg_compression, "
                           "allow_attachments, is_personal) VALUES(1, 'P', TRUE, 50, FALSE, TRUE)";
        // Applies versions 1 and 2 and stops at the first later one, so it depends on the list
        // being in ascending order.
        for (const qs::Migration& step : steps) {
            if (step.version > 2) {
                break;
            }
            if (postgres) {
                QVERIFY(PgRun(name, step.sql));
            } else {
                Sql(db, step.sql);
            }
        }
        if (postgres) {
            // PostgreSQL has its version in a table and SQLite in user_version, so each branch
            // records version 2 in its own way before adding the rows.
            QVERIFY(PgRun(name, "CREATE TABLE quorvel_schema(version INTEGER NOT NULL); "
                                "INSERT INTO quorvel_schema VALUES(2)"));
            QVERIFY(PgRun(name, rows));
        } else {
            Sql(db, ("PRAGMA user_version = 2; " + std::string(rows)).c_str());
        }
        // This start does the upgrade. The storage is opened only afterwards, so what follows
        // works on the upgraded layout.
        QCOMPARE(Start(data, nullptr, address), std::string());

        std::string error;
        std::unique_ptr<qs::Storage> storage =
            postgres ? std::unique_ptr<qs::Storage>(qs::PostgresStorage::Open(address, data, error))
                     : std::unique_ptr<qs::Storage>(qs::SqliteStorage::Open(db, error));
        QVERIFY2(storage, error.c_str());
        const std::optional<qs::Account> ann = storage->FindAccount("ann");
        QVERIFY(ann);
        qs::Item item;
        item.accountId = ann->id;
        item.projectId = storage->Projects(ann->id).at(0).id;
        qs::KeyedAnswer keyed;
        keyed.accountId = ann->id;
        keyed.key = "k";
        keyed.target = "/items/create";
        // Makes the answer text from the new item's id: id 7 gives "7".
        const qs::AnswerFor answer = [](std::int64_t id) { return std::to_string(id); };
        const qs::KeyedOutcome made = storage->CreateItem(item, keyed, answer, 0);
        QVERIFY(made.id > 0);
        // The same item with the same key must be recognised as an earlier request instead of
        // making a second item.
        QVERIFY(storage->CreateItem(item, keyed, answer, 0).earlier);
        // SqlInt reads SQLite files only. For PostgreSQL, the keyed items accepted above are the
        // evidence of the upgrade.
        if (!postgres) {
            QCOMPARE(SqlInt(db, "PRAGMA user_version"),
                     std::int64_t(qs::LatestVersion(qs::SqliteMigrations())));
        }
    }

    void unusablePostgresStopsTheStart_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("said");
        QTest::newRow("newer layout") << "newer"
                                      << "layout of a newer quorvel-server";
        QTest::newRow("another program's") << "foreign"
                                           << "not a database of quorvel-server";
        QTest::newRow("read-only") << "read-only"
                                   << "the database is read-only";
        QTest::newRow("no server") << "unreachable"
                                   << "cannot connect to the database";
    }

    void unusablePostgresStopsTheStart()
    {
        QFETCH(QString, damage);
        QFETCH(QString, said);
        if (PgTestHost().empty()) {
            QSKIP("no PostgreSQL cluster (run it with ctest)");
        }
        QTemporaryDir dir;
        const std::string data = dir.path().toStdString();
        const std::string name = FreshPgDatabaseName();
        QVERIFY(!name.empty());
        // A password in the address never reaches the log.
        std::string address = "postgresql://quorvel:s3cret@/" + name + "?host=" + PgTestHost();
        if (damage == "newer") {
            QCOMPARE(Start(data, nullptr, address), std::string());
            // The start before this created the version table that is updated here; without it
            // there would be no row to change.
            QVERIFY(PgRun(name, "UPDATE quorvel_schema SET version = 99"));
        } else if (damage == "foreign") {
            // The table has the name of one of the server's own but there is no version table, so
            // a matching table name must not be enough to accept the database.
            QVERIFY(PgRun(name, "CREATE TABLE accounts(name TEXT)"));
        } else if (damage == "read-only") {
            // A setting made with ALTER DATABASE applies to sessions opened later, so the
            // connection made by the start below is read-only from its beginning.
            QVERIFY(
                PgRun(name, "ALTER DATABASE " + name + " SET default_transaction_read_only = on"));
        } else {
            // A host that begins with a slash is taken by libpq as a folder of Unix sockets. This
            // one does not exist, so connecting fails without any network.
            address = "postgresql://quorvel:s3cret@/" + name + "?host=" + data + "/none";
        }
        const std::string error = Start(data, nullptr, address);
        QVERIFY2(error.find(said.toStdString()) != std::string::npos, error.c_str());
        QVERIFY2(error.find("s3cret") == std::string::npos, error.c_str());
    }

    // Processes that start at once on a new database take turns at its layout; a later
    // start finds the data of the earlier ones.
    void postgresStartsTogetherAndAgain()
    {
        if (PgTestHost().empty()) {
            QSKIP("no PostgreSQL cluster (run it with ctest)");
        }
        QTemporaryDir dir;
        const std::string address = FreshPgDatabase();
        QVERIFY(!address.empty());
        // Sized before the threads begin. Each thread writes only its own element and the results
        // are read after the joins, so no lock is needed.
        std::vector<std::string> errors(4);
        std::vector<std::thread> starts;
        for (std::size_t i = 0; i < errors.size(); ++i) {
            // The index is captured by value because the loop goes on changing it; the rest can be
            // references since the threads are joined before those variables go away.
            starts.emplace_back([&, i] {
                // A separate data folder for each start leaves the database as the only thing they
                // share.
                QTemporaryDir own;
                errors[i] = Start(own.path().toStdString(), nullptr, address);
            });
        }
        // No check macro may stand between creating and joining the threads: a failing one
        // returns, and destroying a thread that is still joinable ends the process.
        for (std::thread& t : starts) {
            t.join();
        }
        for (const std::string& error : errors) {
            QCOMPARE(error, std::string());
        }
        {
            std::string error;
            // The inner block closes this storage before the next start opens the database.
            auto storage = qs::PostgresStorage::Open(address, dir.path().toStdString(), error);
            QVERIFY2(storage, error.c_str());
            qs::Project personal;
            qs::Account a;
            a.login = "ann";
            QVERIFY(storage->CreateAccount(a, personal) > 0);
        }
        QCOMPARE(Start(dir.path().toStdString(), nullptr, address), std::string());
        std::string error;
        auto storage = qs::PostgresStorage::Open(address, dir.path().toStdString(), error);
        QVERIFY(storage && storage->FindAccount("ann"));
    }

    // The folder and the database exist beforehand with wider permissions, so the start has to
    // tighten a folder it did not create.
    void dataFolderMadePrivate()
    {
        QTemporaryDir dir;
        const std::string data = dir.path().toStdString() + "/shared";
        QCOMPARE(mkdir(data.c_str(), 0755), 0);
        Sql(data + "/quorvel.sqlite", "PRAGMA user_version = 0");
        chmod((data + "/quorvel.sqlite").c_str(), 0644);
        QCOMPARE(Start(data), std::string());
        struct stat st = {};
        QCOMPARE(stat(data.c_str(), &st), 0);
        // The mask removes the file type bits and leaves the permissions, which must be exactly
        // 0700: access for the owner and nobody else.
        QCOMPARE(st.st_mode & 0777, 0700u);
    }

    void unrecordedFilesSwept()
    {
        QTemporaryDir dir;
        const std::string data = dir.path().toStdString();
        // The first start creates the folder for stored files, which the test then fills directly,
        // without any rows.
        QCOMPARE(Start(data), std::string());
        const std::string files = data + "/store/files/";
        // The three files separate the two conditions: an old file with a stored name, a recent
        // one with a stored name, and an old one with another name. Only the first meets both.
        const std::string old = files + std::string(32, 'a');
        const std::string young = files + std::string(32, 'b');
        const std::string foreign = files + "README";
        for (const std::string& path : {old, young, foreign}) {
            std::ofstream(path) << "bytes";
        }
        // Sets both times back by 3600 seconds. The file left out keeps the present time and so
        // counts as recent.
        const utimbuf hourAgo{time(nullptr) - 3600, time(nullptr) - 3600};
        utime(old.c_str(), &hourAgo);
        utime(foreign.c_str(), &hourAgo);
        std::vector<std::string> log;
        QCOMPARE(Start(data, &log), std::string());
        QVERIFY(access(old.c_str(), F_OK) != 0);
        QCOMPARE(access(young.c_str(), F_OK), 0);   // its row may be on its way
        QCOMPARE(access(foreign.c_str(), F_OK), 0); // not a name of ours
        // The vector holds whatever this start logged, so the sweep must report itself in a single
        // line.
        QCOMPARE(log.size(), std::size_t(1));
        QVERIFY(log[0].find("removed 1 stored file") != std::string::npos);
    }
};

// Supplies main without needing a display. The moc include after it is required because a class
// with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestStorageStart)
#include "tst_storage_start.moc"
