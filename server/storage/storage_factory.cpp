/*
 * Picks the storage backend from the database setting alone; a null result comes with the reason
 * in `error`.
 */
#include "storage/storage_factory.h"

#include "storage/postgres_storage.h"
#include "storage/sqlite_storage.h"

namespace qs {

std::unique_ptr<Storage> OpenStorage(const std::string& database, const std::string& dataDir,
                                     std::string& error)
{
    if (database.empty()) {
        // The slash also places the stored files: with dataDir `/srv/q`, SqliteStorage cuts the
        // path after its last slash and keeps them in `/srv/q/store`.
        return SqliteStorage::Open(dataDir + "/quorvel.sqlite", error);
    }
    if (IsPostgresAddress(database)) {
        return PostgresStorage::Open(database, dataDir, error);
    }
    // Any other non-empty value, a plain file path included, is refused rather than falling back
    // to SQLite.
    error = "--database takes a postgresql:// address (or nothing for SQLite in the data "
            "directory)";
    return nullptr;
}

} // namespace qs
