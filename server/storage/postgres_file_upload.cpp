/*
 * Hashes an upload as it arrives and turns it into one file row with numbered chunk rows. Write
 * feeds the digest and gathers bytes in m_pending, which Spill empties into the spool file once
 * they outgrow a chunk. Both forms of Record end in Store, which reads the spool back first and
 * the pending bytes after it, so the chunks keep the order of arrival. m_ok ties the steps
 * together: a failed digest or spill clears it, and from then on Write and Store refuse. Store
 * clears it as well, so all writes must come before the one Record.
 */
#include "storage/postgres_file_upload.h"

#include "http/text.h"
#include "storage/postgres_connection.h"
#include "storage/postgres_keys.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

namespace qs {

PostgresFileUpload::PostgresFileUpload(PostgresStorage& storage, const std::string& spoolDir)
    : m_storage(storage), m_spoolDir(spoolDir), m_hash(EVP_MD_CTX_new())
{
    m_ok = m_hash && EVP_DigestInit_ex(m_hash, EVP_sha256(), nullptr) == 1;
}

PostgresFileUpload::~PostgresFileUpload()
{
    if (m_spool >= 0) {
        close(m_spool);
    }
    EVP_MD_CTX_free(m_hash);
}

bool PostgresFileUpload::Write(std::string_view bytes)
{
    // Counted even after a failure, so Size tells what was received rather than what was kept.
    m_size += bytes.size();
    if (!m_ok) {
        return false;
    }
    m_ok = EVP_DigestUpdate(m_hash, bytes.data(), bytes.size()) == 1;
    m_pending.append(bytes);
    // The whole buffer goes out, not just the excess. An upload of exactly one chunk never touches
    // the disk.
    if (m_pending.size() > PostgresStorage::kChunkBytes) {
        m_ok = m_ok && Spill();
    }
    return m_ok;
}

// Moves what waits in memory to the spool file, made on first use.
bool PostgresFileUpload::Spill()
{
    if (m_spool < 0) {
        m_spool = open(m_spoolDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    }
    if (m_spool < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = m_spoolDir + "/upload-XXXXXX";
        // mkostemp fills in the X's of `name` itself, so the unlink below removes the file really
        // made.
        m_spool = mkostemp(name.data(), O_CLOEXEC);
        if (m_spool < 0) {
            return false;
        }
        unlink(name.c_str());
    }
    // write may take fewer bytes than offered, so the loop goes on with the remainder. m_pending
    // is cleared only once everything is out; after a failure m_ok keeps Store from using it.
    std::string_view rest = m_pending;
    while (!rest.empty()) {
        const ssize_t n = write(m_spool, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    m_pending.clear();
    return true;
}

std::int64_t PostgresFileUpload::Record(StoredFile& file)
{
    return Store(file, nullptr, {}, 0).id;
}

KeyedOutcome PostgresFileUpload::Record(StoredFile& file, const KeyedAnswer& keyed,
                                        const AnswerFor& answer, std::int64_t expiredBefore)
{
    return Store(file, &keyed, answer, expiredBefore);
}

KeyedOutcome PostgresFileUpload::Store(StoredFile& file, const KeyedAnswer* keyed,
                                       const AnswerFor& answer, std::int64_t expiredBefore)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdSize = 0;
    unsigned char name[16];
    // Spilling leaves the file offset at the end of the spool, so it is rewound before the bytes
    // are read back. A failure here returns before a connection is borrowed.
    if (!m_ok || EVP_DigestFinal_ex(m_hash, md, &mdSize) != 1 ||
        RAND_bytes(name, sizeof name) != 1 || (m_spool >= 0 && lseek(m_spool, 0, SEEK_SET) != 0)) {
        return {};
    }
    m_ok = false; // recorded once at most
    file.size = static_cast<std::int64_t>(m_size);
    file.sha256 = Hex(std::string_view(reinterpret_cast<const char*>(md), mdSize));
    file.storedName = Hex(std::string_view(reinterpret_cast<const char*>(name), sizeof name));

    // The lease is declared before the transaction, so on an early return or a throw the rollback
    // runs while the connection is still held.
    PostgresStorage::Lease l(m_storage);
    PgConnection& c = *l.db();
    PgTransaction t(c);
    const PgResult row =
        c.Run("INSERT INTO files(item_id, screenshot, file_name, content_type, stored_name, "
              "size, sha256, created) VALUES($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id",
              PgParams(file.itemId, file.screenshot, file.fileName, file.contentType,
                       file.storedName, file.size, file.sha256, file.created));
    if (row.Refused() || row.Rows() == 0) {
        throw StorageError("cannot record the file of item " + std::to_string(file.itemId));
    }
    const std::int64_t id = row.Int(0, 0);
    KeyedOutcome outcome;
    // Claimed before the bytes go in: a request that lost the key writes none of them.
    if (keyed && !ClaimPgKey(c, *keyed, file.itemId, id, answer, expiredBefore, outcome.earlier)) {
        // Returning without Commit also rolls back the file row added above.
        return outcome;
    }
    // One counter runs on from the spool's chunks to those in memory, so ordering by seq gives the
    // file back.
    int seq = 0;
    const auto addChunk = [&](std::string_view bytes) {
        c.Run("INSERT INTO file_chunks(file_id, seq, bytes) VALUES($1, $2, $3)",
              PgParams(id, seq++, PgBytes{bytes}));
    };
    if (m_spool >= 0) {
        std::string chunk(PostgresStorage::kChunkBytes, '\0');
        for (;;) {
            std::size_t filled = 0;
            // Short reads are joined until the chunk is full. With chunks of 4 bytes, a spool of
            // 10 gives 4, 4 and 2; the next pass reads nothing and ends the loop.
            while (filled < chunk.size()) {
                const ssize_t n = read(m_spool, chunk.data() + filled, chunk.size() - filled);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0) {
                    return {};
                }
                if (n == 0) {
                    break;
                }
                filled += static_cast<std::size_t>(n);
            }
            if (filled == 0) {
                break;
            }
            addChunk(std::string_view(chunk.data(), filled));
        }
    }
    // An empty upload skips both loops and is recorded as a row without chunks.
    for (std::size_t at = 0; at < m_pending.size(); at += PostgresStorage::kChunkBytes) {
        addChunk(std::string_view(m_pending).substr(at, PostgresStorage::kChunkBytes));
    }
    t.Commit();
    outcome.id = id;
    return outcome;
}

} // namespace qs
