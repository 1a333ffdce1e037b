#pragma once

#include <string>
#include <vector>

namespace qs {

// One step of a database's layout: the statements that take it from the version before to
// `version`. Steps are only ever appended, never changed, so that every database of an
// earlier version is brought up to date by running the steps it has not had yet, in
// order, in one transaction.
struct Migration
{
    int version;
    const char* sql;
};

// The steps of each back end. SQLite keeps its version in PRAGMA user_version (databases
// made before the number was kept have 0 there and the tables of step 1); PostgreSQL in
// the table quorvel_schema.
const std::vector<Migration>& SqliteMigrations();
const std::vector<Migration>& PostgresMigrations();

// The version the steps lead to.
int LatestVersion(const std::vector<Migration>& steps);

// Why a database of `version` cannot be used by this build, or empty when it can.
std::string VersionProblem(const std::string& what, int version,
                           const std::vector<Migration>& steps);

} // namespace qs
