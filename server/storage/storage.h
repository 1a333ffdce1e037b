#pragma once

#include "storage/records.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

// A fault of the store itself (I/O, a damaged or read-only database, a lost connection),
// as opposed to an answer such as "no such row", which operations return.
class StorageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The answer to a keyed request, made once the id of its new row is known.
using AnswerFor = std::function<std::string(std::int64_t id)>;

// The bytes of one stored file as they arrive, kept apart until Record stores them
// together with the file's row: no row is ever listed without its whole file.
class FileUpload
{
public:
    virtual ~FileUpload() = default;
    // False once the bytes cannot be kept (the rest is then ignored).
    virtual bool Write(std::string_view bytes) = 0;
    virtual std::uint64_t Size() const = 0;
    // Stores the bytes and adds `file`'s row, filling in its size, SHA-256 and stored
    // name: the row's id, or 0 when the bytes could not be stored. Throws StorageError
    // when the row cannot be added.
    virtual std::int64_t Record(StoredFile& file) = 0;
    // Record, together with `keyed` and its answer (`answer` of the new row's id, called
    // with `file` filled in) in the same transaction as the file's row. When the key is
    // taken already (a request with it got there first), nothing is kept and the outcome
    // holds what the key keeps. A key of `keyed.accountId` created before `expiredBefore`
    // is free again.
    virtual KeyedOutcome Record(StoredFile& file, const KeyedAnswer& keyed, const AnswerFor& answer,
                                std::int64_t expiredBefore) = 0;
};

// Where the bytes of a stored file can be read: a file on this machine, or the bytes.
struct FileContent
{
    std::string path; // when set, the bytes are this file's contents
    std::string bytes;
};

// Everything the service keeps, the bytes of screenshots and attachments included. Two
// implementations: SQLite with the files in the data directory (one machine), and
// PostgreSQL with the files in the database (every process on every machine sees the
// same data). Every operation is atomic on its own and safe to call from several
// threads, and throws StorageError when the store fails: a fault never passes for an
// answer (an unknown login, a taken one). Secrets (codes, session tokens, reset tokens)
// are handed in already hashed.
class Storage
{
public:
    virtual ~Storage() = default;

    // Adds the account together with its personal project; 0 when the login is taken.
    virtual std::int64_t CreateAccount(const Account& account, const Project& personal) = 0;
    virtual std::optional<Account> FindAccount(const std::string& login) = 0;
    virtual std::optional<Account> AccountById(std::int64_t id) = 0;
    virtual std::vector<Account> Accounts() = 0;
    // New password hashes; every session, code and reset token of the account ends with
    // the old password. False when there is no such account.
    virtual bool SetPassword(std::int64_t accountId, const std::string& passwordHash,
                             const std::string& ha1Md5, const std::string& ha1Sha256) = 0;

    virtual std::int64_t AddProject(const Project& project) = 0;
    virtual std::int64_t AddProductVersion(std::int64_t projectId, const std::string& fullName) = 0;
    // The account's projects in the order they were added, with their versions.
    virtual std::vector<Project> Projects(std::int64_t accountId) = 0;
    virtual std::optional<Project> ProjectById(std::int64_t id) = 0;

    virtual std::int64_t CreateItem(const Item& item) = 0;
    // CreateItem, together with `keyed` and its answer in one transaction; see
    // FileUpload::Record for a key that is taken or expired.
    virtual KeyedOutcome CreateItem(const Item& item, const KeyedAnswer& keyed,
                                    const AnswerFor& answer, std::int64_t expiredBefore) = 0;
    virtual std::optional<Item> ItemById(std::int64_t id) = 0;
    // Newest first; accountId 0: every account's.
    virtual std::vector<Item> Items(std::int64_t accountId, int limit) = 0;

