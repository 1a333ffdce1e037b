#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qs {

struct Account
{
    std::int64_t id = 0;
    std::string login;
    std::string email;
    std::string passwordHash; // Argon2id, encoded
    std::string ha1Md5;       // Digest per-realm hashes: password-equivalent for the realm
    std::string ha1Sha256;
    std::int64_t created = 0;
};

struct ProductVersion
{
    std::int64_t id = 0;
    std::string fullName;
};

struct Project
{
    std::int64_t id = 0;
    std::int64_t accountId = 0;
    std::string name;
    bool usePng = true;
    int jpegCompression = 50;
    bool allowAttachments = false;
    bool isPersonal = false;
    std::vector<ProductVersion> versions;
};

struct Item
{
    std::int64_t id = 0;
    std::int64_t accountId = 0;
    std::int64_t projectId = 0;
    std::string subject;
    std::string description;
    std::string browserCaps;
    std::string screenSize;
    int attachments = 0;
    std::int64_t productVersionId = 0; // 0: none
    std::int64_t created = 0;
};

struct StoredFile
{
    std::int64_t id = 0;
    std::int64_t itemId = 0;
    bool screenshot = true; // false: an attachment
    std::string fileName;   // as the client named it; shown, never used as a path
    std::string contentType;
    std::string storedName; // the file's name in the data directory, chosen by us
    std::int64_t size = 0;
    std::string sha256;
    std::int64_t created = 0;
};

struct WebSession
{
    std::int64_t accountId = 0;
    std::string csrf;
    std::int64_t expires = 0;
    bool viaCode = false; // opened with a remote-login code from the program
};

// A request sent with an idempotency key, and the answer it got: what the key keeps, so
// that the same request sent again gets the same answer and changes nothing.
struct KeyedAnswer
{
    std::int64_t accountId = 0; // keys are the account's own: another's same key is another
    std::string key;
    std::string target;      // the path the request was sent to
    std::string fingerprint; // SHA-256 of its body, in hex
    std::int64_t itemId = 0; // the item it made or added to; the key goes with the item
    int status = 0;
    std::string body; // the answer's XML
    std::int64_t created = 0;
};

// What a write under an idempotency key came to: the new row, or, when a request with the
// same key got there first (two sent at once), nothing added and what that one kept.
struct KeyedOutcome
{
    std::int64_t id = 0;
    std::optional<KeyedAnswer> earlier;
};

} // namespace qs
