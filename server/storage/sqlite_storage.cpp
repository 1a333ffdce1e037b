/*
 * Keeps the service's records in one SQLite database, and the bytes of files and thumbnails on
 * disk through m_files. Open checks the database and brings it to the current layout before it
 * hands out a storage. An operation on the database borrows a connection through a Lease, so two
 * threads do not use one at the same time; the idle connections are shared under m_mutex. Changes
 * that belong together run in a Transaction, which rolls back on any path that does not reach
 * Commit. An upload puts its file in place before its row, while deletions remove rows first and
 * leave the files to RemoveStored.
 */
#include "storage/sqlite_storage.h"

#include "storage/schema_migrations.h"
#include "storage/sqlite_statement.h"

#include <ctime>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qs {

namespace {

using Conn = SqliteConnection;
using Stmt = SqliteStatement;
using Transaction = SqliteTransaction;

// Whole seconds, the scale on which the expires columns are compared when old codes, sessions and
// resets are cleared.
std::int64_t Now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Opens and sets up one connection, or throws StorageError. SQLITE_OPEN_NOMUTEX leaves out
// SQLite's own lock on the connection, so it must stay with one thread at a time, which the pool
// sees to.
std::unique_ptr<Conn> OpenConnection(const std::string& path)
{
    // The allocation statistics take a global lock on every allocation of every thread.
    static const bool configured = [] {
        // sqlite3_config is refused once the library is initialized, so the two calls run in this
        // order, once per process, ahead of the first open.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_initialize() == SQLITE_OK;
    }();
    (void)configured;
    auto conn = std::make_unique<Conn>();
    if (sqlite3_open_v2(path.c_str(), &conn->db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite as a rule gives a handle even when opening fails, and the handle holds the
        // reason. A null one means it had no memory for it, so there is no message to fetch.
        if (!conn->db) {
            throw StorageError("cannot open " + path);
        }
        conn->Fail("cannot open " + path);
    }
    // Milliseconds: a statement that finds the database locked by another connection keeps trying
    // for 10 seconds before it fails with a StorageError.
    sqlite3_busy_timeout(conn->db, 10000);
    // Both settings belong to the connection and not to the database file, so each new connection
    // of the pool has to make them again. Without foreign_keys=ON SQLite would not enforce the
    // references between the tables.
    conn->Exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
    return conn;
}

// Filled by position: the columns of kAccountColumns and the members of Account have to stay in
// the same order.
Account ReadAccount(Stmt& s)
{
    return Account{s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5), s.Int(6)};
}

// Leaves versions empty for the caller to fill. Projects uses it on a joined row too, which works
// because the first seven columns there are those of kProjectColumns in the same order.
Project ReadProject(Stmt& s)
{
    Project p;
    p.id = s.Int(0);
    p.accountId = s.Int(1);
    p.name = s.Text(2);
    p.usePng = s.Int(3) != 0;
    p.jpegCompression = static_cast<int>(s.Int(4));
    p.allowAttachments = s.Int(5) != 0;
    p.isPersonal = s.Int(6) != 0;
    return p;
}

Item ReadItem(Stmt& s)
{
    Item i;
    i.id = s.Int(0);
    i.accountId = s.Int(1);
    i.projectId = s.Int(2);
    i.subject = s.Text(3);
    i.description = s.Text(4);
    i.browserCaps = s.Text(5);
    i.screenSize = s.Text(6);
    i.attachments = static_cast<int>(s.Int(7));
    i.productVersionId = s.Int(8);
    i.created = s.Int(9);
    return i;
}

StoredFile ReadStoredFile(Stmt& s)
{
    StoredFile f;
    f.id = s.Int(0);
    f.itemId = s.Int(1);
    f.screenshot = s.Int(2) != 0;
    f.fileName = s.Text(3);
    f.contentType = s.Text(4);
    f.storedName = s.Text(5);
    f.size = s.Int(6);
    f.sha256 = s.Text(7);
    f.created = s.Int(8);
    return f;
}

ProductVersion ReadVersion(Stmt& s)
{
    return ProductVersion{s.Int(0), s.Text(1)};
}

// For statements with a single column. A NULL reads as 0 here and as an empty string in ReadText.
std::int64_t ReadInt(Stmt& s)
{
    return s.Int(0);
}

std::string ReadText(Stmt& s)
{
    return s.Text(0);
}

// This text and the ones after it end in a space so that a WHERE or ORDER BY can follow. The
// matching Read function takes the columns by number, so a column added in the middle would shift
// all those behind it.
const std::string kAccountColumns =
    "SELECT id, login, email, password_hash, ha1_md5, ha1_sha256, created FROM accounts ";
const std::string kProjectColumns = "SELECT id, account_id, name, use_png, jpeg_compression, "
                                    "allow_attachments, is_personal FROM projects ";
const std::string kItemColumns =
    "SELECT id, account_id, project_id, subject, description, browsercaps, "
    "screen_size, attachments, product_version_id, created FROM items ";
const std::string kFileColumns =
    "SELECT id, item_id, screenshot, file_name, content_type, stored_name, "
    "size, sha256, created FROM files ";

const std::string kKeyColumns = "SELECT account_id, key, target, fingerprint, item_id, status, "
                                "answer, created FROM idempotency_keys ";

KeyedAnswer ReadKeyed(Stmt& s)
{
    KeyedAnswer k;
    k.accountId = s.Int(0);
    k.key = s.Text(1);
    k.target = s.Text(2);
    k.fingerprint = s.Text(3);
    k.itemId = s.Int(4);
    k.status = static_cast<int>(s.Int(5));
    k.body = s.Text(6);
    k.created = s.Int(7);
    return k;
}

// Inside the transaction that adds the keyed row (`id`, on item `itemId`): true when the key
// is now the request's; otherwise nothing may be committed and `earlier` holds the answer
// the key already keeps. The write lock of the transaction makes requests with one key
// take turns, so the second always finds the first's.
bool ClaimKey(Conn* c, const KeyedAnswer& keyed, std::int64_t itemId, std::int64_t id,
              const AnswerFor& answer, std::int64_t expiredBefore,
              std::optional<KeyedAnswer>& earlier)
{
    // An expired row still holds its key and would make the insert below do nothing, so it is
    // removed first. With expiredBefore = 1000, a key created at 999 is free again and one created
    // at 1000 is not.
    Write(c, "DELETE FROM idempotency_keys WHERE account_id = ? AND key = ? AND created < ?",
          keyed.accountId, keyed.key, expiredBefore);
    // Write gives 1 when the key was added, 0 when ON CONFLICT skipped it and -1 when some other
    // constraint refused it; the last two go on to look for the earlier row. The answer is built
    // here because it needs the id of the row just added.
    if (Write(c,
              "INSERT INTO idempotency_keys(account_id, key, target, fingerprint, item_id, "
              "status, answer, created) VALUES(?, ?, ?, ?, ?, ?, ?, ?) "
              "ON CONFLICT(account_id, key) DO NOTHING",
              keyed.accountId, keyed.key, keyed.target, keyed.fingerprint, itemId, keyed.status,
              answer(id), keyed.created) == 1) {
        return true;
    }
    earlier = QueryOne(c, ReadKeyed, kKeyColumns + "WHERE account_id = ? AND key = ?",
                       keyed.accountId, keyed.key);
    // Neither added nor found, as when another constraint refused the row. The throw leaves the
    // caller's transaction uncommitted, so the item or file row goes too.
    if (!earlier) {
        throw StorageError("the idempotency key of account " + std::to_string(keyed.accountId) +
                           " is neither free nor taken");
    }
    return false;
}

// Takes the account from p.accountId and ignores p.id and p.versions. Gives the new id, or 0 when
// a constraint refuses the row.
std::int64_t InsertProject(Conn* c, const Project& p)
{
    return Insert(c,
                  "INSERT INTO projects(account_id, name, use_png, jpeg_compression, "
                  "allow_attachments, is_personal) VALUES(?, ?, ?, ?, ?, ?)",
                  p.accountId, p.name, p.usePng, p.jpegCompression, p.allowAttachments,
                  p.isPersonal);
}

// Brings a database to the current layout, or says why it cannot be used: a service that
// started on a damaged, foreign, newer or read-only database would answer with wrong
// refusals ("taken", "wrong password") instead of saying what is wrong.
void Prepare(Conn& c, const std::string& path)
{
    // Opening for reading and writing still succeeds on a write-protected file, where SQLite falls
    // back to reading only, so the mode has to be asked for.
    if (sqlite3_db_readonly(c.db, "main") == 1) {
        throw StorageError("cannot write " + path + ": the database is read-only");
    }
    std::string check;
    // A badly damaged file can make the check itself fail. Its error is taken as the result, so
    // both cases end in the same message below.
    try {
        check = QueryOne(&c, ReadText, "PRAGMA quick_check").value_or("no answer");
    } catch (const StorageError& e) {
        check = e.what();
    }
    if (check != "ok") {
        throw StorageError(path + " is damaged (quick_check: " + check +
                           "); restore it from a copy");
    }
    const auto& steps = SqliteMigrations();
    // A new database has user_version 0. The version is judged before the journal mode or the
    // layout is touched, so a database this build cannot use is refused unchanged.
    const int version = static_cast<int>(QueryOne(&c, ReadInt, "PRAGMA user_version").value_or(0));
    if (const std::string problem = VersionProblem(path, version, steps); !problem.empty()) {
        throw StorageError(problem);
    }
    const std::int64_t tables =
        QueryOne(&c, ReadInt, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table'")
            .value_or(0);
    const bool ours =
        QueryOne(&c, ReadInt, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'accounts'")
            .value_or(0);
    // No tables at all is a new database and goes on. Tables with accounts among them are taken as
    // ours; tables without it belong to some other program, and the steps must not run on them.
    if (tables > 0 && !ours) {
        throw StorageError(path + " is not a database of quorvel-server");
    }
    if (QueryOne(&c, ReadText, "PRAGMA journal_mode=WAL") != "wal") {
        c.Fail("cannot use write-ahead logging in " + path);
    }
    // The steps this database has not had, the version, and a write that proves the
    // database takes writes, all or nothing.
    Transaction t(&c);
    // At version 2 with steps 1 to 4, steps 3 and 4 run. sqlite3_exec is used because a step may
    // hold several statements. If one fails, the throw rolls back the steps before it as well.
    for (const Migration& step : steps) {
        if (step.version > version &&
            sqlite3_exec(c.db, step.sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            c.Fail("cannot bring " + path + " to layout " + std::to_string(step.version));
        }
    }
    c.Exec("PRAGMA user_version = " + std::to_string(LatestVersion(steps)));
    Write(&c,
          "INSERT INTO settings(key, value) VALUES('started', ?) "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
          std::to_string(Now()));
    t.Commit();
}

} // namespace

// A connection borrowed from the pool for the length of one operation.
class SqliteStorage::Lease
{
public:
    // Borrow may have to open a connection and can throw; the Lease then never exists and nothing
    // is returned to the pool.
    explicit Lease(SqliteStorage& owner) : m_owner(owner), m_conn(owner.Borrow()) {}
    // Operations declare the Lease before their Transaction or Stmt, so it is destroyed after
    // them. The connection thus goes back with its transaction ended and its statements reset,
    // ready for another thread.
    ~Lease() { m_owner.Return(m_conn); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Conn* db() const { return m_conn; }

private:
    SqliteStorage& m_owner;
    Conn* m_conn;
};

// Closes the idle connections only. One still on lease is not in the list, and its Lease will use
// m_mutex and m_idle on return, so operations must have ended by now.
SqliteStorage::~SqliteStorage()
{
    for (Conn* conn : m_idle) {
        delete conn;
    }
}

// Gives null with error set when the storage cannot be used, and lets no StorageError out. The
// directories for files are made only after the database has passed its checks.
std::unique_ptr<SqliteStorage> SqliteStorage::Open(const std::string& path, std::string& error)
{
    // SQLite takes an empty file for a new database; here it is one that lost its contents.
    struct stat st = {};
    // A path that does not exist fails stat and goes on, so a missing database is created, while
    // one of length zero is refused.
    if (stat(path.c_str(), &st) == 0 && st.st_size == 0) {
        error = path + " is empty, not a database: move it away to start with no data";
        return nullptr;
    }
    try {
        std::unique_ptr<Conn> conn = OpenConnection(path);
        Prepare(*conn, path);
        std::unique_ptr<SqliteStorage> storage(new SqliteStorage(path));
        if (!storage->m_files.MakeDirectories(error)) {
            return nullptr;
        }
        // The connection that passed the checks becomes the first of the pool, which owns it from
        // here on.
        storage->m_idle.push_back(conn.release());
        return storage;
    } catch (const StorageError& e) {
        error = e.what();
        // Messages from SQLite need not say which database they are about, so the path is put in
        // front unless it is there already.
        if (error.find(path) == std::string::npos) {
            error = path + ": " + error;
        }
        return nullptr;
    }
}

// Takes the connection returned last, or opens one when none is idle. Opening happens after the
// lock is released, so a slow open does not hold up threads that could take or return an idle one.
Conn* SqliteStorage::Borrow()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            Conn* db = m_idle.back();
            m_idle.pop_back();
            return db;
        }
    }
    return OpenConnection(m_path).release();
}

void SqliteStorage::Return(Conn* db)
{
    std::lock_guard lock(m_mutex);
    // The limit is on idle connections, not on those in use: 40 operations at once have 40
    // connections, of which 32 are kept afterwards and 8 are closed.
    if (m_idle.size() < 32) {
        m_idle.push_back(db);
    } else {
        delete db;
    }
}

// Adds the account and its personal project together. Gives 0 when a constraint refuses the
// account, and throws when only the project fails, so no account is left without one.
std::int64_t SqliteStorage::CreateAccount(const Account& account, const Project& personal)
{
    Lease l(*this);
    Transaction t(l.db());
    const std::int64_t id = Insert(l.db(),
                                   "INSERT INTO accounts(login, email, password_hash, ha1_md5, "
                                   "ha1_sha256, created) VALUES(?, ?, ?, ?, ?, ?)",
                                   account.login, account.email, account.passwordHash,
                                   account.ha1Md5, account.ha1Sha256, account.created);
    if (id == 0) {
        return 0;
    }
    // A copy, because the id the project must carry is known only now and the caller's project is
    // const.
    Project p = personal;
    p.accountId = id;
    if (InsertProject(l.db(), p) == 0) {
        throw StorageError("cannot add the personal project of " + account.login);
    }
    t.Commit();
    return id;
}

std::optional<Account> SqliteStorage::FindAccount(const std::string& login)
{
    Lease l(*this);
    return QueryOne(l.db(), ReadAccount, kAccountColumns + "WHERE login = ?", login);
}

std::optional<Account> SqliteStorage::AccountById(std::int64_t id)
{
    Lease l(*this);
    return QueryOne(l.db(), ReadAccount, kAccountColumns + "WHERE id = ?", id);
}

std::vector<Account> SqliteStorage::Accounts()
{
    Lease l(*this);
    return QueryAll(l.db(), ReadAccount, kAccountColumns + "ORDER BY id");
}

// False, with nothing changed, when there is no such account. The new hashes and the removal of
// sessions, codes and resets are committed together, so there is no moment when the new password
// holds and an old session still works.
bool SqliteStorage::SetPassword(std::int64_t accountId, const std::string& passwordHash,
                                const std::string& ha1Md5, const std::string& ha1Sha256)
{
    Lease l(*this);
    Transaction t(l.db());
    if (Write(l.db(),
              "UPDATE accounts SET password_hash = ?, ha1_md5 = ?, ha1_sha256 = ? WHERE id = ?",
              passwordHash, ha1Md5, ha1Sha256, accountId) != 1) {
        return false;
    }
    // Whoever knew the old password may have opened these; none of them survives it.
    for (const char* table : {"sessions", "login_codes", "password_resets"}) {
        // A table name cannot be a bound parameter. It is joined into the text from the fixed list
        // above, while the account id is bound.
        Write(l.db(), std::string("DELETE FROM ") + table + " WHERE account_id = ?", accountId);
    }
    t.Commit();
    return true;
}

std::int64_t SqliteStorage::AddProject(const Project& project)
{
    Lease l(*this);
    return InsertProject(l.db(), project);
}

std::int64_t SqliteStorage::AddProductVersion(std::int64_t projectId, const std::string& fullName)
{
    Lease l(*this);
    return Insert(l.db(), "INSERT INTO product_versions(project_id, full_name) VALUES(?, ?)",
                  projectId, fullName);
}

std::vector<Project> SqliteStorage::Projects(std::int64_t accountId)
{
    std::vector<Project> all;
    Lease l(*this);
    // One statement, so the list and its versions come from one read of the database.
    Stmt s(l.db(),
           "SELECT p.id, p.account_id, p.name, p.use_png, p.jpeg_compression, "
           "p.allow_attachments, p.is_personal, v.id, v.full_name FROM projects p "
           "LEFT JOIN product_versions v ON v.project_id = p.id "
           "WHERE p.account_id = ? ORDER BY p.id, v.id",
           accountId);
    while (s.Next()) {
        // The rows are ordered by project, so those of one project lie together and a change of id
        // starts the next. Without p.id first in the ORDER BY a project could appear twice.
        if (all.empty() || all.back().id != s.Int(0)) {
            all.push_back(ReadProject(s));
        }
        // A project without versions still has one row from the LEFT JOIN, with a NULL v.id that
        // reads as 0. Project 4 with versions 7 and 9 and project 5 with none make three rows, and
        // the list gets two projects with two and no versions.
        if (s.Int(7) != 0) {
            all.back().versions.push_back({s.Int(7), s.Text(8)});
        }
    }
    return all;
}

// The versions take a second statement, run only when the project exists, and come in the same
// order by id as in Projects.
std::optional<Project> SqliteStorage::ProjectById(std::int64_t id)
{
    Lease l(*this);
    std::optional<Project> found =
        QueryOne(l.db(), ReadProject, kProjectColumns + "WHERE id = ?", id);
    if (found) {
        found->versions =
            QueryAll(l.db(), ReadVersion,
                     "SELECT id, full_name FROM product_versions WHERE project_id = ? "
                     "ORDER BY id",
                     id);
    }
    return found;
}

// Without a key there is a single insert, which needs no Transaction. 0 means that a constraint
// refused the item.
std::int64_t SqliteStorage::CreateItem(const Item& item)
{
    Lease l(*this);
    return Insert(l.db(),
                  "INSERT INTO items(account_id, project_id, subject, description, browsercaps, "
                  "screen_size, attachments, product_version_id, created) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  item.accountId, item.projectId, item.subject, item.description, item.browserCaps,
                  item.screenSize, item.attachments, item.productVersionId, item.created);
}

// Item and key are committed together or not at all. An id means both were added; id 0 with
// earlier set means the key was taken; id 0 without earlier means a constraint refused the item.
KeyedOutcome SqliteStorage::CreateItem(const Item& item, const KeyedAnswer& keyed,
                                       const AnswerFor& answer, std::int64_t expiredBefore)
{
    Lease l(*this);
    Transaction t(l.db());
    KeyedOutcome outcome;
    const std::int64_t id =
        Insert(l.db(),
               "INSERT INTO items(account_id, project_id, subject, description, browsercaps, "
               "screen_size, attachments, product_version_id, created) "
               "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
               item.accountId, item.projectId, item.subject, item.description, item.browserCaps,
               item.screenSize, item.attachments, item.productVersionId, item.created);
    // The id goes in twice, since the new row is itself the item the key belongs to. ClaimKey is
    // not tried for a refused item, whose id would be 0.
    if (id != 0 && ClaimKey(l.db(), keyed, id, id, answer, expiredBefore, outcome.earlier)) {
        t.Commit();
        outcome.id = id;
    }
    return outcome;
}

std::optional<Item> SqliteStorage::ItemById(std::int64_t id)
{
    Lease l(*this);
    return QueryOne(l.db(), ReadItem, kItemColumns + "WHERE id = ?", id);
}

// An accountId of 0 lists the items of all accounts. ?1 stands twice in the text but is bound
// once. Newest ids come first, and SQLite takes a negative limit as no limit.
std::vector<Item> SqliteStorage::Items(std::int64_t accountId, int limit)
{
    Lease l(*this);
    return QueryAll(l.db(), ReadItem,
                    kItemColumns + "WHERE ?1 = 0 OR account_id = ?1 ORDER BY id DESC LIMIT ?2",
                    accountId, limit);
}

// Adds the row only; the file it names has to be in place already. The caller must treat 0 as a
// refusal, as SqliteFileUpload does.
std::int64_t SqliteStorage::AddFile(const StoredFile& file)
{
    Lease l(*this);
    return Insert(l.db(),
                  "INSERT INTO files(item_id, screenshot, file_name, content_type, stored_name, "
                  "size, sha256, created) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                  file.itemId, file.screenshot, file.fileName, file.contentType, file.storedName,
                  file.size, file.sha256, file.created);
}

KeyedOutcome SqliteStorage::AddFile(const StoredFile& file, const KeyedAnswer& keyed,
                                    const AnswerFor& answer, std::int64_t expiredBefore)
{
    Lease l(*this);
    Transaction t(l.db());
    KeyedOutcome outcome;
    const std::int64_t id =
        Insert(l.db(),
               "INSERT INTO files(item_id, screenshot, file_name, content_type, stored_name, "
               "size, sha256, created) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
               file.itemId, file.screenshot, file.fileName, file.contentType, file.storedName,
               file.size, file.sha256, file.created);
    // Thrown and not returned, so that an outcome with id 0 leaves here only when the key was
    // taken. The keyed Record relies on that.
    if (id == 0) {
        throw StorageError("cannot record the file of item " + std::to_string(file.itemId));
    }
    // Unlike in CreateItem the two ids differ: the key is tied to the item, while the answer is
    // made from the id of the new file.
    if (ClaimKey(l.db(), keyed, file.itemId, id, answer, expiredBefore, outcome.earlier)) {
        t.Commit();
        outcome.id = id;
    }
    return outcome;
}

// notBefore is inclusive. An expired key is not found even while its row waits for SweepKeys or
// for the next claim of the same key.
std::optional<KeyedAnswer> SqliteStorage::FindKeyed(std::int64_t accountId, const std::string& key,
                                                    std::int64_t notBefore)
{
    Lease l(*this);
    return QueryOne(l.db(), ReadKeyed,
                    kKeyColumns + "WHERE account_id = ? AND key = ? AND created >= ?", accountId,
                    key, notBefore);
}

// Gives the number of keys removed. A key created exactly at before stays, in step with the
// inclusive bound of FindKeyed.
int SqliteStorage::SweepKeys(std::int64_t before)
{
    Lease l(*this);
    return Write(l.db(), "DELETE FROM idempotency_keys WHERE created < ?", before);
}

namespace {

// On disk and flushed before the row that lists it; a crash between the two leaves a file
// that no row lists, which SweepFiles removes.
class SqliteFileUpload : public FileUpload
{
public:
    // The writer may be missing, so it is tested before each use; such an upload then fails in
    // Write and in Record.
    SqliteFileUpload(SqliteStorage& storage, FileStore& files)
        : m_storage(storage), m_files(files), m_writer(files.Begin())
    {
    }
    // After one failed write the rest is refused, since a file with a gap must not be stored. The
    // size goes on counting, so Size tells how many bytes were offered, not how many were written.
    bool Write(std::string_view bytes) override
    {
        m_size += bytes.size();
        m_ok = m_ok && m_writer && m_writer->Write(bytes);
        return m_ok;
    }
    std::uint64_t Size() const override { return m_size; }
    // Gives 0 when the file could not be stored and throws when it was stored but its row could
    // not be added. In the second case the file is removed first, because no row would ever name
    // it.
    std::int64_t Record(StoredFile& file) override
    {
        if (!Store(file)) {
            return 0;
        }
        std::int64_t id = 0;
        try {
            id = m_storage.AddFile(file);
        } catch (const StorageError&) {
            m_files.Remove(file.storedName);
            throw;
        }
        if (id == 0) {
            m_files.Remove(file.storedName);
            throw StorageError("cannot record the file of item " + std::to_string(file.itemId));
        }
        return id;
    }
    // Id 0 has two meanings here: without earlier the file could not be stored, and with earlier
    // the key was taken. Should AddFile throw, the file is removed before the error goes on.
    KeyedOutcome Record(StoredFile& file, const KeyedAnswer& keyed, const AnswerFor& answer,
                        std::int64_t expiredBefore) override
    {
        if (!Store(file)) {
            return {};
        }
        KeyedOutcome outcome;
        try {
            outcome = m_storage.AddFile(file, keyed, answer, expiredBefore);
        } catch (const StorageError&) {
            m_files.Remove(file.storedName);
            throw;
        }
        if (outcome.id == 0) {
            // The same upload was recorded by the request that took the key first.
            m_files.Remove(file.storedName);
        }
        return outcome;
    }

private:
    // The file flushed and in place, before any row names it.
    bool Store(StoredFile& file)
    {
        file.size = static_cast<std::int64_t>(m_size);
        // An empty name stands for failure. After a failed write Commit is not called, so a
        // partial file does not come into place.
        file.storedName = m_ok && m_writer ? m_writer->Commit(file.sha256) : std::string();
        return !file.storedName.empty();
    }

