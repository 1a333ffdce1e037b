// Deleting stored files, items and accounts, the figures the quota and the upload rate
// read, and thumbnails, on PostgreSQL.
#include "storage/postgres_connection.h"
#include "storage/postgres_storage.h"

namespace qs {

namespace {

// Takes column 0 of each row, so the statement must return the wanted text first, as the RETURNING
// stored_name of the deletes below does. No rows give an empty list.
std::vector<std::string> Names(const PgResult& r)
{
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(r.Rows()));
    for (int i = 0; i < r.Rows(); ++i) {
        names.push_back(r.Text(i, 0));
    }
    return names;
}

// Reads one number from column 0 of the first row. No row and a NULL both count as 0, so the
// callers need no case of their own for an account without files.
std::int64_t Count(PgConnection& c, const std::string& sql, const PgParams& params)
{
    const PgResult r = c.Run(sql, params);
    return r.Rows() == 0 || r.Null(0, 0) ? 0 : r.Int(0, 0);
}

} // namespace

bool PostgresStorage::DeleteFile(std::int64_t fileId)
{
    Lease l(*this);
    // Its chunks and thumbnail go with the row (ON DELETE CASCADE).
    return l.db()->Run("DELETE FROM files WHERE id = $1", PgParams(fileId)).Changed() == 1;
}

// The delete itself hands back the stored names, so the list holds exactly the rows that went. An
// unknown item returns before Commit with an empty list, which is also what an item without files
// gives.
std::vector<std::string> PostgresStorage::DeleteItem(std::int64_t itemId)
{
    Lease l(*this);
    PgConnection& c = *l.db();
    PgTransaction t(c);
    std::vector<std::string> names = Names(
        c.Run("DELETE FROM files WHERE item_id = $1 RETURNING stored_name", PgParams(itemId)));
    if (c.Run("DELETE FROM items WHERE id = $1", PgParams(itemId)).Changed() != 1) {
        return {};
    }
    t.Commit();
    return names;
}

std::vector<std::string> PostgresStorage::DeleteAccount(std::int64_t accountId)
{
    Lease l(*this);
    PgConnection& c = *l.db();
    PgTransaction t(c);
    // Locked first, so that nothing is added to it while its rows go.
    if (c.Run("SELECT 1 FROM accounts WHERE id = $1 FOR UPDATE", PgParams(accountId)).Rows() == 0) {
        return {};
    }
    // The files are found through items, so they have to go, and give up their names, before the
    // loop below deletes those items.
    std::vector<std::string> names =
        Names(c.Run("DELETE FROM files WHERE item_id IN (SELECT id FROM items WHERE "
                    "account_id = $1) RETURNING stored_name",
                    PgParams(accountId)));
    // Children first: the rows refer to their parents.
    for (const char* statement : {"DELETE FROM items WHERE account_id = $1",
                                  "DELETE FROM product_versions WHERE project_id IN "
                                  "(SELECT id FROM projects WHERE account_id = $1)",
                                  "DELETE FROM projects WHERE account_id = $1",
                                  "DELETE FROM sessions WHERE account_id = $1",
                                  "DELETE FROM login_codes WHERE account_id = $1",
                                  "DELETE FROM password_resets WHERE account_id = $1",
                                  "DELETE FROM accounts WHERE id = $1"}) {
        c.Run(statement, PgParams(accountId));
    }
    t.Commit();
    return names;
}

// The account is kept on the item, so files reach it through the join. SUM over no rows is NULL,
// which COALESCE turns into 0.
std::int64_t PostgresStorage::AccountBytes(std::int64_t accountId)
{
    Lease l(*this);
    return Count(*l.db(),
                 "SELECT COALESCE(SUM(f.size), 0) FROM files f JOIN items i ON i.id = f.item_id "
                 "WHERE i.account_id = $1",
                 PgParams(accountId));
}

// The bound is inclusive: with since = 1000, files created at 999, 1000 and 1001 count as 2.
std::int64_t PostgresStorage::FilesSince(std::int64_t accountId, std::int64_t since)
{
    Lease l(*this);
    return Count(*l.db(),
                 "SELECT COUNT(*) FROM files f JOIN items i ON i.id = f.item_id "
                 "WHERE i.account_id = $1 AND f.created >= $2",
                 PgParams(accountId, since));
}

void PostgresStorage::RemoveStored(const std::string&)
{
    // The bytes and the thumbnail were rows that went with the file's row.
}

// The row is selected from files by id and stored name together, so a record that no longer
// matches inserts nothing, changes no row and gives false. A second thumbnail for the same file
// replaces the first.
bool PostgresStorage::PutThumbnail(const StoredFile& file, std::string_view jpeg)
{
    Lease l(*this);
    // Nothing when the file was deleted while its thumbnail was being made.
    const PgResult r =
        l.db()->Run("INSERT INTO file_thumbnails(file_id, bytes) SELECT id, $3 FROM files "
                    "WHERE id = $1 AND stored_name = $2 "
                    "ON CONFLICT (file_id) DO UPDATE SET bytes = EXCLUDED.bytes",
                    PgParams(file.id, file.storedName, PgBytes{jpeg}));
    return !r.Refused() && r.Changed() == 1;
}

// Joined to files so that the stored name must match as well as the id. The image comes back in
// content.bytes, copied out of the result, where the SQLite storage gives a path instead.
std::optional<FileContent> PostgresStorage::ReadThumbnail(const StoredFile& file)
{
    Lease l(*this);
    const PgResult r = l.db()->Run("SELECT t.bytes FROM file_thumbnails t JOIN files f ON f.id = "
                                   "t.file_id WHERE f.id = $1 AND f.stored_name = $2",
                                   PgParams(file.id, file.storedName), true);
    if (r.Rows() == 0) {
        return std::nullopt;
    }
    FileContent content;
    content.bytes = std::string(r.Bytes(0, 0));
    return content;
}

} // namespace qs
