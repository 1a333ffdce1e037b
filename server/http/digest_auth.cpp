#include "http/digest_auth.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qs {

namespace {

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

std::string RandomHex(std::size_t bytes)
{
    unsigned char buffer[32];
    bytes = std::min(bytes, sizeof buffer);
    if (RAND_bytes(buffer, static_cast<int>(bytes)) != 1) {
        return {};
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < bytes; ++i) {
        hex += digits[buffer[i] >> 4];
        hex += digits[buffer[i] & 15];
    }
    return hex;
}

bool SameSecret(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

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

std::string DigestHex(DigestAlgorithm algorithm, std::string_view text)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const EVP_MD* type = algorithm == DigestAlgorithm::Md5 ? EVP_md5() : EVP_sha256();
    if (EVP_Digest(text.data(), text.size(), md, &size, type, nullptr) != 1) {
        return {};
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        hex += digits[md[i] >> 4];
        hex += digits[md[i] & 15];
    }
    return hex;
}

std::string DigestHa1(DigestAlgorithm algorithm, std::string_view user, std::string_view realm,
                      std::string_view password)
{
    std::string text;
    text.append(user).append(":").append(realm).append(":").append(password);
    std::string hash = DigestHex(algorithm, text);
    OPENSSL_cleanse(text.data(), text.size());
    return hash;
}

DigestAuth::DigestAuth(std::string realm, int nonceSeconds, std::size_t maxNonces)
    : m_realm(std::move(realm)), m_nonceSeconds(nonceSeconds), m_maxNonces(maxNonces)
{
}

std::string DigestAuth::Challenge(DigestAlgorithm algorithm, bool stale)
{
    const std::string nonce = RandomHex(24);
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    {
        std::lock_guard lock(m_mutex);
        if (m_nonces.size() >= m_maxNonces) {
            Prune(now);
        }
        if (m_nonces.size() >= m_maxNonces) {
            // Still full of live nonces: the oldest give way (their clients get "stale").
            auto oldest = std::min_element(m_nonces.begin(), m_nonces.end(), [](auto& a, auto& b) {
                return a.second.issued < b.second.issued;
            });
            m_nonces.erase(oldest);
        }
        m_nonces[nonce] = Nonce{now, 0, 0};
    }
    std::string value = "Digest realm=\"" + m_realm + "\", qop=\"auth\", algorithm=" +
                        (algorithm == DigestAlgorithm::Sha256 ? "SHA-256" : "MD5") + ", nonce=\"" +
                        nonce + "\", opaque=\"" + DigestHex(DigestAlgorithm::Md5, m_realm) + "\"";
    if (stale) {
        value += ", stale=true";
    }
    return value;
}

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
    if (algorithm == params->end() || algorithm->second == "MD5") {
        answer.algorithm = DigestAlgorithm::Md5;
    } else if (algorithm->second == "SHA-256") {
        answer.algorithm = DigestAlgorithm::Sha256;
    } else {
        return std::nullopt;
    }
    answer.params = std::move(*params);
    return answer;
}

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
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_nonces.find(*nonce);
        if (it == m_nonces.end() || now - it->second.issued > m_nonceSeconds) {
            return Verdict::Stale;
        }
    }
    const DigestAlgorithm algorithm = answer.algorithm;
    const std::string ha2 = DigestHex(algorithm, std::string(method) + ":" + std::string(target));
    const std::string expected = DigestHex(algorithm, std::string(ha1) + ":" + *nonce + ":" + *nc +
                                                          ":" + *cnonce + ":" + *qop + ":" + ha2);
    std::string given = *response;
    std::transform(given.begin(), given.end(), given.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (expected.empty() || !SameSecret(expected, given)) {
        return Verdict::WrongAnswer;
    }
    // Only a correct answer uses up its count, so forged requests cannot burn the
    // counts of a legitimate client.
    return Remember(*nonce, count, now) ? Verdict::Ok : Verdict::Replayed;
}

bool DigestAuth::Remember(const std::string& nonce, std::uint64_t count, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_nonces.find(nonce);
    if (it == m_nonces.end() || now - it->second.issued > m_nonceSeconds || count == 0) {
        return false;
    }
    Nonce& n = it->second;
    if (count > n.highest) {
        const std::uint64_t shift = count - n.highest;
        n.window = shift >= 64 ? 0 : n.window << shift;
        n.window |= 1;
        n.highest = count;
        return true;
    }
    // Counts may arrive slightly out of order from a client with several connections.
    const std::uint64_t age = n.highest - count;
    if (age >= 64 || (n.window >> age) & 1) {
        return false;
    }
    n.window |= std::uint64_t(1) << age;
    return true;
}

void DigestAuth::Prune(std::int64_t now)
{
    for (auto it = m_nonces.begin(); it != m_nonces.end();) {
        if (now - it->second.issued > m_nonceSeconds) {
            it = m_nonces.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace qs