    // A new stored file; its row is added by the upload's Record.
    virtual std::unique_ptr<FileUpload> BeginFile() = 0;
    // The bytes of a stored file; nothing when they are missing.
    virtual std::optional<FileContent> ReadFile(const StoredFile& file) = 0;
    // Removes what interrupted uploads left behind (at start, before any upload runs):
    // the number of stored files removed.
    virtual int SweepFiles() = 0;
    // A row for bytes stored already (the operator's and the tests' way in).
    virtual std::int64_t AddFile(const StoredFile& file) = 0;
    virtual std::vector<StoredFile> Files(std::int64_t itemId) = 0;
    virtual std::optional<StoredFile> FileById(std::int64_t id) = 0;
    // Whether a row names the stored file (files without one are a crash's leftovers).
    virtual bool FileRecorded(const std::string& storedName) = 0;
    // Removes the file's row; false when there was none. The stored bytes are the
    // caller's to remove, after this has returned.
    virtual bool DeleteFile(std::int64_t fileId) = 0;
    // Removes the item and its files' rows at once; the stored names those rows listed.
    virtual std::vector<std::string> DeleteItem(std::int64_t itemId) = 0;
    // Removes the account and everything it has (projects and their versions, items,
    // files' rows, sessions, codes and reset tokens) at once; the stored names its files'
    // rows listed. Empty, and nothing removed, when there is no such account.
    virtual std::vector<std::string> DeleteAccount(std::int64_t accountId) = 0;
    // The sum of the sizes of the account's stored files, in bytes.
    virtual std::int64_t AccountBytes(std::int64_t accountId) = 0;
    // How many files the account has stored whose `created` is `since` or later.
    virtual std::int64_t FilesSince(std::int64_t accountId, std::int64_t since) = 0;
    // Removes what is kept of a stored file apart from its row (the bytes, the thumbnail),
    // once its row is gone; nothing where they are rows that went with it.
    virtual void RemoveStored(const std::string& storedName) = 0;
    // The small JPEG copy of a stored screenshot, kept where the screenshot's bytes are so
    // that every process that can serve the file can serve it. False when the file is gone.
    virtual bool PutThumbnail(const StoredFile& file, std::string_view jpeg) = 0;
    // Nothing when the file has no thumbnail (yet).
    virtual std::optional<FileContent> ReadThumbnail(const StoredFile& file) = 0;

    // One-time remote-login codes.
    virtual bool PutCode(const std::string& codeHash, std::int64_t accountId,
                         std::int64_t expires) = 0;
    // The code's account, when the code exists, is unused and unexpired; it is used up.
    virtual std::optional<std::int64_t> TakeCode(const std::string& codeHash, std::int64_t now) = 0;
    virtual void DropCodes(std::int64_t accountId) = 0;

    virtual bool PutSession(const std::string& tokenHash, const WebSession& session) = 0;
    virtual std::optional<WebSession> FindSession(const std::string& tokenHash,
                                                  std::int64_t now) = 0;
    virtual void DropSession(const std::string& tokenHash) = 0;
    // Ends the account's sessions that were opened with a remote-login code.
    virtual void DropCodeSessions(std::int64_t accountId) = 0;

    // One-time password-reset tokens. Used and expired ones are dropped; false when the
    // account has `maxLive` unused ones already (0: no limit).
    virtual bool PutReset(const std::string& tokenHash, std::int64_t accountId,
                          std::int64_t expires, int maxLive) = 0;
    virtual std::optional<std::int64_t> PeekReset(const std::string& tokenHash,
                                                  std::int64_t now) = 0;
    virtual std::optional<std::int64_t> TakeReset(const std::string& tokenHash,
                                                  std::int64_t now) = 0;

    // What the account's idempotency key keeps, unless it was created before `notBefore`.
    virtual std::optional<KeyedAnswer> FindKeyed(std::int64_t accountId, const std::string& key,
                                                 std::int64_t notBefore) = 0;
    // Removes every key created before `before`: the number removed.
    virtual int SweepKeys(std::int64_t before) = 0;

    virtual std::string Setting(const std::string& key) = 0;
    virtual bool SetSetting(const std::string& key, const std::string& value) = 0;

    // "ok" when the database is sound, else the problems found.
    virtual std::string IntegrityCheck() = 0;
};

} // namespace qs
