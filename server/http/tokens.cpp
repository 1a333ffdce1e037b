#include "http/tokens.h"

#include "http/text.h"
#include "storage/file_store.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <vector>

namespace qs {

std::string RandomToken(std::size_t bytes)
{
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1) {
        return {};
    }
    return Hex(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

std::string TokenHash(std::string_view token)
{
    return Sha256Hex(token);
}

bool SameToken(std::string_view a, std::string_view b)
{
    // Two empty strings do not match, so the empty result of a failed RandomToken opens nothing.
    // CRYPTO_memcmp needs equal lengths, hence the size test before it.
    return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace qs
