/*
 * Keeps accounts, projects, items, stored files, login codes, sessions, password resets and
 * settings in PostgreSQL tables. Open connects, lets Prepare bring the layout up to date under a
 * database-wide lock, and puts that first connection into the pool. After that an operation takes
 * a Lease, runs its SQL through small helpers that turn a constraint's refusal into an ordinary
 * result, and has rows converted by reader functions that go by column position. Writes that must
 * stand or fall together share a PgTransaction, declared after the Lease so that it ends before
 * the connection goes back. The idle connections are the state the threads share here, guarded by
 * m_mutex; what processes share is settled by row locks and single-statement updates in the
 * database.
 */
#include "storage/postgres_storage.h"

#include "storage/postgres_connection.h"
#include "storage/postgres_file_upload.h"
#include "storage/schema_migrations.h"

#include <ctime>

namespace qs {

namespace {

using Conn = PgConnection;

std::int64_t Now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Runs a statement and converts its first row with `read`, whose return type decides the result
// type. A refused statement and an empty result both come back as nullopt, so a caller cannot tell
// them apart. It also serves UPDATE ... RETURNING, where no row means that nothing matched.
template <class Read>
auto One(Conn* c, Read read, const std::string& sql, const PgParams& params)
    -> std::optional<decltype(read(std::declval<const PgResult&>(), 0))>
{
    const PgResult r = c->Run(sql, params);
    if (r.Refused() || r.Rows() == 0) {
        return std::nullopt;
    }
    return read(r, 0);
}

// Like One, but converts the rows in the order the server sent them, so any order a caller relies
// on has to be in its SQL. No rows gives an empty vector.
template <class Read>
auto All(Conn* c, Read read, const std::string& sql, const PgParams& params)
    -> std::vector<decltype(read(std::declval<const PgResult&>(), 0))>
{
    const PgResult r = c->Run(sql, params);
    std::vector<decltype(read(r, 0))> rows;
    for (int i = 0; i < r.Rows(); ++i) {
        rows.push_back(read(r, i));
    }
    return rows;
}

// The id of the row an INSERT ... RETURNING id added; 0 when a constraint refused it.
std::int64_t Insert(Conn* c, const std::string& sql, const PgParams& params)
{
    const PgResult r = c->Run(sql, params);
    return r.Refused() || r.Rows() == 0 ? 0 : r.Int(0, 0);
}

// The rows a write changed; -1 when a constraint refused it.
int Write(Conn* c, const std::string& sql, const PgParams& params)
{
    const PgResult r = c->Run(sql, params);
    return r.Refused() ? -1 : r.Changed();
}

Account ReadAccount(const PgResult& r, int i)
{
    return Account{r.Int(i, 0),  r.Text(i, 1), r.Text(i, 2), r.Text(i, 3),
                   r.Text(i, 4), r.Text(i, 5), r.Int(i, 6)};
}

// Reads columns 0 to 6 only, which lets Projects put version columns behind them in the same row.
// The versions list stays empty here; the callers fill it.
Project ReadProject(const PgResult& r, int i)
{
    Project p;
    p.id = r.Int(i, 0);
    p.accountId = r.Int(i, 1);
    p.name = r.Text(i, 2);
    p.usePng = r.Bool(i, 3);
    p.jpegCompression = static_cast<int>(r.Int(i, 4));
    p.allowAttachments = r.Bool(i, 5);
    p.isPersonal = r.Bool(i, 6);
    return p;
}

Item ReadItem(const PgResult& r, int i)
{
    Item item;
    item.id = r.Int(i, 0);
    item.accountId = r.Int(i, 1);
    item.projectId = r.Int(i, 2);
    item.subject = r.Text(i, 3);
    item.description = r.Text(i, 4);
    item.browserCaps = r.Text(i, 5);
    item.screenSize = r.Text(i, 6);
    item.attachments = static_cast<int>(r.Int(i, 7));
    item.productVersionId = r.Int(i, 8);
    item.created = r.Int(i, 9);
    return item;
}

StoredFile ReadStoredFile(const PgResult& r, int i)
{
    StoredFile f;
    f.id = r.Int(i, 0);
    f.itemId = r.Int(i, 1);
    f.screenshot = r.Bool(i, 2);
    f.fileName = r.Text(i, 3);
    f.contentType = r.Text(i, 4);
    f.storedName = r.Text(i, 5);
    f.size = r.Int(i, 6);
    f.sha256 = r.Text(i, 7);
    f.created = r.Int(i, 8);
    return f;
}

std::int64_t ReadInt(const PgResult& r, int i)
{
    return r.Int(i, 0);
}

// The readers above take columns by number, so the order in each of these lists is a contract with
// its reader: a column added or moved here must be added or moved there too. Each text ends in a
// space so that a WHERE or ORDER BY can be appended directly.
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

// Takes the connection instead of borrowing one, so that CreateAccount can run it inside its own
// transaction. A second Lease there would be another connection, which could not see the account
// row before the commit.
std::int64_t InsertProject(Conn* c, const Project& p)
{
    return Insert(c,
                  "INSERT INTO projects(account_id, name, use_png, jpeg_compression, "
                  "allow_attachments, is_personal) VALUES($1, $2, $3, $4, $5, $6) RETURNING id",
                  PgParams(p.accountId, p.name, p.usePng, p.jpegCompression, p.allowAttachments,
                           p.isPersonal));
}

// Any number: every process that starts on the database takes this lock around its
// check and its layout steps, so that two starting at once do not both run them.
constexpr std::int64_t kLayoutLock = 0x71756f7276656c;

// Brings the database to the current layout, or says why it cannot be used (a newer or
// foreign layout, a server that takes no writes).
void Prepare(Conn& c, const std::string& name)
{
    // A standby server accepts connections and reads but reports "on" here. Asking first gives a
    // clear message instead of a failure at the first write below.
    if (c.Run("SHOW transaction_read_only").Text(0, 0) == "on") {
        throw StorageError("cannot write " + name + ": the database is read-only");
    }
    // The advisory lock belongs to this transaction and is let go when it ends, however it ends. A
    // process that waited for it looks at the tables only afterwards, and so finds the layout the
    // first one committed.
    PgTransaction t(c);
    c.Run("SELECT pg_advisory_xact_lock($1)", PgParams(kLayoutLock));
    // to_regclass gives NULL for a table that does not exist, where naming the table directly
    // would be an error and would abort the transaction.
    const PgResult found = c.Run("SELECT to_regclass('quorvel_schema') IS NOT NULL, "
                                 "to_regclass('accounts') IS NOT NULL");
    const bool versioned = found.Bool(0, 0);
    // An accounts table without the version table means somebody else's data, so nothing is
    // touched. A database with neither counts as new and goes on with version 0.
    if (!versioned && found.Bool(0, 1)) {
        throw StorageError(name + " is not a database of quorvel-server (it has tables of "
                                  "another program)");
    }
    int version = 0;
    if (versioned) {
        version = static_cast<int>(c.Run("SELECT version FROM quorvel_schema").Int(0, 0));
    } else {
        // The table holds exactly this one row; the SELECT above and the UPDATE below have no
        // WHERE and depend on that. Starting at 0 makes the steps numbered from 1 up run on a new
        // database.
        c.Exec("CREATE TABLE quorvel_schema(version INTEGER NOT NULL)");
        c.Exec("INSERT INTO quorvel_schema VALUES(0)");
    }
    const auto& steps = PostgresMigrations();
    if (const std::string problem = VersionProblem(name, version, steps); !problem.empty()) {
        throw StorageError(problem);
    }
    // Steps run in list order and only above the stored version: at version 3 with steps 1 to 5,
    // just 4 and 5 run. PostgreSQL can undo table changes too, so a step that fails leaves the
    // database at version 3 rather than between two layouts.
    for (const Migration& step : steps) {
        if (step.version > version) {
            c.Exec(step.sql);
        }
    }
    c.Run("UPDATE quorvel_schema SET version = $1", PgParams(LatestVersion(steps)));
    // Runs at every start, also when no step was due, and replaces the time of the previous start.
    c.Run("INSERT INTO settings(key, value) VALUES('started', $1) "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
          PgParams(std::to_string(Now())));
    t.Commit();
}

} // namespace

// A case-sensitive test of the beginning only. Connection settings given as key=value words do not
// match, and DescribePostgresAddress then names them by a general phrase without showing any of
// them.
bool IsPostgresAddress(const std::string& database)
{
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

// The database as the log and error lines name it: a password in the address stays out.
std::string DescribePostgresAddress(const std::string& conninfo)
{
    if (!IsPostgresAddress(conninfo)) {
        return "the PostgreSQL database";
    }
    // The parameters go first, because libpq also accepts a password among them.
    std::string shown = conninfo.substr(0, conninfo.find('?'));
    const std::size_t scheme = shown.find("://") + 3;
    // Looks for the last "@" before the first "/" after the scheme, so an "@" in the path is not
    // mistaken for the end of the user part. Without a "/" the search covers the whole text.
    const std::size_t at = shown.rfind('@', shown.find('/', scheme));
    const std::size_t colon = shown.find(':', scheme);
    // The first colon belongs to a password only if it stands before the "@": "bob:pw@db:5432"
    // becomes "bob@db:5432", while in "bob@db:5432" the colon starts the port and stays. With no
    // "@" at all, nothing is erased.
    if (at != std::string::npos && at >= scheme && colon < at) {
        shown.erase(colon, at - colon);
    }
    return shown;
}

// Only idle connections are deleted here. A borrowed one belongs to its Lease, which gives it back
// to this object, so every Lease must be gone before the storage is destroyed.
PostgresStorage::~PostgresStorage()
{
    for (Conn* conn : m_idle) {
        delete conn;
    }
}

std::unique_ptr<PostgresStorage>
PostgresStorage::Open(const std::string& conninfo, const std::string& spoolDir, std::string& error)
{
    const std::string name = DescribePostgresAddress(conninfo);
    try {
        auto conn = std::make_unique<Conn>(conninfo);
        Prepare(*conn, name);
        // The constructor is private, which rules out make_unique here.
        std::unique_ptr<PostgresStorage> storage(new PostgresStorage(conninfo, spoolDir));
        // The connection that prepared the database becomes the first idle one. From here on the
        // raw pointers in m_idle own their connections.
        storage->m_idle.push_back(conn.release());
        return storage;
    } catch (const StorageError& e) {
        error = e.what();
        // Prepare's messages already contain the name; it is put in front only of those that lack
        // it, so the reader always learns which database is meant and never reads it twice.
        if (error.find(name) == std::string::npos) {
            error = name + ": " + error;
        }
        return nullptr;
    }
}

// Gives the caller sole ownership of a connection until Return. The most recently returned one is
// tried first, and broken ones met on the way are deleted. There is no upper limit on borrowed
// connections: when none is idle a new one is made, so a caller never waits for another to finish.
Conn* PostgresStorage::Borrow()
{
    {
        std::lock_guard lock(m_mutex);
        while (!m_idle.empty()) {
            Conn* conn = m_idle.back();
            m_idle.pop_back();
            if (!conn->Broken()) {
                return conn;
            }
            delete conn;
        }
    }
    // Connecting can take a while, so it happens after the mutex is released and does not hold up
    // threads that could use an idle connection.
    return new Conn(m_conninfo);
}

void PostgresStorage::Return(Conn* conn)
{
    // Connections to be closed are collected under the lock and deleted after it, so that closing
    // them does not block other threads. If a broken one comes back while five are idle, all six
    // go. Those still borrowed elsewhere are judged at their own return.
    std::vector<Conn*> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (conn->Broken()) {
            // Lost mostly with its siblings (the server restarted, a fail-over): the idle
            // ones would fail the next requests one by one, so they are made anew too.
            dropped.swap(m_idle);
            dropped.push_back(conn);
        } else if (m_idle.size() < 32) {
            // The limit of 32 is on idle connections only. After a burst of 40 simultaneous
            // operations, 32 are kept and the other 8 are closed as they come back.
            m_idle.push_back(conn);
        } else {
            dropped.push_back(conn);
        }
    }
    for (Conn* c : dropped) {
        delete c;
    }
}

// Adds the account and its personal project together, or neither. Returns the new id, or 0 when a
// constraint refused the account.
std::int64_t PostgresStorage::CreateAccount(const Account& account, const Project& personal)
{
    Lease l(*this);
    PgTransaction t(*l.db());
    const std::int64_t id = Insert(l.db(),
                                   "INSERT INTO accounts(login, email, password_hash, ha1_md5, "
                                   "ha1_sha256, created) VALUES($1, $2, $3, $4, $5, $6) "
                                   "RETURNING id",
                                   PgParams(account.login, account.email, account.passwordHash,
                                            account.ha1Md5, account.ha1Sha256, account.created));
    // The refusal has aborted the transaction, and PostgreSQL would run no further statement in
    // it, so the only way on is to leave without a commit.
    if (id == 0) {
        return 0;
    }
    // The caller cannot know the account's id yet, so whatever accountId the passed project holds
    // is replaced.
    Project p = personal;
    p.accountId = id;
    // An account must not exist without its personal project. Throwing before the commit drops the
    // account row as well.
    if (InsertProject(l.db(), p) == 0) {
        throw StorageError("cannot add the personal project of " + account.login);
    }
    t.Commit();
    return id;
}

std::optional<Account> PostgresStorage::FindAccount(const std::string& login)
{
    Lease l(*this);
    return One(l.db(), ReadAccount, kAccountColumns + "WHERE login = $1", PgParams(login));
}

std::optional<Account> PostgresStorage::AccountById(std::int64_t id)
{
    Lease l(*this);
    return One(l.db(), ReadAccount, kAccountColumns + "WHERE id = $1", PgParams(id));
}

std::vector<Account> PostgresStorage::Accounts()
{
    Lease l(*this);
    return All(l.db(), ReadAccount, kAccountColumns + "ORDER BY id", PgParams());
}

bool PostgresStorage::SetPassword(std::int64_t accountId, const std::string& passwordHash,
                                  const std::string& ha1Md5, const std::string& ha1Sha256)
{
    Lease l(*this);
    PgTransaction t(*l.db());
    // Anything but one changed row ends it: 0 means there is no such account, -1 that a constraint
    // refused the values. The sessions and codes are then left alone.
    if (Write(l.db(),
              "UPDATE accounts SET password_hash = $1, ha1_md5 = $2, ha1_sha256 = $3 "
              "WHERE id = $4",
              PgParams(passwordHash, ha1Md5, ha1Sha256, accountId)) != 1) {
        return false;
    }
    // Whoever knew the old password may have opened these; none of them survives it.
    for (const char* table : {"sessions", "login_codes", "password_resets"}) {
        // A table name cannot be a parameter, so it is joined into the text; the names come from
        // the fixed list above and never from a caller.
        Write(l.db(), std::string("DELETE FROM ") + table + " WHERE account_id = $1",
              PgParams(accountId));
    }
    // The new password and the deletions become visible at the same moment, so no other process
    // sees the new password with the old sessions still in place.
    t.Commit();
    return true;
}

std::int64_t PostgresStorage::AddProject(const Project& project)
{
    Lease l(*this);
    return InsertProject(l.db(), project);
}

std::int64_t PostgresStorage::AddProductVersion(std::int64_t projectId, const std::string& fullName)
{
    Lease l(*this);
    return Insert(l.db(),
                  "INSERT INTO product_versions(project_id, full_name) VALUES($1, $2) "
                  "RETURNING id",
                  PgParams(projectId, fullName));
}

std::vector<Project> PostgresStorage::Projects(std::int64_t accountId)
{
    std::vector<Project> all;
    Lease l(*this);
    // One statement, so the list and its versions come from one read of the database.
    const PgResult r =
        l.db()->Run("SELECT p.id, p.account_id, p.name, p.use_png, p.jpeg_compression, "
                    "p.allow_attachments, p.is_personal, v.id, v.full_name FROM projects p "
                    "LEFT JOIN product_versions v ON v.project_id = p.id "
                    "WHERE p.account_id = $1 ORDER BY p.id, v.id",
                    PgParams(accountId));
    for (int i = 0; i < r.Rows(); ++i) {
        // The rows are sorted by project, so a changed id means that the next project begins. Rows
        // (7, version 2), (7, version 5), (9, NULL) give project 7 with two versions and project 9
        // with none. Without the ORDER BY a project could appear twice.
        if (all.empty() || all.back().id != r.Int(i, 0)) {
            all.push_back(ReadProject(r, i));
        }
        // The LEFT JOIN keeps a project that has no versions as one row with NULL in the version
        // columns.
        if (!r.Null(i, 7)) {
            all.back().versions.push_back({r.Int(i, 7), r.Text(i, 8)});
        }
    }
    return all;
}

std::optional<Project> PostgresStorage::ProjectById(std::int64_t id)
{
    Lease l(*this);
    std::optional<Project> found =
        One(l.db(), ReadProject, kProjectColumns + "WHERE id = $1", PgParams(id));
    // The versions need a second query, made only when the project exists. It sorts by id, as
    // Projects does, so both return the versions in the same order.
    if (found) {
        found->versions = All(
            l.db(),
            [](const PgResult& r, int i) {
                return ProductVersion{r.Int(i, 0), r.Text(i, 1)};
            },
            "SELECT id, full_name FROM product_versions WHERE project_id = $1 ORDER BY id",
            PgParams(id));
    }
    return found;
}

std::int64_t PostgresStorage::CreateItem(const Item& item)
{
    Lease l(*this);
    return Insert(l.db(),
                  "INSERT INTO items(account_id, project_id, subject, description, browsercaps, "
                  "screen_size, attachments, product_version_id, created) "
                  "VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
                  PgParams(item.accountId, item.projectId, item.subject, item.description,
                           item.browserCaps, item.screenSize, item.attachments,
                           item.productVersionId, item.created));
}

std::optional<Item> PostgresStorage::ItemById(std::int64_t id)
{
    Lease l(*this);
    return One(l.db(), ReadItem, kItemColumns + "WHERE id = $1", PgParams(id));
}

// The newest items first, at most `limit` of them; a limit of 0 gives none. Account 0 stands for
// all accounts. The cast pins $1 to bigint, where the bare comparison with 0 would suggest a plain
// integer.
std::vector<Item> PostgresStorage::Items(std::int64_t accountId, int limit)
{
    Lease l(*this);
    return All(l.db(), ReadItem,
               kItemColumns +
                   "WHERE $1::bigint = 0 OR account_id = $1 ORDER BY id DESC LIMIT $2::bigint",
               PgParams(accountId, limit));
}

// Writes the row alone and no chunks. ReadFile returns content for it only if the chunks stored
// under its id add up to the size given here.
std::int64_t PostgresStorage::AddFile(const StoredFile& file)
{
    Lease l(*this);
    return Insert(l.db(),
                  "INSERT INTO files(item_id, screenshot, file_name, content_type, stored_name, "
                  "size, sha256, created) VALUES($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id",
                  PgParams(file.itemId, file.screenshot, file.fileName, file.contentType,
                           file.storedName, file.size, file.sha256, file.created));
}

std::vector<StoredFile> PostgresStorage::Files(std::int64_t itemId)
{
    Lease l(*this);
    return All(l.db(), ReadStoredFile, kFileColumns + "WHERE item_id = $1 ORDER BY id",
               PgParams(itemId));
}

std::optional<StoredFile> PostgresStorage::FileById(std::int64_t id)
{
    Lease l(*this);
    return One(l.db(), ReadStoredFile, kFileColumns + "WHERE id = $1", PgParams(id));
}

bool PostgresStorage::FileRecorded(const std::string& storedName)
{
    Lease l(*this);
    return One(l.db(), ReadInt, "SELECT 1 FROM files WHERE stored_name = $1", PgParams(storedName))
        .has_value();
}

std::unique_ptr<FileUpload> PostgresStorage::BeginFile()
{
    return std::make_unique<PostgresFileUpload>(*this, m_spoolDir);
}

// Puts a file together from its chunks in seq order. Both the id and the stored name must match,
// so a StoredFile that disagrees with the table finds no chunks. The whole file is held in memory,
// for a while both in the result and in the content.
std::optional<FileContent> PostgresStorage::ReadFile(const StoredFile& file)
{
    Lease l(*this);
    // Binary columns: the chunks' bytes as they are, without hex text on the way.
    const PgResult r =
        l.db()->Run("SELECT c.bytes FROM files f JOIN file_chunks c ON c.file_id = f.id "
                    "WHERE f.id = $1 AND f.stored_name = $2 ORDER BY c.seq",
                    PgParams(file.id, file.storedName), true);
    FileContent content;
    content.bytes.reserve(static_cast<std::size_t>(file.size));
    for (int i = 0; i < r.Rows(); ++i) {
        content.bytes.append(r.Bytes(i, 0));
    }
    // The listed size decides whether the content is complete. A file of 2500000 bytes takes three
    // chunks; if the last is missing, 2097152 bytes are found and the answer is nullopt, not a
    // shortened file. A file of size 0 needs no chunks and gives empty content.
    if (content.bytes.size() != static_cast<std::size_t>(file.size)) {
        return std::nullopt;
    }
    return content;
}

int PostgresStorage::SweepFiles()
{
    // A file's bytes and its row are one transaction: nothing is ever left half-stored.
    return 0;
}

// False when a constraint refused the code. The clean-up covers all accounts and commits on its
// own, so it stands even then. It agrees with TakeCode on the last second: a code expiring at 1000
// is still accepted at 1000 and may be deleted from 1001 on.
bool PostgresStorage::PutCode(const std::string& codeHash, std::int64_t accountId,
                              std::int64_t expires)
{
    Lease l(*this);
    // Used and expired codes are of no further use.
    Write(l.db(), "DELETE FROM login_codes WHERE expires < $1 OR used", PgParams(Now()));
    return Write(l.db(),
                 "INSERT INTO login_codes(code_hash, account_id, expires) VALUES($1, $2, $3)",
                 PgParams(codeHash, accountId, expires)) == 1;
}

// Returns the account of a code and uses it up in the same step. Unknown, used and expired codes
// all give nullopt. The row itself stays until a later PutCode clears it or the account's codes
// are dropped.
std::optional<std::int64_t> PostgresStorage::TakeCode(const std::string& codeHash, std::int64_t now)
{
    Lease l(*this);
    // One statement: of two processes racing with the same code, the second finds the
    // row used once the first has committed.
    return One(l.db(), ReadInt,
               "UPDATE login_codes SET used = TRUE WHERE code_hash = $1 AND NOT used AND "
               "expires >= $2 RETURNING account_id",
               PgParams(codeHash, now));
}

void PostgresStorage::DropCodes(std::int64_t accountId)
{
    Lease l(*this);
    Write(l.db(), "DELETE FROM login_codes WHERE account_id = $1", PgParams(accountId));
}

bool PostgresStorage::PutSession(const std::string& tokenHash, const WebSession& session)
{
    Lease l(*this);
    // Expired sessions of all accounts are cleared whenever a new one is added. FindSession checks
    // the time itself, so one not yet cleared is still not accepted.
    Write(l.db(), "DELETE FROM sessions WHERE expires < $1", PgParams(Now()));
    return Write(l.db(),
                 "INSERT INTO sessions(token_hash, account_id, csrf, expires, via_code) "
                 "VALUES($1, $2, $3, $4, $5)",
                 PgParams(tokenHash, session.accountId, session.csrf, session.expires,
                          session.viaCode)) == 1;
}

std::optional<WebSession> PostgresStorage::FindSession(const std::string& tokenHash,
                                                       std::int64_t now)
{
    Lease l(*this);
    // The columns are selected in the order of WebSession's members, which the braces fill by
    // position. Looking a session up does not extend it.
    return One(
        l.db(),
        [](const PgResult& r, int i) {
            return WebSession{r.Int(i, 0), r.Text(i, 1), r.Int(i, 2), r.Bool(i, 3)};
        },
        "SELECT account_id, csrf, expires, via_code FROM sessions WHERE token_hash = $1 AND "
        "expires >= $2",
        PgParams(tokenHash, now));
}

void PostgresStorage::DropSession(const std::string& tokenHash)
{
    Lease l(*this);
    Write(l.db(), "DELETE FROM sessions WHERE token_hash = $1", PgParams(tokenHash));
}

// Sessions of the account whose via_code is false stay open, unlike in SetPassword, which ends
// them all.
void PostgresStorage::DropCodeSessions(std::int64_t accountId)
{
    Lease l(*this);
    Write(l.db(), "DELETE FROM sessions WHERE account_id = $1 AND via_code", PgParams(accountId));
}

bool PostgresStorage::PutReset(const std::string& tokenHash, std::int64_t accountId,
                               std::int64_t expires, int maxLive)
{
    Lease l(*this);
    // One reading of the clock serves both the clean-up and the count, so a reset cannot be live
    // for one and expired for the other.
    const std::int64_t now = Now();
    PgTransaction t(*l.db());
    // The account's row is the lock: racing requests of any process count one at a time.
    if (l.db()
            ->Run("SELECT 1 FROM accounts WHERE id = $1 FOR UPDATE", PgParams(accountId))
            .Rows() == 0) {
        return false;
    }
    Write(l.db(), "DELETE FROM password_resets WHERE expires < $1 OR used", PgParams(now));
    // Counts and inserts in one statement; a maxLive of 0 means no limit. With a maxLive of 3 and
    // two live resets the row is added; with three, the SELECT yields no row, Write returns 0 and
    // the result is false. A request that waited for the account's row counts what the earlier one
    // committed.
    const bool added =
        Write(l.db(),
              "INSERT INTO password_resets(token_hash, account_id, expires) "
              "SELECT $1, $2, $3 WHERE $4::integer = 0 OR (SELECT COUNT(*) FROM "
              "password_resets WHERE account_id = $2 AND NOT used AND expires >= $5) < $4",
              PgParams(tokenHash, accountId, expires, maxLive, now)) == 1;
    // Also reached when the limit was met, so that the clean-up is kept. It releases the account's
    // row to the next request.
    t.Commit();
    return added;
}

// Applies the same conditions as TakeReset but leaves the reset unused. An answer here is no claim
// on it: another request may take it in between, so the password change has to depend on
// TakeReset.
std::optional<std::int64_t> PostgresStorage::PeekReset(const std::string& tokenHash,
                                                       std::int64_t now)
{
    Lease l(*this);
    return One(l.db(), ReadInt,
               "SELECT account_id FROM password_resets WHERE token_hash = $1 AND NOT used AND "
               "expires >= $2",
               PgParams(tokenHash, now));
}

// Checks and marks the reset in one UPDATE, so that of two requests with the same token only one
// gets the account id.
std::optional<std::int64_t> PostgresStorage::TakeReset(const std::string& tokenHash,
                                                       std::int64_t now)
{
    Lease l(*this);
    return One(l.db(), ReadInt,
               "UPDATE password_resets SET used = TRUE WHERE token_hash = $1 AND NOT used AND "
               "expires >= $2 RETURNING account_id",
               PgParams(tokenHash, now));
}

// A key that was never set is no error; it gives the fallback, and the caller cannot tell it from
// a key stored with that same text.
std::string PostgresStorage::Setting(const std::string& key)
{
    Lease l(*this);
    return One(
               l.db(), [](const PgResult& r, int i) { return r.Text(i, 0); },
               "SELECT value FROM settings WHERE key = $1", PgParams(key))
        .value_or("");
}

// Adds the key or overwrites its value. Either way one row counts as changed, so success is true
// for a new key as well as for an old one. Of two processes setting the same key, the later one
// wins.
bool PostgresStorage::SetSetting(const std::string& key, const std::string& value)
{
    Lease l(*this);
    return Write(l.db(),
                 "INSERT INTO settings(key, value) VALUES($1, $2) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 PgParams(key, value)) == 1;
}

std::string PostgresStorage::IntegrityCheck()
{
    // The server looks after its own pages; what is ours to check is that every file's
    // chunks add up to the file it lists.
    Lease l(*this);
    // The LEFT JOIN and COALESCE make a file without any chunks count as 0 bytes, so it is
    // reported unless its size is 0 too. Chunks are summed per file before the join. Only files
    // that differ come back.
    const PgResult r = l.db()->Run(
        "SELECT f.id, f.size, COALESCE(c.n, 0) FROM files f LEFT JOIN (SELECT file_id, "
        "SUM(length(bytes)) AS n FROM file_chunks GROUP BY file_id) c ON c.file_id = f.id "
        "WHERE COALESCE(c.n, 0) <> f.size ORDER BY f.id");
    std::string result;
    // One line for each differing file, such as "file 12: 1048576 of 1500000 bytes stored", with a
    // line break between them and none at the end.
    for (int i = 0; i < r.Rows(); ++i) {
        result += (result.empty() ? "" : "\n") + std::string("file ") + r.Text(i, 0) + ": " +
                  r.Text(i, 2) + " of " + r.Text(i, 1) + " bytes stored";
    }
    return result.empty() ? "ok" : result;
}

} // namespace qs
