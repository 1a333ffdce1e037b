/*
 * Stores accounts, projects, items, file records, login codes, sessions, password resets and
 * settings in one SQLite database. An operation takes a Lease, which borrows a connection from the
 * pool, then runs a Stmt from that connection's cache and copies the rows into plain records. The
 * Lease is declared before the Stmt, so the statement is reset before the connection goes back to
 * the pool. The mutex guards only the list of idle connections; a borrowed one belongs to its
 * borrower alone. Failures come back as 0, false, an empty result or nullopt, without the SQLite
 * message, except in Open.
 */
#include "storage/sqlite_storage.h"

#include <ctime>
#include <sqlite3.h>
#include <unordered_map>

namespace qs {

namespace {

// Run at every Open, which IF NOT EXISTS makes harmless on a database already in use. It also
// means that a column added here does not reach a table that exists: that takes an ALTER TABLE of
// its own. INTEGER PRIMARY KEY makes `id` the rowid, so sqlite3_last_insert_rowid returns the new
// id after an insert. The index on items(account_id, id) lets Items read one account's rows in id
// order without sorting.
const char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY,
  login TEXT NOT NULL UNIQUE,
  email TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  ha1_md5 TEXT NOT NULL,
  ha1_sha256 TEXT NOT NULL,
  created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS projects(
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  name TEXT NOT NULL,
  use_png INTEGER NOT NULL,
  jpeg_compression INTEGER NOT NULL,
  allow_attachments INTEGER NOT NULL,
  is_personal INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS projects_account ON projects(account_id);
CREATE TABLE IF NOT EXISTS product_versions(
  id INTEGER PRIMARY KEY,
  project_id INTEGER NOT NULL REFERENCES projects(id),
  full_name TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS versions_project ON product_versions(project_id);
CREATE TABLE IF NOT EXISTS items(
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  project_id INTEGER NOT NULL REFERENCES projects(id),
  subject TEXT NOT NULL,
  description TEXT NOT NULL,
  browsercaps TEXT NOT NULL,
  screen_size TEXT NOT NULL,
  attachments INTEGER NOT NULL,
  product_version_id INTEGER,
  created INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS items_account ON items(account_id, id);
CREATE TABLE IF NOT EXISTS files(
  id INTEGER PRIMARY KEY,
  item_id INTEGER NOT NULL REFERENCES items(id),
  screenshot INTEGER NOT NULL,
  file_name TEXT NOT NULL,
  content_type TEXT NOT NULL,
  stored_name TEXT NOT NULL UNIQUE,
  size INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  created INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS files_item ON files(item_id);
CREATE TABLE IF NOT EXISTS login_codes(
  code_hash TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL,
  expires INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sessions(
  token_hash TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL,
  csrf TEXT NOT NULL,
  expires INTEGER NOT NULL,
  via_code INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS password_resets(
  token_hash TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL,
  expires INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

} // namespace

// One connection with the statements it has prepared: the service runs the same few
// statements all the time, and parsing them again for every request would cost more
// than running them.
struct SqliteStorage::Conn
{
    sqlite3* db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements;

    ~Conn()
    {
        // The statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized ones.
        for (auto& [sql, stmt] : statements) {
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
    }
    // The SQL text is the key, so values must be bound and not written into the text; otherwise
    // each new value would add a statement that stays until the connection closes. Two live Stmt
    // objects with the same text on one connection would share one sqlite3_stmt and disturb each
    // other's rows.
    sqlite3_stmt* Prepare(const std::string& sql)
    {
        const auto it = statements.find(sql);
        if (it != statements.end()) {
            return it->second;
        }
        sqlite3_stmt* stmt = nullptr;
        // The flag tells SQLite that the statement will be kept for long. A failed prepare is not
        // cached, so the next call tries again.
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
            SQLITE_OK) {
            return nullptr;
        }
        statements.emplace(sql, stmt);
        return stmt;
    }
};

namespace {

// One statement of a connection's cache, reset for its next use when it goes.
class Stmt
{
public:
    // A null connection or a failed prepare leaves m_stmt null. Callers need no check of their own
    // for that: SQLite's bind calls refuse a null statement, and Step reports SQLITE_ERROR.
    Stmt(SqliteStorage::Conn* conn, const std::string& sql)
        : m_stmt(conn ? conn->Prepare(sql) : nullptr)
    {
    }
    ~Stmt()
    {
        if (m_stmt) {
            // The reset ends the read that an unfinished SELECT holds open, and clearing the
            // bindings frees the copied texts, so nothing of this use is left for the next one.
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // Parameters count from 1, while the columns read by Int and Text count from 0.
    Stmt& Bind(int i, std::int64_t v)
    {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Stmt& Bind(int i, const std::string& v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, so `v` may be gone before the statement
        // runs. The length is passed, so no closing zero is needed.
        sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    // A returned row counts as success too; the callers want only to know that the statement ran.
    bool Run()
    {
        const int rc = Step();
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    // SQL NULL reads as 0. Projects uses this to recognise a project without versions.
    std::int64_t Int(int col) { return sqlite3_column_int64(m_stmt, col); }
    std::string Text(int col)
    {
        // The text is fetched before its length, because sqlite3_column_text may convert the value
        // and sqlite3_column_bytes then gives the size of the converted form. The pointer is good
        // only until the next step or reset, hence the copy; NULL becomes an empty string.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col)))
                 : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

bool Exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The caller owns the returned connection and passes it to the pool or deletes it. `error` may be
// null when the reason is not wanted, as in Borrow.
SqliteStorage::Conn* OpenConnection(const std::string& path, std::string* error)
{
    // The allocation statistics take a global lock on every allocation of every thread.
    static const bool configured = [] {
        // sqlite3_config works only before the library is initialized, so this has to precede the
        // first open. The static's initializer runs once, even when several threads arrive
        // together.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_initialize() == SQLITE_OK;
    }();
    (void)configured;
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection. That is allowed because a
    // connection is in the hands of one Lease at a time; it must not be shared between threads.
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        if (error) {
            *error = db ? sqlite3_errmsg(db) : "cannot open the database";
        }
        // A failed open usually still yields a handle. It has to be closed, and only after its
        // message has been copied out.
        sqlite3_close(db);
        return nullptr;
    }
    // In milliseconds: a statement that meets another connection's lock retries for up to ten
    // seconds before it fails as busy.
    sqlite3_busy_timeout(db, 10000);
    // The journal mode is kept in the database file, but synchronous and foreign_keys belong to
    // the connection, so they are set on each new one. Without foreign_keys the REFERENCES clauses
    // in the schema would not be enforced.
    Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
    auto* conn = new SqliteStorage::Conn;
    conn->db = db;
    return conn;
}

// The indexes follow the order of kAccountColumns; change the two together. The same holds for the
// other Read functions and their column lists.
Account ReadAccount(Stmt& s)
{
    Account a;
    a.id = s.Int(0);
    a.login = s.Text(1);
    a.email = s.Text(2);
    a.passwordHash = s.Text(3);
    a.ha1Md5 = s.Text(4);
    a.ha1Sha256 = s.Text(5);
    a.created = s.Int(6);
    return a;
}

// These texts end in a space because callers append their WHERE or ORDER BY clause directly.
const char kAccountColumns[] =
    "SELECT id, login, email, password_hash, ha1_md5, ha1_sha256, created FROM accounts ";
const char kProjectColumns[] = "SELECT id, account_id, name, use_png, jpeg_compression, "
                               "allow_attachments, is_personal FROM projects ";
const char kItemColumns[] = "SELECT id, account_id, project_id, subject, description, browsercaps, "
                            "screen_size, attachments, product_version_id, created FROM items ";
const char kFileColumns[] = "SELECT id, item_id, screenshot, file_name, content_type, stored_name, "
                            "size, sha256, created FROM files ";

// Also reads the joined rows in Projects, whose first seven columns must therefore keep this
// order. `versions` is left empty for the caller to fill.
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
    // The column may be NULL, which reads as 0, the record's value for "none".
    i.productVersionId = s.Int(8);
    i.created = s.Int(9);
    return i;
}

StoredFile ReadFile(Stmt& s)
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

void LoadVersions(SqliteStorage::Conn* db, Project& p)
{
    Stmt s(db, "SELECT id, full_name FROM product_versions WHERE project_id = ? ORDER BY id");
    s.Bind(1, p.id);
    while (s.Step() == SQLITE_ROW) {
        p.versions.push_back({s.Int(0), s.Text(1)});
    }
}

// Returns 0 on failure, which cannot be mistaken for an id since SQLite numbers new rows from 1.
// Entries in p.versions are not stored; AddProductVersion does that. It opens no transaction, so
// CreateAccount can call it inside its own.
std::int64_t InsertProject(SqliteStorage::Conn* db, const Project& p)
{
    Stmt s(db, "INSERT INTO projects(account_id, name, use_png, jpeg_compression, "
               "allow_attachments, is_personal) VALUES(?, ?, ?, ?, ?, ?)");
    s.Bind(1, p.accountId)
        .Bind(2, p.name)
        .Bind(3, std::int64_t(p.usePng))
        .Bind(4, std::int64_t(p.jpegCompression))
        .Bind(5, std::int64_t(p.allowAttachments))
        .Bind(6, std::int64_t(p.isPersonal));
    // The last rowid is kept per connection, so an insert made through another one at the same
    // moment cannot change it.
    return s.Run() ? sqlite3_last_insert_rowid(db->db) : 0;
}

} // namespace

// A connection borrowed from the pool for the length of one operation.
class SqliteStorage::Lease
{
public:
    // Borrow may give null when no connection can be opened, so users test the lease before using
    // db(). The storage must outlive the lease, which returns its connection there.
    explicit Lease(SqliteStorage& owner) : m_owner(owner), m_conn(owner.Borrow()) {}
    ~Lease() { m_owner.Return(m_conn); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Conn* db() const { return m_conn; }
    explicit operator bool() const { return m_conn != nullptr; }

private:
    SqliteStorage& m_owner;
    Conn* m_conn;
};

SqliteStorage::~SqliteStorage()
{
    // Only idle connections are closed here, so no Lease may still be alive when the storage goes.
    for (Conn* conn : m_idle) {
        delete conn;
    }
}

// Makes the tables through the first connection and then puts it in the pool for reuse. `path`
// must name a real file: with ":memory:" each further connection would get a database of its own,
// without tables.
std::unique_ptr<SqliteStorage> SqliteStorage::Open(const std::string& path, std::string& error)
{
    std::unique_ptr<SqliteStorage> storage(new SqliteStorage(path));
    Conn* conn = OpenConnection(path, &error);
    if (!conn) {
        return nullptr;
    }
    char* message = nullptr;
    // On failure SQLite allocates the message, which is freed with sqlite3_free once copied. The
    // connection is not in the pool yet, so it is deleted by hand.
    if (sqlite3_exec(conn->db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : "cannot create the tables";
        sqlite3_free(message);
        delete conn;
        return nullptr;
    }
    // No lock is needed, as no other thread knows this storage yet.
    storage->m_idle.push_back(conn);
    return storage;
}

SqliteStorage::Conn* SqliteStorage::Borrow()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            // The connection returned last is taken first, since its statement cache is the
            // likeliest to be filled.
            Conn* db = m_idle.back();
            m_idle.pop_back();
            return db;
        }
    }
    // Opened outside the lock, so that a slow open does not hold up threads that could take or
    // return a connection. The number in use at once has no limit here.
    return OpenConnection(m_path, nullptr);
}

void SqliteStorage::Return(Conn* db)
{
    // A Lease whose Borrow failed comes through here as well.
    if (!db) {
        return;
    }
    std::lock_guard lock(m_mutex);
    // The limit counts idle connections only: with 40 in use and then returned, 32 stay open and 8
    // are closed.
    if (m_idle.size() < 32) {
        m_idle.push_back(db);
    } else {
        delete db;
    }
}

// Writes the account and its first project in one transaction, so an account never appears without
// the project. Returns the account's id, or 0 with nothing stored; a login already taken ends
// there through the UNIQUE constraint.
std::int64_t SqliteStorage::CreateAccount(const Account& account, const Project& personal)
{
    Lease lease(*this);
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not halfway through.
    if (!lease || !Exec(lease.db()->db, "BEGIN IMMEDIATE")) {
        return 0;
    }
    Stmt s(lease.db(), "INSERT INTO accounts(login, email, password_hash, ha1_md5, ha1_sha256, "
                       "created) VALUES(?, ?, ?, ?, ?, ?)");
    s.Bind(1, account.login)
        .Bind(2, account.email)
        .Bind(3, account.passwordHash)
        .Bind(4, account.ha1Md5)
        .Bind(5, account.ha1Sha256)
        .Bind(6, account.created);
    if (!s.Run()) {
        Exec(lease.db()->db, "ROLLBACK");
        return 0;
    }
    const std::int64_t id = sqlite3_last_insert_rowid(lease.db()->db);
    Project p = personal;
    // The caller cannot know this id beforehand, so whatever accountId `personal` carries is
    // replaced.
    p.accountId = id;
    if (InsertProject(lease.db(), p) == 0 || !Exec(lease.db()->db, "COMMIT")) {
        // A COMMIT that failed can leave the transaction open. The rollback ends it, so the
        // connection does not return to the pool inside a transaction.
        Exec(lease.db()->db, "ROLLBACK");
        return 0;
    }
    return id;
}

std::optional<Account> SqliteStorage::FindAccount(const std::string& login)
{
    Lease lease(*this);
    if (!lease) {
        return std::nullopt;
    }
    Stmt s(lease.db(), std::string(kAccountColumns) + "WHERE login = ?");
    // The comparison is exact, with SQLite's default collation: "Ann" does not find "ann".
    s.Bind(1, login);
    if (s.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return ReadAccount(s);
}

std::optional<Account> SqliteStorage::AccountById(std::int64_t id)
{
    Lease lease(*this);
    if (!lease) {
        return std::nullopt;
    }
    Stmt s(lease.db(), std::string(kAccountColumns) + "WHERE id = ?");
    s.Bind(1, id);
    if (s.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return ReadAccount(s);
}

std::vector<Account> SqliteStorage::Accounts()
{
    std::vector<Account> all;
    Lease lease(*this);
    if (!lease) {
        return all;
    }
    Stmt s(lease.db(), std::string(kAccountColumns) + "ORDER BY id");
    while (s.Step() == SQLITE_ROW) {
        all.push_back(ReadAccount(s));
    }
    return all;
}

// Replaces the three hashes in one statement, so the password hash and the Digest hashes cannot
// come to stand for different passwords.
bool SqliteStorage::SetPassword(std::int64_t accountId, const std::string& passwordHash,
                                const std::string& ha1Md5, const std::string& ha1Sha256)
{
    Lease lease(*this);
    if (!lease) {
        return false;
    }
    Stmt s(lease.db(),
           "UPDATE accounts SET password_hash = ?, ha1_md5 = ?, ha1_sha256 = ? WHERE id = ?");
    s.Bind(1, passwordHash).Bind(2, ha1Md5).Bind(3, ha1Sha256).Bind(4, accountId);
    // An UPDATE that matches no row still succeeds, so the count of changed rows is what reveals
    // an unknown account id.
    return s.Run() && sqlite3_changes(lease.db()->db) == 1;
}

std::int64_t SqliteStorage::AddProject(const Project& project)
{
    Lease lease(*this);
    return lease ? InsertProject(lease.db(), project) : 0;
}

// A projectId that is not in the table breaks the foreign key, and the result is 0.
std::int64_t SqliteStorage::AddProductVersion(std::int64_t projectId, const std::string& fullName)
{
    Lease lease(*this);
    if (!lease) {
        return 0;
    }
    Stmt s(lease.db(), "INSERT INTO product_versions(project_id, full_name) VALUES(?, ?)");
    s.Bind(1, projectId).Bind(2, fullName);
    return s.Run() ? sqlite3_last_insert_rowid(lease.db()->db) : 0;
}

std::vector<Project> SqliteStorage::Projects(std::int64_t accountId)
{
    std::vector<Project> all;
    Lease lease(*this);
    if (!lease) {
        return all;
    }
    // One statement, so the list and its versions come from one read of the database.
    Stmt s(lease.db(), "SELECT p.id, p.account_id, p.name, p.use_png, p.jpeg_compression, "
                       "p.allow_attachments, p.is_personal, v.id, v.full_name FROM projects p "
                       "LEFT JOIN product_versions v ON v.project_id = p.id "
                       "WHERE p.account_id = ? ORDER BY p.id, v.id");
    s.Bind(1, accountId);
    while (s.Step() == SQLITE_ROW) {
        // Rows of one project follow each other thanks to ORDER BY p.id, so comparing with the
        // last entry is enough to see a new one. Rows (3, v5), (3, v6), (4, NULL) give project 3
        // with two versions and project 4 with none.
        if (all.empty() || all.back().id != s.Int(0)) {
            all.push_back(ReadProject(s));
        }
        // The LEFT JOIN gives a project without versions a single row whose version columns are
        // NULL; its id then reads as 0 and nothing is added.
        if (s.Int(7) != 0) {
            all.back().versions.push_back({s.Int(7), s.Text(8)});
        }
    }
    return all;
}

std::optional<Project> SqliteStorage::ProjectById(std::int64_t id)
{
    Lease lease(*this);
    if (!lease) {
        return std::nullopt;
    }
    std::optional<Project> found;
    {
        // The inner block resets this statement before LoadVersions runs its own on the same
        // connection. `found` holds copies, so the reset does not touch it.
        Stmt s(lease.db(), std::string(kProjectColumns) + "WHERE id = ?");
        s.Bind(1, id);
        if (s.Step() == SQLITE_ROW) {
            found = ReadProject(s);
        }
    }
    if (found) {
        LoadVersions(lease.db(), *found);
    }
    return found;
}

// The account and the project must exist, or the foreign keys make the insert fail and the result
// is 0. product_version_id has no such reference and is stored as given, 0 for none.
std::int64_t SqliteStorage::CreateItem(const Item& item)
{
    Lease lease(*this);
    if (!lease) {
        return 0;
    }
    Stmt s(lease.db(), "INSERT INTO items(account_id, project_id, subject, description, "
                       "browsercaps, screen_size, attachments, product_version_id, created) "
                       "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.Bind(1, item.accountId)
        .Bind(2, item.projectId)
        .Bind(3, item.subject)
        .Bind(4, item.description)
        .Bind(5, item.browserCaps)
        .Bind(6, item.screenSize)
        .Bind(7, std::int64_t(item.attachments))
        .Bind(8, item.productVersionId)
        .Bind(9, item.created);
    return s.Run() ? sqlite3_last_insert_rowid(lease.db()->db) : 0;
}

// Looks up by id alone; the owner is in the result's accountId for the caller to compare.
std::optional<Item> SqliteStorage::ItemById(std::int64_t id)
{
    Lease lease(*this);
    if (!lease) {
        return std::nullopt;
    }
    Stmt s(lease.db(), std::string(kItemColumns) + "WHERE id = ?");
    s.Bind(1, id);
    if (s.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return ReadItem(s);
}

std::vector<Item> SqliteStorage::Items(std::int64_t accountId, int limit)
{
    std::vector<Item> all;
    Lease lease(*this);
    if (!lease) {
        return all;
    }
    // Account 0 turns the filter off and lists the items of all accounts. ?1 is written twice but
    // bound once. The highest ids come first, so with ids 1 to 9 and a limit of 3 the result is 9,
    // 8, 7; a negative limit means no limit in SQLite.
    Stmt s(lease.db(),
           std::string(kItemColumns) + "WHERE ?1 = 0 OR account_id = ?1 ORDER BY id DESC LIMIT ?2");
    s.Bind(1, accountId).Bind(2, std::int64_t(limit));
    while (s.Step() == SQLITE_ROW) {
        all.push_back(ReadItem(s));
    }
    return all;
}

// Records only the description of a file; the bytes are not handled here. An unknown item or a
// stored name already in the table gives 0.
std::int64_t SqliteStorage::AddFile(const StoredFile& file)
{
    Lease lease(*this);
    if (!lease) {
        return 0;
    }
    Stmt s(lease.db(), "INSERT INTO files(item_id, screenshot, file_name, content_type, "
                       "stored_name, size, sha256, created) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    s.Bind(1, file.itemId)
        .Bind(2, std::int64_t(file.screenshot))
        .Bind(3, file.fileName)
        .Bind(4, file.contentType)
        .Bind(5, file.storedName)
        .Bind(6, file.size)
        .Bind(7, file.sha256)
        .Bind(8, file.created);
    return s.Run() ? sqlite3_last_insert_rowid(lease.db()->db) : 0;
}

std::vector<StoredFile> SqliteStorage::Files(std::int64_t itemId)
{
    std::vector<StoredFile> all;
    Lease lease(*this);
    if (!lease) {
        return all;
    }
    Stmt s(lease.db(), std::string(kFileColumns) + "WHERE item_id = ? ORDER BY id");
    s.Bind(1, itemId);
    while (s.Step() == SQLITE_ROW) {
        all.push_back(ReadFile(s));
    }
    return all;
}

// Like ItemById, this does not look at ownership, which is reached through the result's itemId.
std::optional<StoredFile> SqliteStorage::FileById(std::int64_t id)
{
    Lease lease(*this);
    if (!lease) {
        return std::nullopt;
    }
    Stmt s(lease.db(), std::string(kFileColumns) + "WHERE id = ?");
    s.Bind(1, id);
    if (s.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return ReadFile(s);
}

bool SqliteStorage::PutCode(const std::string& codeHash, std::int64_t accountId,
                            std::int64_t expires)
{
    Lease lease(*this);
    if (!lease) {
        return false;
    }
    {
        // Used and expired codes are of no further use.
        Stmt prune(lease.db(), "DELETE FROM login_codes WHERE expires < ? OR used = 1");
        // The bounds here and in TakeCode fit together: a code that expires at 1000 can still be
        // taken at 1000 and is deleted from 1001 on.
        prune.Bind(1, static_cast<std::int64_t>(std::time(nullptr)));
        prune.Run();
    }
    // `used` is left to its default of 0, the value TakeCode asks for. A hash already present
    // breaks the primary key and gives false.
    Stmt s(lease.db(), "INSERT INTO login_codes(code_hash, account_id, expires) VALUES(?, ?, ?)");
    s.Bind(1, codeHash).Bind(2, accountId).Bind(3, expires);
    return s.Run();
}

std::optional<std::int64_t> SqliteStorage::TakeCode(const std::string& codeHash, std::int64_t now)
{
    Lease lease(*this);
    if (!lease) {
        return std::nullopt;
    }
    // One statement: two browsers racing with the same code cannot both win.
    Stmt s(lease.db(), "UPDATE login_codes SET used = 1 WHERE code_hash = ? AND used = 0 AND "
                       "expires >= ? RETURNING account_id");
    s.Bind(1, codeHash).Bind(2, now);
    // No row means that the code is unknown, used or expired; the caller cannot tell which.
    if (s.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    // The account is read before the next step, which makes the row's columns unavailable. That
    // step runs the statement to its end and so closes its write transaction.
    const std::int64_t account = s.Int(0);
    s.Step();
    return account;
}

// Removes the account's codes whether used or not, so one handed out earlier can no longer be
// taken.
void SqliteStorage::DropCodes(std::int64_t accountId)
{
    Lease lease(*this);
    if (lease) {
        Stmt s(lease.db(), "DELETE FROM login_codes WHERE account_id = ?");
        s.Bind(1, accountId).Run();
    }
}

bool SqliteStorage::PutSession(const std::string& tokenHash, const WebSession& session)
{
    Lease lease(*this);
    if (!lease) {
        return false;
    }
    {
        // Clears out expired sessions of all accounts whenever a new one is stored, so the table
        // does not collect them. FindSession checks the expiry itself and does not depend on this.
        Stmt prune(lease.db(), "DELETE FROM sessions WHERE expires < ?");
        prune.Bind(1, static_cast<std::int64_t>(std::time(nullptr)));
        prune.Run();
    }
    Stmt s(lease.db(), "INSERT INTO sessions(token_hash, account_id, csrf, expires, via_code) "
                       "VALUES(?, ?, ?, ?, ?)");
    s.Bind(1, tokenHash)
        .Bind(2, session.accountId)
        .Bind(3, session.csrf)
        .Bind(4, session.expires)
        .Bind(5, std::int64_t(session.viaCode));
    return s.Run();
}

// A session is good up to and including its `expires` second. Finding it does not extend that
// time.
std::optional<WebSession> SqliteStorage::FindSession(const std::string& tokenHash, std::int64_t now)
{
    Lease lease(*this);
    if (!lease) {
        return std::nullopt;
    }
    Stmt s(lease.db(), "SELECT account_id, csrf, expires, via_code FROM sessions WHERE "
                       "token_hash = ? AND expires >= ?");
    s.Bind(1, tokenHash).Bind(2, now);
    if (s.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return WebSession{s.Int(0), s.Text(1), s.Int(2), s.Int(3) != 0};
}

void SqliteStorage::DropSession(const std::string& tokenHash)
{
    Lease lease(*this);
    if (lease) {
        Stmt s(lease.db(), "DELETE FROM sessions WHERE token_hash = ?");
        s.Bind(1, tokenHash).Run();
    }
}

// Ends only sessions opened with a remote-login code; the account's other sessions go on.
void SqliteStorage::DropCodeSessions(std::int64_t accountId)
{
    Lease lease(*this);
    if (lease) {
        Stmt s(lease.db(), "DELETE FROM sessions WHERE account_id = ? AND via_code = 1");
        s.Bind(1, accountId).Run();
    }
}

bool SqliteStorage::PutReset(const std::string& tokenHash, std::int64_t accountId,
                             std::int64_t expires)
{
    Lease lease(*this);
    if (!lease) {
        return false;
    }
    // As with login codes, `used` starts at its default of 0, without which PeekReset and
    // TakeReset would not accept the token.
    Stmt s(lease.db(),
           "INSERT INTO password_resets(token_hash, account_id, expires) VALUES(?, ?, ?)");
    s.Bind(1, tokenHash).Bind(2, accountId).Bind(3, expires);
    return s.Run();
}

// Tests a token without using it up. The answer may be out of date a moment later, so the reset
// itself has to rest on TakeReset.
std::optional<std::int64_t> SqliteStorage::PeekReset(const std::string& tokenHash, std::int64_t now)
{
    Lease lease(*this);
    if (!lease) {
        return std::nullopt;
    }
    Stmt s(lease.db(), "SELECT account_id FROM password_resets WHERE token_hash = ? AND used = 0 "
                       "AND expires >= ?");
    s.Bind(1, tokenHash).Bind(2, now);
    if (s.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return s.Int(0);
}

std::optional<std::int64_t> SqliteStorage::TakeReset(const std::string& tokenHash, std::int64_t now)
{
    Lease lease(*this);
    if (!lease) {
        return std::nullopt;
    }
    // Test and mark are one statement, as in TakeCode: of two requests with the same token, only
    // one gets the account.
    Stmt s(lease.db(), "UPDATE password_resets SET used = 1 WHERE token_hash = ? AND used = 0 "
                       "AND expires >= ? RETURNING account_id");
    s.Bind(1, tokenHash).Bind(2, now);
    if (s.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    const std::int64_t account = s.Int(0);
    // Finishes the statement, as in TakeCode.
    s.Step();
    return account;
}

std::string SqliteStorage::Setting(const std::string& key)
{
    Lease lease(*this);
    if (!lease) {
        return {};
    }
    Stmt s(lease.db(), "SELECT value FROM settings WHERE key = ?");
    s.Bind(1, key);
    // A key that was never set and one set to an empty value look the same to the caller.
    return s.Step() == SQLITE_ROW ? s.Text(0) : std::string();
}

bool SqliteStorage::SetSetting(const std::string& key, const std::string& value)
{
    Lease lease(*this);
    if (!lease) {
        return false;
    }
    // `excluded` is the row the INSERT tried to add, so an existing key takes the new value
    // without a separate lookup.
    Stmt s(lease.db(), "INSERT INTO settings(key, value) VALUES(?, ?) "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    s.Bind(1, key).Bind(2, value);
    return s.Run();
}

// SQLite answers with the single row "ok" when it finds nothing wrong, and otherwise with a row
// for each problem, joined here by line breaks. Compare with "ok" and do not test for an empty
// text: that is what comes back when the check could not run.
std::string SqliteStorage::IntegrityCheck()
{
    Lease lease(*this);
    if (!lease) {
        return "cannot open the database";
    }
    Stmt s(lease.db(), "PRAGMA integrity_check");
    std::string result;
    while (s.Step() == SQLITE_ROW) {
        if (!result.empty()) {
            result += "\n";
        }
        result += s.Text(0);
    }
    return result;
}

} // namespace qs
