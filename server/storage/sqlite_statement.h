#pragma once

#include "storage/storage.h"

#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qs {

// One connection with the statements it has prepared: the service runs the same few
// statements all the time, and parsing them again for every request would cost more
// than running them.
struct SqliteConnection
{
    sqlite3* db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements;

    SqliteConnection() = default;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection()
    {
        for (auto& [sql, stmt] : statements) {
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
    }
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw StorageError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
    }
    sqlite3_stmt* Prepare(const std::string& sql)
    {
        const auto it = statements.find(sql);
        if (it != statements.end()) {
            return it->second;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
            SQLITE_OK) {
            Fail("cannot prepare a statement");
        }
        statements.emplace(sql, stmt);
        return stmt;
    }
    void Exec(const std::string& sql) const
    {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            Fail(sql);
        }
    }
};

// One statement of a connection's cache with its parameters bound in order, reset for
// its next use when it goes. A fault of the database throws StorageError; a constraint
// that refuses a write is an answer, not a fault.
class SqliteStatement
{
public:
    template <class... Args>
    SqliteStatement(SqliteConnection* conn, const std::string& sql, const Args&... args)
        : m_conn(conn), m_stmt(conn->Prepare(sql))
    {
        int i = 0;
        (Bind(++i, args), ...);
    }
    ~SqliteStatement()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Steps to the next row: false at the end.
    bool Next()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            m_conn->Fail("cannot run a statement");
        }
        return false;
    }
    // Runs the statement to its end; false when a constraint refused it.
    bool Run()
    {
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW) {
            rc = sqlite3_step(m_stmt);
        }
        if (rc == SQLITE_DONE) {
            return true;
        }
        if ((rc & 0xff) == SQLITE_CONSTRAINT) {
            return false;
        }
        m_conn->Fail("cannot run a statement");
    }
    std::int64_t Int(int col) { return sqlite3_column_int64(m_stmt, col); }
    std::string Text(int col)
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col)))
                 : std::string();
    }

private:
    void Bind(int i, const std::string& v)
    {
        sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    template <class T, class = std::enable_if_t<std::is_integral_v<T>>> void Bind(int i, T v)
    {
        sqlite3_bind_int64(m_stmt, i, static_cast<std::int64_t>(v));
    }

    SqliteConnection* m_conn;
    sqlite3_stmt* m_stmt;
};

// The runs every operation of the storage is made of: prepare (once per connection),
// bind, step, read.

// The first row, as `read` makes it of the statement, if there is one.
template <class Read, class... Args>
auto QueryOne(SqliteConnection* c, Read read, const std::string& sql, const Args&... args)
    -> std::optional<decltype(read(std::declval<SqliteStatement&>()))>
{
    SqliteStatement s(c, sql, args...);
    if (!s.Next()) {
        return std::nullopt;
    }
    auto row = read(s);
    s.Run(); // a RETURNING statement finishes its change only at its end
    return row;
}

template <class Read, class... Args>
auto QueryAll(SqliteConnection* c, Read read, const std::string& sql, const Args&... args)
    -> std::vector<decltype(read(std::declval<SqliteStatement&>()))>
{
    std::vector<decltype(read(std::declval<SqliteStatement&>()))> rows;
    SqliteStatement s(c, sql, args...);
    while (s.Next()) {
        rows.push_back(read(s));
    }
    return rows;
}

// The number of rows a write changed; -1 when a constraint refused it.
template <class... Args> int Write(SqliteConnection* c, const std::string& sql, const Args&... args)
{
    SqliteStatement s(c, sql, args...);
    return s.Run() ? sqlite3_changes(c->db) : -1;
}

// The new row's id; 0 when a constraint refused it.
template <class... Args>
std::int64_t Insert(SqliteConnection* c, const std::string& sql, const Args&... args)
{
    SqliteStatement s(c, sql, args...);
    return s.Run() ? sqlite3_last_insert_rowid(c->db) : 0;
}

// BEGIN IMMEDIATE: the write lock is taken at once, so the transaction never has to give
// way half-done. Rolled back unless committed.
class SqliteTransaction
{
public:
    explicit SqliteTransaction(SqliteConnection* c) : m_conn(c) { c->Exec("BEGIN IMMEDIATE"); }
    ~SqliteTransaction()
    {
        if (!m_done) {
            sqlite3_exec(m_conn->db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void Commit()
    {
        m_conn->Exec("COMMIT");
        m_done = true;
    }

private:
    SqliteConnection* m_conn;
    bool m_done = false;
};

} // namespace qs
