// The answers kept under idempotency keys, on PostgreSQL.
#include "storage/postgres_connection.h"
#include "storage/postgres_keys.h"
#include "storage/postgres_storage.h"

namespace qs {

namespace {

// Ends in a space so that a WHERE clause can be appended. ReadKeyed takes the columns by position,
// so the two change together.
const std::string kKeyColumns = "SELECT account_id, key, target, fingerprint, item_id, status, "
                                "answer, created FROM idempotency_keys ";

// Reads row 0 without checking that there is one; both callers test Rows() first.
KeyedAnswer ReadKeyed(const PgResult& r)
{
    KeyedAnswer k;
    k.accountId = r.Int(0, 0);
    k.key = r.Text(0, 1);
    k.target = r.Text(0, 2);
    k.fingerprint = r.Text(0, 3);
    k.itemId = r.Int(0, 4);
    k.status = static_cast<int>(r.Int(0, 5));
    k.body = r.Text(0, 6);
    k.created = r.Int(0, 7);
    return k;
}

} // namespace

// Runs inside the caller's transaction and never commits: true means the key row is added and the
// caller should commit, false means earlier holds the kept answer and the new row must not stay.
bool ClaimPgKey(PgConnection& c, const KeyedAnswer& keyed, std::int64_t itemId, std::int64_t id,
                const AnswerFor& answer, std::int64_t expiredBefore,
                std::optional<KeyedAnswer>& earlier)
{
    // An expired key goes first, or its row would still conflict with the insert. One created
    // exactly at expiredBefore is still in force.
    c.Run("DELETE FROM idempotency_keys WHERE account_id = $1 AND key = $2 AND created < $3",
          PgParams(keyed.accountId, keyed.key, expiredBefore));
    // The answer is made here because it needs the id of the row the caller has just added.
    const PgResult added =
        c.Run("INSERT INTO idempotency_keys(account_id, key, target, fingerprint, item_id, "
              "status, answer, created) VALUES($1, $2, $3, $4, $5, $6, $7, $8) "
              "ON CONFLICT (account_id, key) DO NOTHING",
              PgParams(keyed.accountId, keyed.key, keyed.target, keyed.fingerprint, itemId,
                       keyed.status, answer(id), keyed.created));
    if (!added.Refused() && added.Changed() == 1) {
        return true;
    }
    // A statement of its own: under READ COMMITTED it sees the row the other committed.
    const PgResult r = c.Run(kKeyColumns + "WHERE account_id = $1 AND key = $2",
                             PgParams(keyed.accountId, keyed.key));
    if (r.Rows() == 0) {
        throw StorageError("the idempotency key of account " + std::to_string(keyed.accountId) +
                           " is neither free nor taken");
    }
    earlier = ReadKeyed(r);
    return false;
}

// The item goes in before the key, since the key row stores the item's id. Id 0 with earlier set
// means the key was taken; id 0 without it means the insert of the item was refused. Neither of
// these reaches Commit.
KeyedOutcome PostgresStorage::CreateItem(const Item& item, const KeyedAnswer& keyed,
                                         const AnswerFor& answer, std::int64_t expiredBefore)
{
    Lease l(*this);
    PgConnection& c = *l.db();
    PgTransaction t(c);
    KeyedOutcome outcome;
    const PgResult row = c.Run(
        "INSERT INTO items(account_id, project_id, subject, description, browsercaps, "
        "screen_size, attachments, product_version_id, created) "
        "VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
        PgParams(item.accountId, item.projectId, item.subject, item.description, item.browserCaps,
                 item.screenSize, item.attachments, item.productVersionId, item.created));
    if (row.Refused() || row.Rows() == 0) {
        return outcome;
    }
    const std::int64_t id = row.Int(0, 0);
    if (ClaimPgKey(c, keyed, id, id, answer, expiredBefore, outcome.earlier)) {
        t.Commit();
        outcome.id = id;
    }
    return outcome;
}

// Keys older than notBefore are passed over even while their rows are still there, so expiry does
// not wait for SweepKeys.
std::optional<KeyedAnswer>
PostgresStorage::FindKeyed(std::int64_t accountId, const std::string& key, std::int64_t notBefore)
{
    Lease l(*this);
    const PgResult r =
        l.db()->Run(kKeyColumns + "WHERE account_id = $1 AND key = $2 AND created >= $3",
                    PgParams(accountId, key, notBefore));
    if (r.Rows() == 0) {
        return std::nullopt;
    }
    return ReadKeyed(r);
}

int PostgresStorage::SweepKeys(std::int64_t before)
{
    Lease l(*this);
    return l.db()
        ->Run("DELETE FROM idempotency_keys WHERE created < $1", PgParams(before))
        .Changed();
}

} // namespace qs
