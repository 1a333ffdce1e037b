/*
 * Issues signed nonces and checks the answers clients compute from them. Challenge builds a nonce,
 * Parse turns the client's header into an Answer, the caller looks up the stored hash for the
 * claimed user and algorithm, and Verify recomputes the response from it. The nonce's signature
 * and age are judged from its text alone; the shards hold just the nonces that came back with a
 * right answer, and the counts seen for each. All use of one nonce goes through one shard under
 * its lock, so a count is accepted once even when two threads present it together.
 */
#include "http/digest_auth.h"

#include "http/text.h"
#include "storage/shared_state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace qs {

namespace {

// Slash and colon are let in so that an unquoted URI can be read as a value. The equals sign and
// the comma are left out, since they end a name and a value. The cast keeps bytes above 127 from
// reaching isalnum as negative numbers.
bool IsTokenChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) ||
           std::string_view("!#$%&'*+-.^_`|~/:").find(c) != std::string_view::npos;
}

void SkipBlanks(std::string_view& s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
}

// Gives two digits per byte, for at most 32 bytes, or an empty string when the generator fails.
std::string RandomHex(std::size_t bytes)
{
    unsigned char buffer[32];
    bytes = std::min(bytes, sizeof buffer);
    if (RAND_bytes(buffer, static_cast<int>(bytes)) != 1) {
        return {};
    }
    return Hex(std::string_view(reinterpret_cast<const char*>(buffer), bytes));
}

// For equal lengths the time taken does not depend on where the first difference lies, so it tells
// nothing about how much of a guess was right.
bool SameSecret(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

// Consumes the view from the front, one pair per round. Stray commas are skipped, so "a=1,,b=2"
// gives two pairs and empty text gives an empty map, not a failure.
std::optional<std::map<std::string, std::string>> ParseAuthParams(std::string_view s)
{
    std::map<std::string, std::string> params;
    for (;;) {
        SkipBlanks(s);
        while (!s.empty() && s.front() == ',') {
            s.remove_prefix(1);
            SkipBlanks(s);
        }
        if (s.empty()) {
            return params;
        }
        std::string name;
        while (!s.empty() && IsTokenChar(s.front()) && s.front() != '=') {
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(s.front())));
            s.remove_prefix(1);
        }
        SkipBlanks(s);
        if (name.empty() || s.empty() || s.front() != '=') {
            return std::nullopt;
        }
        s.remove_prefix(1);
        SkipBlanks(s);
        std::string value;
        if (!s.empty() && s.front() == '"') {
            s.remove_prefix(1);
            bool closed = false;
            while (!s.empty()) {
                char c = s.front();
                s.remove_prefix(1);
                // A backslash makes the next character literal, so an escaped quote does not end
                // the string. A backslash as the very last character falls through and the string
                // counts as unclosed.
                if (c == '\\' && !s.empty()) {
                    c = s.front();
                    s.remove_prefix(1);
                } else if (c == '"') {
                    closed = true;
                    break;
                }
                value += c;
            }
            if (!closed) {
                return std::nullopt;
            }
        } else {
            // An unquoted value may be empty: "a=,b=1" stores "" for a. Whatever stops this loop
            // must be a blank, a comma or the end, or the check below refuses the text.
            while (!s.empty() && IsTokenChar(s.front())) {
                value += s.front();
                s.remove_prefix(1);
            }
        }
        if (params.count(name)) {
            return std::nullopt; // a parameter given twice is ambiguous
        }
        params.emplace(std::move(name), std::move(value));
        SkipBlanks(s);
        if (!s.empty() && s.front() != ',') {
            return std::nullopt;
        }
    }
}

// An empty result means the digest could not be computed; Verify tests for it before comparing.
std::string DigestHex(DigestAlgorithm algorithm, std::string_view text)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const EVP_MD* type = algorithm == DigestAlgorithm::Md5 ? EVP_md5() : EVP_sha256();
    if (EVP_Digest(text.data(), text.size(), md, &size, type, nullptr) != 1) {
        return {};
    }
    return Hex(std::string_view(reinterpret_cast<const char*>(md), size));
}

