#pragma once

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <libpq-fe.h>
#include <string>
#include <unistd.h>

// The tests' private PostgreSQL cluster (tests/server/storage/pg_cluster.sh, started and
// stopped by CTest as the fixture "pg_cluster"): its socket folder, or empty when the test
// runs without it.
inline std::string PgTestHost()
{
    const char* host = std::getenv("QUORVEL_TEST_PG_HOST");
    return host ? host : "";
}

inline std::string PgAddress(const std::string& database)
{
    return "postgresql://quorvel@/" + database + "?host=" + PgTestHost();
}

// Runs one statement on the database at `address`; false when it fails.
inline bool PgExec(const std::string& address, const std::string& sql)
{
    PGconn* c = PQconnectdb(address.c_str());
    PGresult* r = PQstatus(c) == CONNECTION_OK ? PQexec(c, sql.c_str()) : nullptr;
    const bool ok =
        r && (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK);
    PQclear(r);
    PQfinish(c);
    return ok;
}

// The same on a database of the cluster, by name.
inline bool PgRun(const std::string& database, const std::string& sql)
{
    return PgExec(PgAddress(database), sql);
}

// Ends every other connection to the database at `address`, as a restart of the server
// would.
inline bool PgDropConnections(const std::string& address)
{
    return PgExec(address, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                           "datname = current_database() AND pid <> pg_backend_pid()");
}

// A new, empty database of the cluster for one test: its name (empty without a cluster).
// The cluster, with every database made here, goes when the fixture stops it.
inline std::string FreshPgDatabaseName()
{
    if (PgTestHost().empty()) {
        return {};
    }
    static std::atomic<int> made{0};
    const std::string name = "t" + std::to_string(getpid()) + "_" +
                             std::to_string(std::time(nullptr)) + "_" + std::to_string(++made);
    return PgRun("postgres", "CREATE DATABASE " + name) ? name : std::string();
}

// The same, as the postgresql:// address that --database takes.
inline std::string FreshPgDatabase()
{
    const std::string name = FreshPgDatabaseName();
    return name.empty() ? name : PgAddress(name);
}
