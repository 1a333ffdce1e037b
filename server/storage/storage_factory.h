#pragma once

#include "storage/storage.h"

#include <memory>
#include <string>

namespace qs {

// The storage a --database setting names: PostgreSQL for a postgresql:// (or postgres://)
// address, SQLite in `dataDir` (quorvel.sqlite, files in store/) when it is empty. Null
// with the reason in `error`, which never carries a password of the address.
std::unique_ptr<Storage> OpenStorage(const std::string& database, const std::string& dataDir,
                                     std::string& error);

} // namespace qs
