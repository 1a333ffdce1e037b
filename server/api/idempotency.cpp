/*
 * Reads the idempotency key from a request's head, puts it on the answer, and settles what a
 * repeated key gets: the kept answer or a 422. ReadIdempotencyKey leaves a key usable, absent or
 * refused, and EchoKey acts on a usable one only. BodyFingerprint wraps one OpenSSL digest context
 * that takes the body in order through Add and gives its result once.
 */
#include "api/idempotency.h"

#include "api/xml_text.h"
#include "http/text.h"

#include <algorithm>
#include <memory>
#include <openssl/evp.h>

namespace qs {

namespace {

constexpr char kHeader[] = "Idempotency-Key";

// Hands the body on and adds the key to the answer.
class KeyEchoSink : public BodySink
{
public:
    KeyEchoSink(std::unique_ptr<BodySink> inner, std::string key)
        : m_inner(std::move(inner)), m_key(std::move(key))
    {
    }
    void Write(std::string_view bytes) override { m_inner->Write(bytes); }
    Response Finish(Request& request) override
    {
        // The inner sink makes the answer only here, after the last Write, so the header cannot be
        // added sooner.
        Response r = m_inner->Finish(request);
        r.With(kHeader, m_key);
        return r;
    }

private:
    std::unique_ptr<BodySink> m_inner;
    std::string m_key;
};

} // namespace

bool IsIdempotencyKey(std::string_view key)
{
    return !key.empty() && key.size() <= 64 && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

IdempotencyKey ReadIdempotencyKey(const Request& head)
{
    IdempotencyKey result;
    int count = 0;
    for (const auto& [name, value] : head.headers) {
        // An exact comparison: it counts on header names being in lower case already.
        if (name == "idempotency-key") {
            ++count;
            result.key = std::string(Trim(value));
        }
    }
    result.present = count > 0;
    // Several headers are refused even when their values agree. A single blank one is trimmed to
    // nothing and fails the check below.
    if (count > 1) {
        result.refusal = Response::Xml(
            400, ErrorsXml({"A request may carry one Idempotency-Key header, not several"}));
    } else if (count == 1 && !IsIdempotencyKey(result.key)) {
        result.refusal =
            Response::Xml(400, ErrorsXml({"The Idempotency-Key header must be 1 to 64 letters, "
                                          "digits, '-' or '_'"}));
    }
    // Callers that test only for an empty key must not pick up a refused one.
    if (result.refusal) {
        result.key.clear();
    }
    return result;
}

Admission EchoKey(Admission admission, const IdempotencyKey& key)
{
    if (!key.Usable()) {
        return admission;
    }
    if (admission.answer) {
        admission.answer->With(kHeader, key.key);
    } else if (admission.sink) {
        admission.sink = std::make_unique<KeyEchoSink>(std::move(admission.sink), key.key);
    }
    return admission;
}

Response AnswerAgain(const KeyedAnswer& kept, std::string_view target,
                     const std::string& fingerprint)
{
    // The path is compared first: Upload passes an empty fingerprint when it knows the paths
    // differ, and relies on leaving here.
    if (kept.target != target) {
        return Response::Xml(422, ErrorsXml({"This Idempotency-Key was used for another request (" +
                                             kept.target + "); send this one with a new key"}));
    }
    if (kept.fingerprint != fingerprint) {
        return Response::Xml(422, ErrorsXml({"This Idempotency-Key was used for a request with "
                                             "another body; send this one with a new key"}));
    }
    Response r = Response::Xml(kept.status, kept.body);
    r.With("Idempotent-Replayed", "true");
    return r;
}

BodyFingerprint::BodyFingerprint() : m_hash(EVP_MD_CTX_new())
{
    // A failed allocation or start is remembered in m_ok, which keeps Add and Finish from using
    // the context.
    m_ok = m_hash && EVP_DigestInit_ex(m_hash, EVP_sha256(), nullptr) == 1;
}

BodyFingerprint::~BodyFingerprint()
{
    EVP_MD_CTX_free(m_hash);
}

void BodyFingerprint::Add(std::string_view bytes)
{
    m_ok = m_ok && EVP_DigestUpdate(m_hash, bytes.data(), bytes.size()) == 1;
}

std::string BodyFingerprint::Finish()
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!m_ok || EVP_DigestFinal_ex(m_hash, md, &size) != 1) {
        m_ok = false;
        return {};
    }
    // The context is spent, so a second Finish gives an empty string.
    m_ok = false;
    return Hex(std::string_view(reinterpret_cast<const char*>(md), size));
}

} // namespace qs
