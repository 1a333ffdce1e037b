/*
 * Finds out who sent a request from its Authorization header, and turns a failure into a 401 or
 * 429. Digest answers are checked against stored hashes, Basic ones against a cache of earlier
 * successes and then the Argon2id hash; both paths share one throttle, which is asked before a
 * check and told its outcome. The two caches, guarded by m_mutex, can outlive a change to an
 * account until their entries expire, so code that changes a password has to call Forget. After
 * Share, that word also reaches the other processes.
 */
#include "http/authenticator.h"

#include "http/passwords.h"
#include "http/text.h"
#include "storage/shared_state.h"
#include "storage/storage.h"

#include <ctime>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace qs {

namespace {

// How long a checked Basic credential is reused: one checked at second 1000 passes without
// Argon2id up to and including 1300.
constexpr int kVerifiedSeconds = 300;
// Bounds each of the two caches. A full one is emptied whole, which costs its users one more
// lookup or password check.
constexpr std::size_t kMaxVerified = 50000;
// Kept short because a Digest check uses the cached row's hashes: a change made without Forget can
// go unnoticed this long.
constexpr int kAccountSeconds = 2;

// Gives an empty string for malformed input, which Basic then refuses for want of a colon.
std::string Base64Decode(std::string_view in)
{
    // Decoding writes 3 bytes for every 4 characters; the extra group keeps the buffer from being
    // empty.
    std::string out((in.size() / 4 + 1) * 3, '\0');
    if (in.size() % 4 != 0) {
        return {};
    }
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()),
                                  static_cast<int>(in.size()));
    if (n < 0) {
        return {};
    }
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (!in.empty() && in.back() == '=') {
        // "YTo=" decodes to 3 bytes, the last of them padding, and is cut to the 2 of "a:".
        --size;
        if (in.size() > 1 && in[in.size() - 2] == '=') {
            --size;
        }
    }
    out.resize(size);
    return out;
}

// Splits "Basic YTpi" into "basic", in lower case because scheme names ignore case, and "YTpi" in
// `rest`. Without a blank the whole header is the scheme and `rest` is empty.
std::string Scheme(const std::string& header, std::string& rest)
{
    const std::size_t blank = header.find(' ');
    std::string scheme = Lower(header.substr(0, blank));
    rest = blank == std::string::npos ? std::string() : header.substr(blank + 1);
    return scheme;
}

} // namespace

Authenticator::Authenticator(Storage& storage, std::string realm, int nonceSeconds,
                             unsigned failureLimit, int failureWindowSeconds, std::string nonceKey,
                             std::function<std::int64_t()> clock)
    : m_storage(storage),
      m_digest(std::move(realm), nonceSeconds, std::move(nonceKey), std::move(clock)),
      m_throttle(failureLimit, failureWindowSeconds)
{
    // Drawn anew for each object, so the keys of m_verified mean nothing in another process or
    // after a restart.
    m_cacheKey.resize(32);
    RAND_bytes(reinterpret_cast<unsigned char*>(m_cacheKey.data()), 32);
}

// A default Result is a plain challenge, so whatever is not positively accepted ends in a 401.
// Digest is tried whether or not the request came over TLS.
Authenticator::Result Authenticator::Authenticate(const Request& request)
{
    const std::int64_t now = m_digest.Now();
    std::string rest;
    const std::string scheme = Scheme(request.Header("authorization"), rest);
    if (scheme == "digest") {
        return FromDigest(request, rest, now);
    }
    if (scheme == "basic" && request.tls) {
        return Basic(request, rest, now);
    }
    // No answer, or Basic on plain HTTP: the password may have been read on the way, but
    // it is not accepted here, so a client that sends it learns to stop.
    return Result{};
}

