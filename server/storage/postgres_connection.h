#pragma once

#include "storage/storage.h"

#include <cstdint>
#include <libpq-fe.h>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace qs {

// Bytes sent as a binary parameter (bytea), never as text.
struct PgBytes
{
    std::string_view bytes;
};

// The parameters of one statement, in order ($1, $2, ...). Values always travel apart
// from the statement's text.
class PgParams
{
public:
    template <class... Args> explicit PgParams(const Args&... args)
    {
        m_values.reserve(sizeof...(args));
        (Add(args), ...);
        for (const Value& v : m_values) {
            m_pointers.push_back(v.data.data());
            m_lengths.push_back(static_cast<int>(v.data.size()));
            m_formats.push_back(v.binary ? 1 : 0);
        }
    }
    int Count() const { return static_cast<int>(m_values.size()); }
    const char* const* Values() const { return m_pointers.data(); }
    const int* Lengths() const { return m_lengths.data(); }
    const int* Formats() const { return m_formats.data(); }

private:
    struct Value
    {
        std::string data;
        bool binary = false;
    };
    void Add(const std::string& v) { m_values.push_back({v, false}); }
    void Add(const char* v) { m_values.push_back({v, false}); }
    void Add(PgBytes v) { m_values.push_back({std::string(v.bytes), true}); }
    void Add(bool v) { m_values.push_back({v ? "true" : "false", false}); }
    template <class T, class = std::enable_if_t<std::is_integral_v<T>>> void Add(T v)
    {
        m_values.push_back({std::to_string(static_cast<std::int64_t>(v)), false});
    }

    std::vector<Value> m_values;
    std::vector<const char*> m_pointers;
    std::vector<int> m_lengths;
    std::vector<int> m_formats;
};

// The rows of one statement; text columns unless the statement asked for binary ones.
class PgResult
{
public:
    explicit PgResult(PGresult* result = nullptr) : m_result(result) {}
    ~PgResult() { PQclear(m_result); }
    PgResult(PgResult&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    PgResult& operator=(PgResult&& other) noexcept
    {
        std::swap(m_result, other.m_result);
        return *this;
    }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    // A constraint (unique, foreign key) refused the write: an answer, not a fault.
    bool Refused() const { return m_refused; }
    int Rows() const { return m_result ? PQntuples(m_result) : 0; }
    int Changed() const;
    bool Null(int row, int col) const { return PQgetisnull(m_result, row, col) != 0; }
    std::string Text(int row, int col) const
    {
        return std::string(PQgetvalue(m_result, row, col),
                           static_cast<std::size_t>(PQgetlength(m_result, row, col)));
    }
    std::string_view Bytes(int row, int col) const
    {
        return std::string_view(PQgetvalue(m_result, row, col),
                                static_cast<std::size_t>(PQgetlength(m_result, row, col)));
    }
    std::int64_t Int(int row, int col) const;
    bool Bool(int row, int col) const { return *PQgetvalue(m_result, row, col) == 't'; }

private:
    friend class PgConnection;
    PGresult* m_result = nullptr;
    bool m_refused = false;
};

// One connection to the server with the statements it has prepared. A fault (the server
// gone, a statement it refuses for any reason but a constraint) throws StorageError and,
// when the connection itself is lost, marks it broken so that the pool drops it.
class PgConnection
{
public:
    // Connects; throws StorageError with the server's reason.
    explicit PgConnection(const std::string& conninfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    PgResult Run(const std::string& sql, const PgParams& params = PgParams(),
                 bool binaryResult = false);
    // Statements without parameters, several at once (a layout's step).
    void Exec(const std::string& sql);
    bool Broken() const;

private:
    [[noreturn]] void Fail(const std::string& what, PGresult* result = nullptr);
    PGconn* m_conn = nullptr;
    std::unordered_map<std::string, std::string> m_prepared;
};

// A transaction on one connection, rolled back unless committed.
class PgTransaction
{
public:
    explicit PgTransaction(PgConnection& c) : m_conn(c) { c.Exec("BEGIN"); }
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    void Commit()
    {
        m_conn.Exec("COMMIT");
        m_done = true;
    }

private:
    PgConnection& m_conn;
    bool m_done = false;
};

} // namespace qs
