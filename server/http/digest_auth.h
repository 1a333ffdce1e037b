#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qs {

class SharedState;

// The parameters of an Authorization or WWW-Authenticate header value after its scheme:
// `name=token` and `name="quoted string"` pairs separated by commas. Names in lower case.
// Nothing when the text is not well formed.
std::optional<std::map<std::string, std::string>> ParseAuthParams(std::string_view text);

enum class DigestAlgorithm
{
    Md5,
    Sha256
};

// Lower-case hex of the MD5 or SHA-256 digest of `text`.
std::string DigestHex(DigestAlgorithm algorithm, std::string_view text);
// The per-realm hash H(user ":" realm ":" password) that Digest checks against.
std::string DigestHa1(DigestAlgorithm algorithm, std::string_view user, std::string_view realm,
                      std::string_view password);

// HTTP Digest authentication (RFC 7616) with qop "auth", MD5 and SHA-256. A nonce carries
// its issue time and a random part, signed with an HMAC under the service's nonce key, so
// a challenge costs no memory and any process with the key can check it. Only nonces that
// opened a request are remembered, with the nonce counts they have seen, so a captured
// Authorization header cannot be sent again; when that memory is full the oldest give way
// and every nonce issued before them counts as stale. Thread-safe.
class DigestAuth
{
public:
    enum class Verdict
    {
        Ok,
        Malformed,  // not a Digest answer we can check
        Stale,      // an unknown or expired nonce: ask again with a fresh one
        Replayed,   // a nonce count that was already used
        WrongAnswer // the response does not match: wrong password (or tampering)
    };

    struct Answer
    {
        std::string user;
        DigestAlgorithm algorithm = DigestAlgorithm::Md5;
        std::map<std::string, std::string> params;
    };

    // `key`: the nonce key (random when empty); `clock`: seconds now (the system's when
    // empty).
    DigestAuth(std::string realm, int nonceSeconds, std::string key = {},
               std::function<std::int64_t()> clock = {}, std::size_t maxNonces = 200000);

    std::int64_t Now() const;

    // Several processes: each nonce is checked by the one process that claims it in
    // `shared` (which outlives this) at its first use here, and is stale to the others, so
    // a count used in one can never be used in another. A round trip per new nonce.
    void Share(SharedState* shared) { m_shared = shared; }

    const std::string& Realm() const { return m_realm; }

    // The WWW-Authenticate values to send, SHA-256 first (the preferred one), each with a
    // nonce of its own.
    std::string Challenge(DigestAlgorithm algorithm, bool stale);

    // Reads a Digest Authorization value (after "Digest "): the user and algorithm it
    // claims, to look up the stored hash. Nothing when it is malformed.
    std::optional<Answer> Parse(std::string_view value) const;

    // Checks an answer for `method` and the request target `target` against the stored
    // per-realm hash of the claimed user and algorithm, at time `now` (seconds).
    Verdict Verify(const Answer& answer, std::string_view method, std::string_view target,
                   std::string_view ha1, std::int64_t now);

private:
    static constexpr std::size_t kWindow = 512;
    static constexpr int kSequenceBits = 20;
    struct Nonce
    {
        std::int64_t issued = 0;   // the nonce's stamp: seconds, then a sequence number
        std::uint64_t highest = 0; // the highest nonce count seen
        // Bit i: count highest - i was seen. A client with many connections on one nonce
        // sends its counts in order, but they may arrive a few hundred apart under load.
        std::bitset<kWindow> window;
    };
    // The nonces live in shards, each with its own lock, so that the worker threads
    // rarely wait for each other.
    static constexpr std::size_t kShards = 16;
    struct Shard
    {
        std::mutex mutex;
        std::unordered_map<std::string, Nonce> nonces;
        std::deque<std::string> order; // in the order they were first used
        std::int64_t floor = -1;       // nonces stamped at or before this are stale
    };
    static bool Remember(Nonce& nonce, std::uint64_t count);
    Shard& ShardOf(const std::string& nonce);
    std::string Sign(std::string_view issuedAndRandom) const;
    // The issue time of a nonce signed by us; nothing for any other text.
    std::optional<std::int64_t> IssuedAt(const std::string& nonce) const;

    std::string m_realm;
    int m_nonceSeconds;
    std::string m_key;
    std::function<std::int64_t()> m_clock;
    std::size_t m_maxNonces;
    std::atomic<std::uint32_t> m_sequence{0};
    Shard m_shards[kShards];
    SharedState* m_shared = nullptr;
};

} // namespace qs
