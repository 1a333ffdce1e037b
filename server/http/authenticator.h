#pragma once

#include "http/digest_auth.h"
#include "http/request.h"
#include "http/response.h"
#include "http/sign_in_throttle.h"
#include "storage/records.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace qs {

class SharedState;
class Storage;

// Who sent a request to the service's programmatic side. Digest (MD5 or SHA-256) is
// accepted on every listener; Basic only over TLS, where the password is checked against
// its Argon2id hash. A challenge on plain HTTP offers Digest alone, so an honest client
// never sends a password there in any form that can be read or replayed.
class Authenticator
{
public:
    struct Result
    {
        enum class Kind
        {
            Ok,
            Challenge, // answer 401 with Challenge()
            Throttled  // too many failures: answer 429
        } kind = Kind::Challenge;
        std::optional<Account> account;
        bool stale = false;
        int retryAfter = 0;
    };

    // `nonceKey` signs the Digest nonces (random when empty); `clock` gives the seconds
    // that nonces age by (the system's when empty).
    Authenticator(Storage& storage, std::string realm, int nonceSeconds, unsigned failureLimit,
                  int failureWindowSeconds, std::string nonceKey = {},
                  std::function<std::int64_t()> clock = {});

    Result Authenticate(const Request& request);
    // The 401 answer for `result`, with the challenges for the listener's kind.
    Response Refusal(const Request& request, const Result& result);
    // Forgets what was learned about an account's passwords (after a reset or sign-out),
    // in every process that shares the database.
    void Forget(std::int64_t accountId);
    // Several processes: nonce uses, failure counts and word to forget go through
    // `shared` (which must outlive this). Its word comes back to ForgetHere and to
    // Throttle().NoteFailureElsewhere.
    void Share(SharedState& shared);
    // Forgets in this process only; every account for -1.
    void ForgetHere(std::int64_t accountId);

    // Where a line goes for every refused sign-in (a wrong password or Digest answer, or
    // one refused unchecked by the throttle), with the login and the client's address.
    void SetLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }

    DigestAuth& Digest() { return m_digest; }
    SignInThrottle& Throttle() { return m_throttle; }
    // A checked web sign-in (form): the same throttle and the Argon2id hash.
    std::optional<Account> CheckPassword(const std::string& login, const std::string& password,
                                         const std::string& address, bool& throttled);

private:
    Result Basic(const Request& request, const std::string& credentials, std::int64_t now);
    Result FromDigest(const Request& request, const std::string& value, std::int64_t now);

    void Refused(const std::string& login, const std::string& address, const char* why) const;

    Storage& m_storage;
    std::function<void(const std::string&)> m_log;
    DigestAuth m_digest;
    SignInThrottle m_throttle;
    // Basic answers already checked, keyed by a keyed hash of user and password: Argon2id
    // is slow on purpose, and a client sends the same credentials with every request.
    std::mutex m_mutex;
    std::string m_cacheKey;
    struct Verified
    {
        std::int64_t accountId;
        std::int64_t until;
    };
    std::unordered_map<std::string, Verified> m_verified;
    // Accounts looked up for Digest answers in the last moments: a client sends a request
    // after the other, and each would read the same row again. Dropped by Forget.
    struct Cached
    {
        Account account;
        std::int64_t until;
    };
    std::unordered_map<std::string, Cached> m_accounts;
    std::optional<Account> FindAccount(const std::string& login, std::int64_t now);
    SharedState* m_shared = nullptr;
};

} // namespace qs
