#pragma once

#include "storage/file_store.h"
#include "storage/storage.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qs {

struct SqliteConnection;

// Storage on one SQLite file in WAL mode: readers never wait for the writer, and every
// commit is flushed to disk before it returns (synchronous FULL), so an answer that
// reports something stored is never ahead of the disk. Each thread borrows a connection
// of its own from a small pool. Stored files are kept by a FileStore in the folder
// `store` beside the database.
class SqliteStorage : public Storage
{
public:
    ~SqliteStorage() override;
    // Opens (and creates or upgrades) the database after checking that it is sound, of a
    // layout this version knows and writable; null with the reason in `error`.
    static std::unique_ptr<SqliteStorage> Open(const std::string& path, std::string& error);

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
    // AddFile, with `keyed` as FileUpload::Record keeps it.
    KeyedOutcome AddFile(const StoredFile& file, const KeyedAnswer& keyed, const AnswerFor& answer,
                         std::int64_t expiredBefore);

    std::string Setting(const std::string& key) override;
    bool SetSetting(const std::string& key, const std::string& value) override;

    std::string IntegrityCheck() override;

    bool FileRecorded(const std::string& storedName) override;
    bool DeleteFile(std::int64_t fileId) override;
    std::vector<std::string> DeleteItem(std::int64_t itemId) override;
    std::vector<std::string> DeleteAccount(std::int64_t accountId) override;
    std::int64_t AccountBytes(std::int64_t accountId) override;
    std::int64_t FilesSince(std::int64_t accountId, std::int64_t since) override;
    void RemoveStored(const std::string& storedName) override;
    bool PutThumbnail(const StoredFile& file, std::string_view jpeg) override;
    std::optional<FileContent> ReadThumbnail(const StoredFile& file) override;

private:
    class Lease;
    explicit SqliteStorage(std::string path)
        : m_path(std::move(path)), m_files(m_path.substr(0, m_path.rfind('/') + 1) + "store")
    {
    }
    SqliteConnection* Borrow();
    void Return(SqliteConnection* conn);

    std::string m_path;
    FileStore m_files;
    std::mutex m_mutex;
    std::vector<SqliteConnection*> m_idle;
};

} // namespace qs
