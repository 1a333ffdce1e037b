#pragma once

#include "storage/storage.h"

#include <cstdint>
#include <optional>

namespace qs {

class PgConnection;

// Inside the transaction that adds the keyed row (`id`, on item `itemId`): true when the
// key is now the request's; otherwise nothing may be committed and `earlier` holds the
// answer the key already keeps. Of two transactions with one key, the second's insert
// waits on the primary key until the first ends and then finds its row.
bool ClaimPgKey(PgConnection& c, const KeyedAnswer& keyed, std::int64_t itemId, std::int64_t id,
                const AnswerFor& answer, std::int64_t expiredBefore,
                std::optional<KeyedAnswer>& earlier);

} // namespace qs
