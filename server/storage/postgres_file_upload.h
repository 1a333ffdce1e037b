#pragma once

#include "storage/postgres_storage.h"

#include <string>

struct evp_md_ctx_st;

namespace qs {

// An upload for the PostgreSQL storage. The bytes wait in memory up to one chunk and
// beyond that in an unnamed file of the spool folder (gone with the upload however it
// ends), so a slow upload holds no connection; Record then adds the row and the chunks in
// one transaction.
class PostgresFileUpload : public FileUpload
{
public:
    PostgresFileUpload(PostgresStorage& storage, const std::string& spoolDir);
    ~PostgresFileUpload() override;
    PostgresFileUpload(const PostgresFileUpload&) = delete;
    PostgresFileUpload& operator=(const PostgresFileUpload&) = delete;

    bool Write(std::string_view bytes) override;
    std::uint64_t Size() const override { return m_size; }
    std::int64_t Record(StoredFile& file) override;
    KeyedOutcome Record(StoredFile& file, const KeyedAnswer& keyed, const AnswerFor& answer,
                        std::int64_t expiredBefore) override;

private:
    bool Spill();
    // Adds the row, the key when there is one, and the bytes in one transaction.
    KeyedOutcome Store(StoredFile& file, const KeyedAnswer* keyed, const AnswerFor& answer,
                       std::int64_t expiredBefore);

    PostgresStorage& m_storage;
    std::string m_spoolDir;
    int m_spool = -1;
    std::string m_pending;
    std::uint64_t m_size = 0;
    bool m_ok = true;
    evp_md_ctx_st* m_hash = nullptr;
};

} // namespace qs