    SqliteStorage& m_storage;
    FileStore& m_files;
    std::unique_ptr<FileWriter> m_writer;
    std::uint64_t m_size = 0;
    // Goes from true to false at the first failed write and never back.
    bool m_ok = true;
};

} // namespace

// The upload keeps references to this storage and to m_files, so it must end before the storage
// does. It borrows a connection only when recording, so a slow upload holds no database lock while
// its bytes arrive.
std::unique_ptr<FileUpload> SqliteStorage::BeginFile()
{
    return std::make_unique<SqliteFileUpload>(*this, m_files);
}

// Gives a path, not the bytes. An empty path, or a file that is gone or cannot be read, gives
// nothing, even though the row may still exist.
std::optional<FileContent> SqliteStorage::ReadFile(const StoredFile& file)
{
    FileContent content;
    content.path = m_files.PathOf(file.storedName);
    if (content.path.empty() || access(content.path.c_str(), R_OK) != 0) {
        return std::nullopt;
    }
    return content;
}

// Asks FileRecorded about stored files by name, each time on a short lease of its own. Thumbnails
// follow, so that pass sees the files as the first one left them; they are not in the returned
// count.
int SqliteStorage::SweepFiles()
{
    std::string error;
    if (!m_files.Prepare(error)) {
        throw StorageError(error);
    }
    const int removed =
        m_files.RemoveUnrecorded([this](const std::string& name) { return FileRecorded(name); });
    m_files.RemoveOrphanThumbnails();
    return removed;
}

// Meant for names whose rows are already gone, such as those DeleteItem and DeleteAccount return.
// Removing the file first would leave a row naming a file that is no longer there if the deletion
// then failed.
void SqliteStorage::RemoveStored(const std::string& storedName)
{
    m_files.Remove(storedName);
}

// Filed under the stored name, without a look at the database, so unlike on PostgreSQL no row has
// to exist.
bool SqliteStorage::PutThumbnail(const StoredFile& file, std::string_view jpeg)
{
    return m_files.PutThumbnail(file.storedName, jpeg);
}

// Gives a path as ReadFile does, and nothing when there is no readable thumbnail, so a caller has
// to expect a file without one.
std::optional<FileContent> SqliteStorage::ReadThumbnail(const StoredFile& file)
{
    FileContent content;
    content.path = m_files.ThumbnailPathOf(file.storedName);
    if (content.path.empty() || access(content.path.c_str(), R_OK) != 0) {
        return std::nullopt;
    }
    return content;
}

std::vector<StoredFile> SqliteStorage::Files(std::int64_t itemId)
{
    Lease l(*this);
    return QueryAll(l.db(), ReadStoredFile, kFileColumns + "WHERE item_id = ? ORDER BY id", itemId);
}

std::optional<StoredFile> SqliteStorage::FileById(std::int64_t id)
{
    Lease l(*this);
    return QueryOne(l.db(), ReadStoredFile, kFileColumns + "WHERE id = ?", id);
}

bool SqliteStorage::FileRecorded(const std::string& storedName)
{
    Lease l(*this);
    return QueryOne(l.db(), ReadInt, "SELECT 1 FROM files WHERE stored_name = ?", storedName)
        .has_value();
}

// Removes the row only; the file on disk stays until RemoveStored is called with its name.
bool SqliteStorage::DeleteFile(std::int64_t fileId)
{
    Lease l(*this);
    return Write(l.db(), "DELETE FROM files WHERE id = ?", fileId) == 1;
}

std::vector<std::string> SqliteStorage::DeleteItem(std::int64_t itemId)
{
    Lease l(*this);
    Transaction t(l.db());
    // The names are read before the rows that hold them are deleted. The transaction has had the
    // write lock since its start, so no file can be added between the two statements and be
    // deleted without its name in the list.
    std::vector<std::string> names =
        QueryAll(l.db(), ReadText, "SELECT stored_name FROM files WHERE item_id = ?", itemId);
    Write(l.db(), "DELETE FROM files WHERE item_id = ?", itemId);
    // With no such item the function leaves before Commit, and the deletion of files above is
    // rolled back. The empty list is also what an item without files gives.
    if (Write(l.db(), "DELETE FROM items WHERE id = ?", itemId) != 1) {
        return {};
    }
    t.Commit();
    return names;
}

std::vector<std::string> SqliteStorage::DeleteAccount(std::int64_t accountId)
{
    Lease l(*this);
    Transaction t(l.db());
    // Read first, because the way from a file to its account leads through items, which are
    // deleted below.
    std::vector<std::string> names =
        QueryAll(l.db(), ReadText,
                 "SELECT f.stored_name FROM files f JOIN items i ON i.id = f.item_id "
                 "WHERE i.account_id = ?",
                 accountId);
    // Children first: the rows refer to their parents.
    for (const char* statement :
         {"DELETE FROM files WHERE item_id IN (SELECT id FROM items WHERE account_id = ?)",
          "DELETE FROM items WHERE account_id = ?",
          "DELETE FROM product_versions WHERE project_id IN "
          "(SELECT id FROM projects WHERE account_id = ?)",
          "DELETE FROM projects WHERE account_id = ?", "DELETE FROM sessions WHERE account_id = ?",
          "DELETE FROM login_codes WHERE account_id = ?",
          "DELETE FROM password_resets WHERE account_id = ?"}) {
        Write(l.db(), statement, accountId);
    }
    // Kept out of the loop because its count decides: when no account row goes, nothing is
    // committed and the deletions above are undone.
    if (Write(l.db(), "DELETE FROM accounts WHERE id = ?", accountId) != 1) {
        return {};
    }
    t.Commit();
    return names;
}

// COALESCE is what makes an account without files 0, since SUM over no rows is NULL. The size is
// the one recorded with the row, so no file is touched.
std::int64_t SqliteStorage::AccountBytes(std::int64_t accountId)
{
    Lease l(*this);
    return QueryOne(l.db(), ReadInt,
                    "SELECT COALESCE(SUM(f.size), 0) FROM files f JOIN items i ON i.id = "
                    "f.item_id WHERE i.account_id = ?",
                    accountId)
        .value_or(0);
}

// Counts the rows that are there now, so a file deleted since then no longer counts. One created
// exactly at since does.
std::int64_t SqliteStorage::FilesSince(std::int64_t accountId, std::int64_t since)
{
    Lease l(*this);
    return QueryOne(l.db(), ReadInt,
                    "SELECT COUNT(*) FROM files f JOIN items i ON i.id = f.item_id "
                    "WHERE i.account_id = ? AND f.created >= ?",
                    accountId, since)
        .value_or(0);
}

bool SqliteStorage::PutCode(const std::string& codeHash, std::int64_t accountId,
                            std::int64_t expires)
{
    Lease l(*this);
    // Used and expired codes are of no further use.
    Write(l.db(), "DELETE FROM login_codes WHERE expires < ? OR used = 1", Now());
    // False when a constraint refuses the code. Only the hash is stored, and used is left to the
    // default of its column.
    return Write(l.db(), "INSERT INTO login_codes(code_hash, account_id, expires) VALUES(?, ?, ?)",
                 codeHash, accountId, expires) == 1;
}

// A code is good up to and including its last second: with expires = 500 it is taken at 500 and
// refused at 501. Unknown, used and expired codes all give nothing, so the caller cannot tell them
// apart.
std::optional<std::int64_t> SqliteStorage::TakeCode(const std::string& codeHash, std::int64_t now)
{
    Lease l(*this);
    // One statement: two browsers racing with the same code cannot both win.
    return QueryOne(l.db(), ReadInt,
                    "UPDATE login_codes SET used = 1 WHERE code_hash = ? AND used = 0 AND "
                    "expires >= ? RETURNING account_id",
                    codeHash, now);
}

void SqliteStorage::DropCodes(std::int64_t accountId)
{
    Lease l(*this);
    Write(l.db(), "DELETE FROM login_codes WHERE account_id = ?", accountId);
}

// Expired sessions are cleared whenever a new one is added, which keeps the table from growing
// without a separate sweep.
bool SqliteStorage::PutSession(const std::string& tokenHash, const WebSession& session)
{
    Lease l(*this);
    Write(l.db(), "DELETE FROM sessions WHERE expires < ?", Now());
    return Write(l.db(),
                 "INSERT INTO sessions(token_hash, account_id, csrf, expires, via_code) "
                 "VALUES(?, ?, ?, ?, ?)",
                 tokenHash, session.accountId, session.csrf, session.expires, session.viaCode) == 1;
}

// Checks the expiry itself, since an expired row stays until the next PutSession. Finding a
// session does not extend it.
std::optional<WebSession> SqliteStorage::FindSession(const std::string& tokenHash, std::int64_t now)
{
    Lease l(*this);
    return QueryOne(
        l.db(),
        [](Stmt& s) {
            // Filled by position, so the SELECT below has to follow the order of the members of
            // WebSession.
            return WebSession{s.Int(0), s.Text(1), s.Int(2), s.Int(3) != 0};
        },
        "SELECT account_id, csrf, expires, via_code FROM sessions WHERE token_hash = ? AND "
        "expires >= ?",
        tokenHash, now);
}

void SqliteStorage::DropSession(const std::string& tokenHash)
{
    Lease l(*this);
    Write(l.db(), "DELETE FROM sessions WHERE token_hash = ?", tokenHash);
}

// Ends only the sessions opened with a login code; those opened with a password go on.
void SqliteStorage::DropCodeSessions(std::int64_t accountId)
{
    Lease l(*this);
    Write(l.db(), "DELETE FROM sessions WHERE account_id = ? AND via_code = 1", accountId);
}

// A maxLive of 0 means no limit. With maxLive = 3 and two live resets, 2 < 3 holds and the row is
// added; with three the SELECT yields no row, Write gives 0 and the result is false. Used and
// expired resets do not count towards the limit.
bool SqliteStorage::PutReset(const std::string& tokenHash, std::int64_t accountId,
                             std::int64_t expires, int maxLive)
{
    Lease l(*this);
    const std::int64_t now = Now();
    Write(l.db(), "DELETE FROM password_resets WHERE expires < ? OR used = 1", now);
    // Counted and added in one statement, so that racing requests cannot pass the limit.
    return Write(l.db(),
                 "INSERT INTO password_resets(token_hash, account_id, expires) "
                 "SELECT ?1, ?2, ?3 WHERE ?4 = 0 OR (SELECT COUNT(*) FROM password_resets "
                 "WHERE account_id = ?2 AND used = 0 AND expires >= ?5) < ?4",
                 tokenHash, accountId, expires, maxLive, now) == 1;
}

// Looks without using up the reset, so a token can be checked any number of times before TakeReset
// spends it. A valid answer here is no promise that TakeReset will still succeed.
std::optional<std::int64_t> SqliteStorage::PeekReset(const std::string& tokenHash, std::int64_t now)
{
    Lease l(*this);
    return QueryOne(l.db(), ReadInt,
                    "SELECT account_id FROM password_resets WHERE token_hash = ? AND used = 0 AND "
                    "expires >= ?",
                    tokenHash, now);
}

// The check and the mark are one UPDATE, so of two requests with the same token only one gets the
// account. The row stays, marked as used, until a later PutReset clears it.
std::optional<std::int64_t> SqliteStorage::TakeReset(const std::string& tokenHash, std::int64_t now)
{
    Lease l(*this);
    return QueryOne(l.db(), ReadInt,
                    "UPDATE password_resets SET used = 1 WHERE token_hash = ? AND used = 0 AND "
                    "expires >= ? RETURNING account_id",
                    tokenHash, now);
}

// A missing setting and one stored as empty text read the same.
std::string SqliteStorage::Setting(const std::string& key)
{
    Lease l(*this);
    return QueryOne(l.db(), ReadText, "SELECT value FROM settings WHERE key = ?", key).value_or("");
}

// One row changes whether the key is new or its value is replaced, so both give true.
bool SqliteStorage::SetSetting(const std::string& key, const std::string& value)
{
    Lease l(*this);
    return Write(l.db(),
                 "INSERT INTO settings(key, value) VALUES(?, ?) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 key, value) == 1;
}

// A sound database gives the single line ok; otherwise the problems come one to a line, with no
// line break at the end. This goes further than the quick_check at opening, which does not compare
// indexes with their tables, and takes longer.
std::string SqliteStorage::IntegrityCheck()
{
    Lease l(*this);
    std::string result;
    for (const std::string& line : QueryAll(l.db(), ReadText, "PRAGMA integrity_check")) {
        result += (result.empty() ? "" : "\n") + line;
    }
    return result;
}

} // namespace qs