std::string DigestHa1(DigestAlgorithm algorithm, std::string_view user, std::string_view realm,
                      std::string_view password)
{
    std::string text;
    text.append(user).append(":").append(realm).append(":").append(password);
    std::string hash = DigestHex(algorithm, text);
    // The joined text holds the password in clear, so it is wiped before its memory is given back.
    OPENSSL_cleanse(text.data(), text.size());
    return hash;
}

DigestAuth::DigestAuth(std::string realm, int nonceSeconds, std::string key,
                       std::function<std::int64_t()> clock, std::size_t maxNonces)
    : m_realm(std::move(realm)), m_nonceSeconds(nonceSeconds), m_key(std::move(key)),
      m_clock(std::move(clock)), m_maxNonces(maxNonces)
{
    // A key made here is known to this object alone, so its nonces do not verify in another
    // process or after a restart.
    if (m_key.empty()) {
        m_key.resize(32);
        RAND_bytes(reinterpret_cast<unsigned char*>(m_key.data()), 32);
    }
}

std::int64_t DigestAuth::Now() const
{
    return m_clock ? m_clock() : static_cast<std::int64_t>(std::time(nullptr));
}

// A nonce is 16 hex digits of its stamp, 16 of random, and 32 of the HMAC of both.
std::string DigestAuth::Sign(std::string_view issuedAndRandom) const
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), m_key.data(), static_cast<int>(m_key.size()),
         reinterpret_cast<const unsigned char*>(issuedAndRandom.data()), issuedAndRandom.size(),
         mac, &size);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Half of the 32-byte HMAC is kept: 16 bytes make the 32 digits that IssuedAt expects at the
    // end of a nonce.
    for (unsigned int i = 0; i < 16 && i < size; ++i) {
        hex += digits[mac[i] >> 4];
        hex += digits[mac[i] & 15];
    }
    return hex;
}