Authenticator::Result Authenticator::FromDigest(const Request& request, const std::string& value,
                                                std::int64_t now)
{
    Result result;
    // Parsed before the throttle is asked, because the throttle needs the user name. An answer
    // that cannot be parsed gets a new challenge and is not counted as a failure.
    const auto answer = m_digest.Parse(value);
    if (!answer) {
        return result;
    }
    // Asked ahead of the lookup and the check, so even a right answer is refused while the
    // throttle holds.
    if (!m_throttle.Allowed(answer->user, request.clientAddress, now)) {
        Refused(answer->user, request.clientAddress, "too many failures (Digest)");
        result.kind = Result::Kind::Throttled;
        result.retryAfter = m_throttle.RetryAfter(answer->user, request.clientAddress, now);
        return result;
    }
    std::optional<Account> account = FindAccount(answer->user, now);
    // An unknown user is checked against a hash that matches nothing, so that the answer
    // (and its time) tells nothing about which logins exist.
    const std::string ha1 = !account                                    ? std::string(64, '0')
                            : answer->algorithm == DigestAlgorithm::Md5 ? account->ha1Md5
                                                                        : account->ha1Sha256;
    switch (m_digest.Verify(*answer, request.method, request.target, ha1, now)) {
    case DigestAuth::Verdict::Ok:
        // Leaves the switch for the refusal at the end, which is reached in no other way: without
        // an account, even a matching answer counts as a failure.
        if (!account) {
            break;
        }
        m_throttle.Succeeded(answer->user, request.clientAddress, now);
        result.kind = Result::Kind::Ok;
        result.account = std::move(account);
        return result;
    // The nonce was too old, which says nothing against the password: the client is told to retry
    // with a new one, and no failure is counted.
    case DigestAuth::Verdict::Stale:
        result.stale = true;
        return result;
    case DigestAuth::Verdict::WrongAnswer:
        Refused(answer->user, request.clientAddress, "wrong Digest answer");
        m_throttle.Failed(answer->user, request.clientAddress, now);
        return result;
    // Challenged again without being logged or counted by the throttle.
    case DigestAuth::Verdict::Replayed:
    case DigestAuth::Verdict::Malformed:
        return result;
    }
    Refused(answer->user, request.clientAddress, "unknown login (Digest)");
    m_throttle.Failed(answer->user, request.clientAddress, now);
    return result;
}

Authenticator::Result Authenticator::Basic(const Request& request, const std::string& credentials,
                                           std::int64_t now)
{
    Result result;
    std::string decoded = Base64Decode(credentials);
    // Only the first colon separates: "ann:a:b" is user "ann" with password "a:b".
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos) {
        return result;
    }
    const std::string user = decoded.substr(0, colon);
    const std::string password = decoded.substr(colon + 1);

    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macSize = 0;
    // The hash covers user and password together, so a change in either misses the cache.
    HMAC(EVP_sha256(), m_cacheKey.data(), static_cast<int>(m_cacheKey.size()),
         reinterpret_cast<const unsigned char*>(decoded.data()), decoded.size(), mac, &macSize);
    const std::string key(reinterpret_cast<char*>(mac), macSize);
    {
        // A hit does not ask the throttle, so a client with credentials checked lately keeps
        // working while others fail on the same login.
        std::lock_guard lock(m_mutex);
        const auto it = m_verified.find(key);
        if (it != m_verified.end() && it->second.until >= now) {
            // The account is read afresh, so a deleted one no longer passes; it falls through to
            // the full check.
            if (auto account = m_storage.AccountById(it->second.accountId)) {
                result.kind = Result::Kind::Ok;
                result.account = std::move(account);
                return result;
            }
        }
    }
    bool throttled = false;
    // Runs without m_mutex, as a slow Argon2id check under it would hold up every other sign-in.
    result.account = CheckPassword(user, password, request.clientAddress, throttled);
    if (throttled) {
        result.kind = Result::Kind::Throttled;
        result.retryAfter = m_throttle.RetryAfter(user, request.clientAddress, now);
        return result;
    }
    if (result.account) {
        result.kind = Result::Kind::Ok;
        std::lock_guard lock(m_mutex);
        // Only successes are cached; wrong credentials meet the throttle and the full check each
        // time.
        if (m_verified.size() >= kMaxVerified) {
            m_verified.clear();
        }
        m_verified[key] = Verified{result.account->id, now + kVerifiedSeconds};
    }
    return result;
}

