#pragma once

#include "http/exchange.h"
#include "http/request.h"
#include "http/response.h"
#include "storage/records.h"

#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace qs {

// The Idempotency-Key header of an item or upload request, read from its head. A client
// that lost the answer to a request sends it again with the same key and gets the first
// answer back, with nothing stored twice.
struct IdempotencyKey
{
    bool present = false;
    std::string key;                 // when present and well formed
    std::optional<Response> refusal; // 400 for a malformed key, or more than one

    bool Usable() const { return present && !refusal; }
};

// Keys are 1 to 64 letters, digits, '-' and '_': room for a random 128-bit value in hex,
// base64url or a UUID, and nothing that would need escaping in a header or a log line.
bool IsIdempotencyKey(std::string_view key);
IdempotencyKey ReadIdempotencyKey(const Request& head);

// Every answer to a request with a usable key carries the key back, so that the client
// can tell that this service honours it.
Admission EchoKey(Admission admission, const IdempotencyKey& key);

// The answer to a request whose key keeps `kept` already: that answer again (marked
// "Idempotent-Replayed: true") when it is the same request (path and body), else 422.
Response AnswerAgain(const KeyedAnswer& kept, std::string_view target,
                     const std::string& fingerprint);

// The SHA-256 of a body as it streams in.
class BodyFingerprint
{
public:
    BodyFingerprint();
    ~BodyFingerprint();
    BodyFingerprint(const BodyFingerprint&) = delete;
    BodyFingerprint& operator=(const BodyFingerprint&) = delete;

    void Add(std::string_view bytes);
    // In hex; empty when the hash failed. Ends the hash.
    std::string Finish();

private:
    evp_md_ctx_st* m_hash = nullptr;
    bool m_ok = false;
};

} // namespace qs
