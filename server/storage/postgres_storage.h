#pragma once

#include "storage/storage.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qs {

class PgConnection;

// Storage on a PostgreSQL server, shared by every service process on every machine that
// is given the same database. Stored files are kept in the database too (table
// file_chunks, 1 MiB a row), written in the transaction that adds their row. Each thread
// borrows a connection of its own from a small pool; a connection the server dropped is
// replaced at the next borrow.
class PostgresStorage : public Storage
{
public:
    ~PostgresStorage() override;
    // Connects to `conninfo` (a postgresql:// address or key=value words), brings the
    // database to the current layout after checking that it is one this version knows
    // and that it takes writes; null with the reason in `error`. Uploads wait in unnamed
    // files under `spoolDir` until their row is added.
    static std::unique_ptr<PostgresStorage> Open(const std::string& conninfo,
                                                 const std::string& spoolDir, std::string& error);

    std::int64_t CreateAccount(const Account& account, const Project& personal) override;
    std::optional<Account> FindAccount(const std::string& login) override;
    std::optional<Account> AccountById(std::int64_t id) override;
    std::vector<Account> Accounts() override;
    bool SetPassword(std::int64_t accountId, const std::string& passwordHash,
                     const std::string& ha1Md5, const std::string& ha1Sha256) override;

    std::int64_t AddProject(const Project& project) override;
    std::int64_t AddProductVersion(std::int64_t projectId, const std::string& fullName) override;
    std::vector<Project> Projects(std::int64_t accountId) override;
    std::optional<Project> ProjectById(std::int64_t id) override;

    std::int64_t CreateItem(const Item& item) override;
    KeyedOutcome CreateItem(const Item& item, const KeyedAnswer& keyed, const AnswerFor& answer,
                            std::int64_t expiredBefore) override;
    std::optional<Item> ItemById(std::int64_t id) override;
    std::vector<Item> Items(std::int64_t accountId, int limit) override;

    std::unique_ptr<FileUpload> BeginFile() override;
    std::optional<FileContent> ReadFile(const StoredFile& file) override;
    int SweepFiles() override;
    std::int64_t AddFile(const StoredFile& file) override;
    std::vector<StoredFile> Files(std::int64_t itemId) override;
    std::optional<StoredFile> FileById(std::int64_t id) override;
    bool FileRecorded(const std::string& storedName) override;
    bool DeleteFile(std::int64_t fileId) override;
    std::vector<std::string> DeleteItem(std::int64_t itemId) override;
    std::vector<std::string> DeleteAccount(std::int64_t accountId) override;
    std::int64_t AccountBytes(std::int64_t accountId) override;
    std::int64_t FilesSince(std::int64_t accountId, std::int64_t since) override;
    void RemoveStored(const std::string& storedName) override;
    bool PutThumbnail(const StoredFile& file, std::string_view jpeg) override;
    std::optional<FileContent> ReadThumbnail(const StoredFile& file) override;

    bool PutCode(const std::string& codeHash, std::int64_t accountId,
                 std::int64_t expires) override;
    std::optional<std::int64_t> TakeCode(const std::string& codeHash, std::int64_t now) override;
    void DropCodes(std::int64_t accountId) override;

    bool PutSession(const std::string& tokenHash, const WebSession& session) override;
    std::optional<WebSession> FindSession(const std::string& tokenHash, std::int64_t now) override;
    void DropSession(const std::string& tokenHash) override;
    void DropCodeSessions(std::int64_t accountId) override;

    bool PutReset(const std::string& tokenHash, std::int64_t accountId, std::int64_t expires,
                  int maxLive) override;
    std::optional<std::int64_t> PeekReset(const std::string& tokenHash, std::int64_t now) override;
    std::optional<std::int64_t> TakeReset(const std::string& tokenHash, std::int64_t now) override;

    std::optional<KeyedAnswer> FindKeyed(std::int64_t accountId, const std::string& key,
                                         std::int64_t notBefore) override;
    int SweepKeys(std::int64_t before) override;

    std::string Setting(const std::string& key) override;
    bool SetSetting(const std::string& key, const std::string& value) override;

    std::string IntegrityCheck() override;

    // The bytes of one stored file are written in rows of this size.
    static constexpr std::size_t kChunkBytes = 1 << 20;

    // A connection borrowed from the pool for the length of one operation; one the server
    // dropped goes, instead of back into the pool.
    class Lease
    {
    public:
        explicit Lease(PostgresStorage& owner) : m_owner(owner), m_conn(owner.Borrow()) {}
        ~Lease() { m_owner.Return(m_conn); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PgConnection* db() const { return m_conn; }

    private:
        PostgresStorage& m_owner;
        PgConnection* m_conn;
    };

private:
    PostgresStorage(std::string conninfo, std::string spoolDir)
        : m_conninfo(std::move(conninfo)), m_spoolDir(std::move(spoolDir))
    {
    }
    PgConnection* Borrow();
    void Return(PgConnection* conn);

    std::string m_conninfo;
    std::string m_spoolDir;
    std::mutex m_mutex;
    std::vector<PgConnection*> m_idle;
};

// Whether a --database setting names a PostgreSQL server.
bool IsPostgresAddress(const std::string& database);
// The address as log lines show it: without a password or the parameters after "?".
std::string DescribePostgresAddress(const std::string& conninfo);

} // namespace qs