// Returns nothing both for a refused password and for a throttled login; `throttled` tells them
// apart and is set on every call.
std::optional<Account> Authenticator::CheckPassword(const std::string& login,
                                                    const std::string& password,
                                                    const std::string& address, bool& throttled)
{
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    throttled = !m_throttle.Allowed(login, address, now);
    if (throttled) {
        Refused(login, address, "too many failures");
        return std::nullopt;
    }
    std::optional<Account> account = m_storage.FindAccount(login);
    if (!account) {
        VerifyNoPassword(password);
    } else if (VerifyPassword(account->passwordHash, password)) {
        m_throttle.Succeeded(login, address, now);
        return account;
    }
    // The log tells a wrong password from an unknown login, but the caller gets the same empty
    // result for both.
    Refused(login, address, account ? "wrong password" : "unknown login");
    m_throttle.Failed(login, address, now);
    return std::nullopt;
}

// Only found accounts are cached, so a login created a moment ago is seen at once. The lock is not
// held during the storage read; two threads may read the same row, and the later one's copy stays.
std::optional<Account> Authenticator::FindAccount(const std::string& login, std::int64_t now)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_accounts.find(login);
        if (it != m_accounts.end() && it->second.until >= now) {
            return it->second.account;
        }
    }
    std::optional<Account> account = m_storage.FindAccount(login);
    if (account) {
        std::lock_guard lock(m_mutex);
        if (m_accounts.size() >= kMaxVerified) {
            m_accounts.clear();
        }
        m_accounts[login] = Cached{*account, now + kAccountSeconds};
    }
    return account;
}

// Sets m_shared without a lock, so it has to run before other threads use this object.
void Authenticator::Share(SharedState& shared)
{
    m_shared = &shared;
    m_digest.Share(&shared);
    m_throttle.Share(&shared);
}

// Clears this process first, then tells the others. They call ForgetHere, which announces nothing,
// so the word does not go round in circles.
void Authenticator::Forget(std::int64_t accountId)
{
    ForgetHere(accountId);
    if (m_shared) {
        m_shared->AnnounceForget(accountId);
    }
}

void Authenticator::ForgetHere(std::int64_t accountId)
{
    std::lock_guard lock(m_mutex);
    if (accountId < 0) {
        m_accounts.clear();
        m_verified.clear();
        return;
    }
    // Neither map is keyed by account id, so both are searched to the end. erase returns the next
    // entry, as the erased iterator can no longer be advanced.
    for (auto it = m_accounts.begin(); it != m_accounts.end();) {
        it = it->second.account.id == accountId ? m_accounts.erase(it) : std::next(it);
    }
    for (auto it = m_verified.begin(); it != m_verified.end();) {
        it = it->second.accountId == accountId ? m_verified.erase(it) : std::next(it);
    }
}

void Authenticator::Refused(const std::string& login, const std::string& address,
                            const char* why) const
{
    if (!m_log) {
        return;
    }
    // The login is whatever the client sent: kept to one short line of printable text.
    std::string shown;
    for (char c : login.substr(0, 64)) {
        const auto u = static_cast<unsigned char>(c);
        // Control bytes become '?', so a login with a line break cannot start a log line of its
        // own. Bytes from 128 up pass unchanged, which keeps UTF-8 names readable.
        shown += (u < 32 || u == 127) ? '?' : c;
    }
    m_log("refused sign-in for \"" + shown + "\" from " + address + ": " + why);
}

Response Authenticator::Refusal(const Request& request, const Result& result)
{
    if (result.kind == Result::Kind::Throttled) {
        Response r = Response::Text(429, "Too many failed sign-ins; try again later.\n");
        // Falls back to 60 seconds when the throttle gave no positive wait.
        r.With("Retry-After", std::to_string(result.retryAfter > 0 ? result.retryAfter : 60));
        return r;
    }
    Response r = Response::Text(401, "Authentication required\n");
    // Over TLS only Basic is offered, although a Digest answer sent there is still checked.
    if (request.tls) {
        r.With("WWW-Authenticate", "Basic realm=\"" + m_digest.Realm() + "\", charset=\"UTF-8\"");
    } else {
        // SHA-256 comes first for clients that take the first challenge they support; MD5 remains
        // for those that know nothing else.
        r.With("WWW-Authenticate", m_digest.Challenge(DigestAlgorithm::Sha256, result.stale));
        r.With("WWW-Authenticate", m_digest.Challenge(DigestAlgorithm::Md5, result.stale));
    }
    return r;
}

} // namespace qs
