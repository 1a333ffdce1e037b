/*
 * Lets several server processes share a nonce key, nonce claims, sign-in failure counts and known
 * sign-ins through PostgreSQL, and tells each of them when cached data is stale. Open makes the
 * tables and triggers before any other call can use them; the calls then go through Run, which
 * borrows a pooled connection under m_mutex and retries once on fresh ones. Listen starts a thread
 * with a connection of its own, outside the pool, which passes notifications to the callbacks and
 * runs Purge about once a minute. The destructor sets m_stop and waits for that thread.
 */
#include "storage/postgres_shared_state.h"

#include "storage/postgres_connection.h"
#include "storage/postgres_storage.h"

#include <chrono>
#include <ctime>
#include <libpq-fe.h>
#include <openssl/rand.h>
#include <poll.h>

namespace qs {

namespace {

// The triggers and the pg_notify calls spell this name out in their SQL, so a change here must be
// made there too.
constexpr const char* kChannel = "quorvel_events";
// Limits the connections kept idle, not those open at once: Borrow makes a new one whenever none
// is idle.
constexpr std::size_t kMaxIdle = 32;
constexpr int kPurgeSeconds = 60;
// Counted from the start of a failure window. A window passed to AddFailure must not be longer
// than this, or Purge would drop a count that is still running.
constexpr std::int64_t kFailureDays = 1;
constexpr std::int64_t kKnownDays = 31;

// The tables are made by whichever process starts first; the others wait on the lock.
// Triggers on the storage's tables tell every process when an account's row (its
// password, say) or its projects change, whoever changed them (another process, the
// operator command).
constexpr const char* kTables = R"(
CREATE TABLE IF NOT EXISTS quorvel_shared_keys (name text PRIMARY KEY, value text NOT NULL);
CREATE TABLE IF NOT EXISTS quorvel_nonce_owners (
  nonce text PRIMARY KEY, owner text NOT NULL, expires bigint NOT NULL);
CREATE INDEX IF NOT EXISTS quorvel_nonce_owners_expires ON quorvel_nonce_owners (expires);
CREATE TABLE IF NOT EXISTS quorvel_signin_failures (
  key text PRIMARY KEY, first bigint NOT NULL, failures integer NOT NULL);
CREATE TABLE IF NOT EXISTS quorvel_signin_known (pair text PRIMARY KEY, at bigint NOT NULL);
CREATE OR REPLACE FUNCTION quorvel_account_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('quorvel_events', 'f:' || OLD.id);
  RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER quorvel_account_changed AFTER UPDATE OR DELETE ON accounts
  FOR EACH ROW EXECUTE FUNCTION quorvel_account_changed();
CREATE OR REPLACE FUNCTION quorvel_projects_changed() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  account bigint;
BEGIN
  IF TG_TABLE_NAME = 'projects' THEN
    account := CASE WHEN TG_OP = 'DELETE' THEN OLD.account_id ELSE NEW.account_id END;
  ELSE
    SELECT account_id INTO account FROM projects
      WHERE id = CASE WHEN TG_OP = 'DELETE' THEN OLD.project_id ELSE NEW.project_id END;
  END IF;
  PERFORM pg_notify('quorvel_events', 'p:' || coalesce(account, -1));
  RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER quorvel_projects_changed AFTER INSERT OR UPDATE OR DELETE ON projects
  FOR EACH ROW EXECUTE FUNCTION quorvel_projects_changed();
CREATE OR REPLACE TRIGGER quorvel_versions_changed AFTER INSERT OR UPDATE OR DELETE
  ON product_versions FOR EACH ROW EXECUTE FUNCTION quorvel_projects_changed();
)";

// A text[] literal: every element quoted, with its quotes and backslashes escaped.
std::string TextArray(const std::vector<std::string>& items)
{
    // The items a"b and c become {"a\"b","c"}, and an empty list becomes {}. Quoting also keeps
    // commas, braces, empty items and the word NULL as plain text.
    std::string out = "{";
    for (const std::string& item : items) {
        if (out.size() > 1) {
            out += ',';
        }
        out += '"';
        for (char c : item) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

// The key is kept as hex: raw bytes would end at their first zero as text.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps bytes from 0x80 up from giving a negative index. Byte 0xAB gives
    // digits 10 and 11, "ab".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& hex)
{
    std::string out;
    // Takes two digits at a time, so "00ff" gives the bytes 0 and 255; a last digit without a
    // partner is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

std::int64_t Now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::unique_ptr<PgConnection> Connect(const std::string& conninfo)
{
    auto conn = std::make_unique<PgConnection>(conninfo);
    // What these connections write is short-lived: a commit need not wait for the disk.
    conn->Exec("SET synchronous_commit = off");
    return conn;
}

} // namespace

// A connection of the pool for one call; one the server dropped is not given back.
class PostgresSharedState::Lease
{
public:
    explicit Lease(PostgresSharedState& owner) : m_owner(owner), m_conn(owner.Borrow()) {}
    // Runs during unwinding as well, so a connection whose statement failed still reaches Return,
    // which keeps it only if it is not broken.
    ~Lease() { m_owner.Return(std::move(m_conn)); }
    PgConnection* operator->() { return m_conn.get(); }

private:
    PostgresSharedState& m_owner;
    std::unique_ptr<PgConnection> m_conn;
};

// Any StorageError leads to the second try, not only a lost connection. The failed lease has ended
// by the time the handler runs, so its connection, if it went back to the pool, is swapped out
// with the others. An error in the second try goes to the caller.
PgResult PostgresSharedState::Run(const std::string& sql, const PgParams& params)
{
    try {
        Lease c(*this);
        return c->Run(sql, params);
    } catch (const StorageError&) {
        // A connection the server dropped (a restart, a fail-over): its idle siblings are
        // gone too, so they are all made anew and the statement tried once more.
        std::vector<std::unique_ptr<PgConnection>> dropped;
        {
            // Only the swap happens under the lock; the old connections are closed when `dropped`
            // goes out of scope, without holding up other threads.
            std::lock_guard lock(m_mutex);
            dropped.swap(m_idle);
        }
        Lease c(*this);
        return c->Run(sql, params);
    }
}

std::unique_ptr<PostgresSharedState> PostgresSharedState::Open(const std::string& conninfo,
                                                               std::string& error)
{
    try {
        auto conn = Connect(conninfo);
        {
            PgTransaction t(*conn);
            // The lock belongs to the transaction and is released when it ends, so a process that
            // waited here finds the tables committed. The triggers need accounts, projects and
            // product_versions to exist already; without them Open fails.
            conn->Exec("SELECT pg_advisory_xact_lock(7431002)");
            conn->Exec(kTables);
            t.Commit();
        }
        std::unique_ptr<PostgresSharedState> state(new PostgresSharedState(conninfo));
        // The connection that made the tables becomes the pool's first idle one.
        state->m_idle.push_back(std::move(conn));
        return state;
    } catch (const StorageError& e) {
        error = DescribePostgresAddress(conninfo) + ": " + e.what();
        return nullptr;
    }
}

PostgresSharedState::PostgresSharedState(std::string conninfo) : m_conninfo(std::move(conninfo))
{
    // A random identity for this object, 32 hex digits long, which ClaimNonce stores as the owner
    // to tell its own claims from those of other processes.
    std::string random(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), 16);
    m_self = Hex(random);
}

PostgresSharedState::~PostgresSharedState()
{
    // The listener looks at the flag between waits, so the join can take a moment; without it the
    // thread would go on using members already destroyed.
    m_stop = true;
    if (m_listener.joinable()) {
        m_listener.join();
    }
}

std::unique_ptr<PgConnection> PostgresSharedState::Borrow()
{
    {
        std::lock_guard lock(m_mutex);
        while (!m_idle.empty()) {
            std::unique_ptr<PgConnection> conn = std::move(m_idle.back());
            m_idle.pop_back();
            // Broken reads the state libpq last saw and asks the server nothing, so a connection
            // that died while idle can pass here; the retry in Run covers that.
            if (!conn->Broken()) {
                return conn;
            }
        }
    }
    // Connecting can take seconds, so it is done after the lock is released.
    return Connect(m_conninfo);
}

void PostgresSharedState::Return(std::unique_ptr<PgConnection> conn)
{
    if (!conn || conn->Broken()) {
        return;
    }
    std::lock_guard lock(m_mutex);
    if (m_idle.size() < kMaxIdle) {
        m_idle.push_back(std::move(conn));
    }
}

// The first process to insert decides the key, and the others' candidates are ignored. The value
// is read back separately because DO NOTHING returns no row on a conflict, so every process ends
// up with the stored key.
std::string PostgresSharedState::NonceKey(const std::string& candidate)
{
    Run("INSERT INTO quorvel_shared_keys (name, value) VALUES ('nonce', $1) "
        "ON CONFLICT (name) DO NOTHING",
        PgParams(Hex(candidate)));
    PgResult r = Run("SELECT value FROM quorvel_shared_keys WHERE name = 'nonce'", PgParams());
    return r.Rows() == 1 ? Unhex(r.Text(0, 0)) : candidate;
}

// True when this process owns the nonce, also when it claims it again. A claim held by another
// process keeps its owner and its expiry, and the answer is false.
bool PostgresSharedState::ClaimNonce(const std::string& nonce, std::int64_t expires)
{
    // The no-op update makes a claim that exists answer with its owner as well.
    PgResult r = Run("INSERT INTO quorvel_nonce_owners AS o (nonce, owner, expires) "
                     "VALUES ($1, $2, $3) ON CONFLICT (nonce) DO UPDATE SET owner = o.owner "
                     "RETURNING owner",
                     PgParams(nonce, m_self, expires));
    return r.Rows() == 1 && r.Text(0, 0) == m_self;
}

// Counts one failure for each key and starts a new window once the old one has run out. With a
// window of 900 and first at 1000, a failure at 1500 adds one, while one at 1900 sets first to
// 1900 and the count to 1. Both CASE expressions see the row as it was before the update. The keys
// must be distinct, as PostgreSQL refuses to update one row twice in a single insert.
void PostgresSharedState::AddFailure(const std::vector<std::string>& keys, std::int64_t now,
                                     int windowSeconds)
{
    Run("INSERT INTO quorvel_signin_failures AS f (key, first, failures) "
        "SELECT k, $2, 1 FROM unnest($1::text[]) AS k "
        "ON CONFLICT (key) DO UPDATE SET "
        "first = CASE WHEN $2 - f.first >= $3 THEN $2 ELSE f.first END, "
        "failures = CASE WHEN $2 - f.first >= $3 THEN 1 ELSE f.failures + 1 END",
        PgParams(TextArray(keys), now, windowSeconds));
    // Sent after the insert has committed, so a process that reads the counts on this word finds
    // the new ones.
    Run("SELECT pg_notify('quorvel_events', 'x')", PgParams());
}

std::vector<SharedState::Failures>
PostgresSharedState::FailuresOf(const std::vector<std::string>& keys)
{
    PgResult r = Run("SELECT k.i, f.first, f.failures FROM unnest($1::text[]) WITH ORDINALITY "
                     "AS k(key, i) JOIN quorvel_signin_failures f ON f.key = k.key",
                     PgParams(TextArray(keys)));
    // One entry for each key, in the order asked; a key without a row keeps the default entry.
    // Windows that have run out are not filtered, so the caller has to judge by `first`.
    std::vector<Failures> out(keys.size());
    for (int row = 0; row < r.Rows(); ++row) {
        // WITH ORDINALITY counts from 1: if only the third key has failures, its row carries i = 3
        // and fills out[2].
        const std::int64_t i = r.Int(row, 0) - 1;
        if (i >= 0 && static_cast<std::size_t>(i) < out.size()) {
            out[static_cast<std::size_t>(i)] =
                Failures{r.Int(row, 1), static_cast<unsigned>(r.Int(row, 2))};
        }
    }
    return out;
}

void PostgresSharedState::ClearFailures(const std::string& key)
{
    Run("DELETE FROM quorvel_signin_failures WHERE key = $1", PgParams(key));
}

// The time the pair was last recorded, or 0 when it has no row.
std::int64_t PostgresSharedState::KnownAt(const std::string& pair)
{
    PgResult r = Run("SELECT at FROM quorvel_signin_known WHERE pair = $1", PgParams(pair));
    return r.Rows() == 1 ? r.Int(0, 0) : 0;
}

void PostgresSharedState::SetKnown(const std::string& pair, std::int64_t now)
{
    // GREATEST keeps a late write with an older time from moving the record back.
    Run("INSERT INTO quorvel_signin_known (pair, at) VALUES ($1, $2) "
        "ON CONFLICT (pair) DO UPDATE SET at = GREATEST(quorvel_signin_known.at, $2)",
        PgParams(pair, now));
}

void PostgresSharedState::AnnounceForget(std::int64_t accountId)
{
    // The same payload the trigger on accounts sends, such as f:42, so listeners handle both
    // alike; this process hears it too if it is listening.
    Run("SELECT pg_notify('quorvel_events', $1)", PgParams("f:" + std::to_string(accountId)));
}

void PostgresSharedState::Purge()
{
    // The owners' expiry is compared with the present time itself, the other two tables with a
    // cutoff: at 1000000, failure windows that began before 913600 go.
    const std::int64_t now = Now();
    Run("DELETE FROM quorvel_nonce_owners WHERE expires < $1", PgParams(now));
    Run("DELETE FROM quorvel_signin_failures WHERE first < $1",
        PgParams(now - kFailureDays * 86400));
    Run("DELETE FROM quorvel_signin_known WHERE at < $1", PgParams(now - kKnownDays * 86400));
}

// To be called once at most: assigning over a thread that is still joinable ends the program.
void PostgresSharedState::Listen(Listener listener)
{
    m_listener = std::thread([this, listener = std::move(listener)] { RunListener(listener); });
}

// Keeps one connection listening; when it is lost, word may have been missed meanwhile,
// so everything cached is forgotten and failures are assumed, until it listens again.
void PostgresSharedState::RunListener(Listener listener)
{
    PGconn* conn = nullptr;
    auto lastPurge = std::chrono::steady_clock::now();
    while (!m_stop) {
        if (!conn || PQstatus(conn) != CONNECTION_OK) {
            // Skipped on the first round, when nothing can have been missed. A failed attempt
            // leaves its dead handle in `conn`, so the callbacks run again each second while the
            // server is away.
            if (conn) {
                PQfinish(conn);
                listener.forget(-1);
                listener.projectsChanged(-1);
                listener.failureCounted();
            }
            conn = PQconnectdb(m_conninfo.c_str());
            PGresult* r = PQstatus(conn) == CONNECTION_OK
                              ? PQexec(conn, (std::string("LISTEN ") + kChannel).c_str())
                              : nullptr;
            const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!ok) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                continue;
            }
        }
        pollfd p{PQsocket(conn), POLLIN, 0};
        // The wait ends after 250 ms even when nothing arrives, so that m_stop and the purge time
        // are looked at regularly.
        if (poll(&p, 1, 250) > 0 && PQconsumeInput(conn) == 0) {
            continue; // lost: made anew above
        }
        // One read can bring several notifications, so the queue is emptied before the next wait.
        // The payload is copied first because it lives in the block PQfreemem releases.
        while (PGnotify* n = PQnotifies(conn)) {
            const std::string payload = n->extra;
            PQfreemem(n);
            if (payload == "x") {
                listener.failureCounted();
            } else if (payload.rfind("f:", 0) == 0) {
                listener.forget(std::strtoll(payload.c_str() + 2, nullptr, 10));
            } else if (payload.rfind("p:", 0) == 0) {
                // The trigger sends -1 when it finds no account for the change, the same value
                // used above after a lost connection.
                listener.projectsChanged(std::strtoll(payload.c_str() + 2, nullptr, 10));
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPurge > std::chrono::seconds(kPurgeSeconds)) {
            // Set before the attempt, so a failing purge waits out the full interval instead of
            // running again on every round.
            lastPurge = now;
            try {
                Purge();
            } catch (const StorageError&) {
                // The next round tries again.
            }
        }
    }
    PQfinish(conn);
}

std::unique_ptr<SharedState> OpenSharedState(const std::string& database, std::string& error)
{
    // No database means no shared state: null with `error` untouched, whereas a failed Open
    // returns null and fills it.
    if (database.empty()) {
        return nullptr;
    }
    return PostgresSharedState::Open(database, error);
}

} // namespace qs
