#include "storage/postgres_connection.h"

#include <cstdlib>
#include <cstring>

namespace qs {

int PgResult::Changed() const
{
    const char* n = m_result ? PQcmdTuples(m_result) : "";
    return *n ? std::atoi(n) : 0;
}

std::int64_t PgResult::Int(int row, int col) const
{
    return Null(row, col) ? 0 : std::strtoll(PQgetvalue(m_result, row, col), nullptr, 10);
}

namespace {

// libpq's messages end in a newline and put hints on lines of their own: one log line.
std::string OneLine(std::string why)
{
    std::string line;
    for (char c : why) {
        if (c == '\n' || c == '\t') {
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

// Defaults for what the address leaves open; whatever it says itself comes after them and
// wins. A server that does not answer must not hold a request's thread for minutes.
PGconn* Connect(const std::string& conninfo)
{
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "quorvel-server", conninfo.c_str(), nullptr};
    return PQconnectdbParams(keywords, values, 1);
}

} // namespace

PgConnection::PgConnection(const std::string& conninfo) : m_conn(Connect(conninfo))
{
    if (!m_conn) {
        throw StorageError("cannot connect to the database: out of memory");
    }
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const std::string why = OneLine(PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        throw StorageError("cannot connect to the database: " + why);
    }
    // The server's notices (NOTICE: relation exists...) are no concern of the log.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

bool PgConnection::Broken() const
{
    return !m_conn || PQstatus(m_conn) != CONNECTION_OK;
}

void PgConnection::Fail(const std::string& what, PGresult* result)
{
    std::string why = result ? PQresultErrorMessage(result) : "";
    if (why.empty() && m_conn) {
        why = PQerrorMessage(m_conn);
    }
    PQclear(result);
    throw StorageError(what + ": " + OneLine(why));
}

PgResult PgConnection::Run(const std::string& sql, const PgParams& params, bool binaryResult)
{
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) {
        const std::string name = "q" + std::to_string(m_prepared.size());
        PGresult* prepared = PQprepare(m_conn, name.c_str(), sql.c_str(), 0, nullptr);
        if (PQresultStatus(prepared) != PGRES_COMMAND_OK) {
            Fail("cannot prepare a statement", prepared);
        }
        PQclear(prepared);
        it = m_prepared.emplace(sql, name).first;
    }
    PgResult result(PQexecPrepared(m_conn, it->second.c_str(), params.Count(), params.Values(),
                                   params.Lengths(), params.Formats(), binaryResult ? 1 : 0));
    const ExecStatusType status = PQresultStatus(result.m_result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        return result;
    }
    const char* state =
        result.m_result ? PQresultErrorField(result.m_result, PG_DIAG_SQLSTATE) : nullptr;
    // Class 23: integrity constraint violation (a taken login, an unknown project).
    if (state && std::strncmp(state, "23", 2) == 0) {
        result.m_refused = true;
        return result;
    }
    PGresult* failed = result.m_result;
    result.m_result = nullptr;
    Fail("cannot run a statement", failed);
}

void PgConnection::Exec(const std::string& sql)
{
    PGresult* result = PQexec(m_conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        Fail("cannot run " + sql.substr(0, sql.find_first_of("\n(")), result);
    }
    PQclear(result);
}

PgTransaction::~PgTransaction()
{
    if (!m_done && !m_conn.Broken()) {
        try {
            m_conn.Exec("ROLLBACK");
        } catch (const StorageError&) {
            // The connection is lost with its transaction; the pool drops it.
        }
    }
}

} // namespace qs