std::optional<std::int64_t> DigestAuth::IssuedAt(const std::string& nonce) const
{
    // Length and digits are checked first, so the substr calls below stay in range and stoull
    // meets nothing it would throw on: 16 hex digits just fit 64 bits.
    if (nonce.size() != 64 || !std::all_of(nonce.begin(), nonce.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) {
        return std::nullopt;
    }
    if (!SameSecret(Sign(std::string_view(nonce).substr(0, 32)),
                    std::string_view(nonce).substr(32))) {
        return std::nullopt;
    }
    // The value still carries the sequence number in its low 20 bits; shift it right by
    // kSequenceBits to get seconds.
    return static_cast<std::int64_t>(std::stoull(nonce.substr(0, 16), nullptr, 16));
}

// The stamp for second 1000 and count 3 is 1000 * 2^20 + 3, printed as 000000003e800003. Stamps
// grow with time, which lets Verify use a single floor per shard to refuse all older nonces.
std::string DigestAuth::Challenge(DigestAlgorithm algorithm, bool stale)
{
    // The issue time in seconds, and below it a count that orders nonces of one second.
    const std::uint64_t stamp = (static_cast<std::uint64_t>(Now()) << kSequenceBits) |
                                (m_sequence.fetch_add(1) & ((1u << kSequenceBits) - 1));
    char issued[17];
    std::snprintf(issued, sizeof issued, "%016llx", static_cast<unsigned long long>(stamp));
    // The head is 32 digits and its signature 32 more. Without random bytes the nonce would be 16
    // digits short, and IssuedAt would refuse it by its length.
    const std::string head = issued + RandomHex(8);
    const std::string nonce = head + Sign(head);
    std::string value = "Digest realm=\"" + m_realm + "\", qop=\"auth\", algorithm=" +
                        (algorithm == DigestAlgorithm::Sha256 ? "SHA-256" : "MD5") + ", nonce=\"" +
                        nonce + "\", opaque=\"" + DigestHex(DigestAlgorithm::Md5, m_realm) + "\"";
    if (stale) {
        value += ", stale=true";
    }
    return value;
}

// Checks no more than is needed to find the stored hash; the other parameters wait for Verify.
std::optional<DigestAuth::Answer> DigestAuth::Parse(std::string_view value) const
{
    auto params = ParseAuthParams(value);
    if (!params) {
        return std::nullopt;
    }
    Answer answer;
    const auto user = params->find("username");
    if (user == params->end() || user->second.empty()) {
        return std::nullopt;
    }
    answer.user = user->second;
    const auto algorithm = params->find("algorithm");
    // A client that names no algorithm means MD5, the default of the Digest scheme.
    if (algorithm == params->end() || algorithm->second == "MD5") {
        answer.algorithm = DigestAlgorithm::Md5;
    } else if (algorithm->second == "SHA-256") {
        answer.algorithm = DigestAlgorithm::Sha256;
    } else {
        return std::nullopt;
    }
    // The move comes last because the iterators above point into this map.
    answer.params = std::move(*params);
    return answer;
}

// Tests run from form to nonce to response to count, and a nonce takes up memory only after the
// first three have passed. Both `ha1` and the answer must belong to the same algorithm.
DigestAuth::Verdict DigestAuth::Verify(const Answer& answer, std::string_view method,
                                       std::string_view target, std::string_view ha1,
                                       std::int64_t now)
{
    const auto get = [&](const char* name) -> const std::string* {
        const auto it = answer.params.find(name);
        return it == answer.params.end() ? nullptr : &it->second;
    };
    const std::string* realm = get("realm");
    const std::string* nonce = get("nonce");
    const std::string* uri = get("uri");
    const std::string* response = get("response");
    const std::string* qop = get("qop");
    const std::string* nc = get("nc");
    const std::string* cnonce = get("cnonce");
    // Eight hex digits keep the count within 32 bits, so stoull below cannot throw.
    if (!realm || !nonce || !uri || !response || !qop || !nc || !cnonce || *realm != m_realm ||
        *qop != "auth" || nc->size() != 8 || cnonce->empty() ||
        !std::all_of(nc->begin(), nc->end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return Verdict::Malformed;
    }
    // The answer must be for this very request, not one copied from another.
    if (*uri != target) {
        return Verdict::Malformed;
    }
    const std::uint64_t count = std::stoull(*nc, nullptr, 16);
    const DigestAlgorithm algorithm = answer.algorithm;
    std::string text;
    text.reserve(160);
    text.append(method).append(":").append(target);
    const std::string ha2 = DigestHex(algorithm, text);
    text.clear();
    // The nonce count goes into the hash exactly as the client wrote it, since leading zeros and
    // letter case change the digest.
    text.append(ha1).append(":").append(*nonce).append(":").append(*nc).append(":");
    text.append(*cnonce).append(":").append(*qop).append(":").append(ha2);
    const std::string expected = DigestHex(algorithm, text);
    // Clients may send upper-case hex, while DigestHex writes lower case.
    const std::string given = Lower(*response);
    const bool right = !expected.empty() && SameSecret(expected, given);

    // An unknown or expired nonce comes first: the client is asked again with a fresh one.
    const std::optional<std::int64_t> issued = IssuedAt(*nonce);
    const std::int64_t seconds = issued ? *issued >> kSequenceBits : 0;
    // With a lifetime of 300, a nonce of second 1000 is good up to and including 1300. One stamped
    // up to 60 seconds ahead is accepted, which allows for processes whose clocks differ a little.
    if (!issued || now - seconds > m_nonceSeconds || seconds > now + 60) {
        return Verdict::Stale;
    }
    if (!right) {
        return Verdict::WrongAnswer;
    }
    Shard& shard = ShardOf(*nonce);
    if (m_shared) {
        // Several processes: a nonce's counts are checked by the one process that claimed
        // it at its first use; to every other it is stale, so the client asks that one
        // for a nonce of its own. The balancer sends a nonce's requests to one process.
        bool known = false;
        {
            // The lock is held just for the lookup, so other requests of this shard do not wait
            // while the nonce is claimed.
            std::lock_guard lock(shard.mutex);
            known = shard.nonces.count(*nonce) != 0;
        }
        // The claim's end is the first second at which the age test above refuses the nonce: 1301
        // for second 1000 and a lifetime of 300.
        if (!known && !m_shared->ClaimNonce(*nonce, seconds + m_nonceSeconds + 1)) {
            return Verdict::Stale;
        }
    }
    // Held to the end of the function: lookup, eviction and the marking of the count must be one
    // step.
    std::lock_guard lock(shard.mutex);
    auto it = shard.nonces.find(*nonce);
    if (it == shard.nonces.end()) {
        if (*issued <= shard.floor) {
            return Verdict::Stale; // it may have been used and forgotten
        }
        // Expired ones leave from the front; when the shard is full of live ones, the
        // first used gives way and raises the floor. Each use costs constant time.
        const std::size_t cap = m_maxNonces / kShards + 1;
        while (!shard.order.empty()) {
            const auto front = shard.nonces.find(shard.order.front());
            const bool expired = front == shard.nonces.end() ||
                                 now - (front->second.issued >> kSequenceBits) > m_nonceSeconds;
            // Stopping below the cap leaves room for the one nonce added after the loop.
            if (!expired && shard.nonces.size() < cap) {
                break;
            }
            if (front != shard.nonces.end()) {
                // An expired nonce needs no floor, as its age already keeps it out. A live one
                // would look new again once forgotten, and its old counts would pass.
                if (!expired) {
                    shard.floor = std::max(shard.floor, front->second.issued);
                }
                shard.nonces.erase(front);
            }
            shard.order.pop_front();
        }
        // The loop may have raised the floor past this very nonce, so the test is made again.
        if (*issued <= shard.floor) {
            return Verdict::Stale;
        }
        it = shard.nonces.emplace(*nonce, Nonce{*issued, 0, {}}).first;
        shard.order.push_back(*nonce);
    }
    // Only a correct answer uses up its count, so forged requests cannot burn the
    // counts of a legitimate client.
    return Remember(it->second, count) ? Verdict::Ok : Verdict::Replayed;
}

// Accepts each count once per nonce, within a window of 512. The caller must hold the lock of the
// nonce's shard.
bool DigestAuth::Remember(Nonce& n, std::uint64_t count)
{
    if (count == 0) {
        return false;
    }
    if (count > n.highest) {
        // With highest at 5, count 8 shifts the window by 3: the mark of 5 moves to bit 3 and bit
        // 0 now stands for 8. Count 6 then has age 2, finds its bit clear and passes once.
        const std::uint64_t shift = count - n.highest;
        if (shift >= kWindow) {
            n.window.reset();
        } else {
            n.window <<= shift;
        }
        n.window.set(0);
        n.highest = count;
        return true;
    }
    // Counts may arrive slightly out of order from a client with several connections.
    const std::uint64_t age = n.highest - count;
    // Counts older than the window are refused, because nothing tells whether they were used. The
    // age must be compared first, since test throws beyond the last bit.
    if (age >= kWindow || n.window.test(age)) {
        return false;
    }
    n.window.set(age);
    return true;
}

// The same nonce gives the same shard each time, so one lock and one floor cover its whole life
// here.
DigestAuth::Shard& DigestAuth::ShardOf(const std::string& nonce)
{
    return m_shards[std::hash<std::string>{}(nonce) % kShards];
}

} // namespace qs
