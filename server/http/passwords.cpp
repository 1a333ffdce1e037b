/*
 * Hashes passwords with Argon2id and checks them against the encoded string, which carries its
 * cost and salt along, so hashes made at another cost still verify.
 */
#include "http/passwords.h"

#include <argon2.h>
#include <openssl/rand.h>
#include <vector>

namespace qs {

namespace {
// Also the length of the random secret in VerifyNoPassword.
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
} // namespace

std::string HashPassword(std::string_view password, const PasswordCost& cost)
{
    unsigned char salt[kSaltBytes];
    if (RAND_bytes(salt, sizeof salt) != 1) {
        return {};
    }
    const std::size_t length = argon2_encodedlen(cost.passes, cost.memoryKiB, cost.lanes,
                                                 kSaltBytes, kHashBytes, Argon2_id);
    std::vector<char> encoded(length + 1);
    if (argon2id_hash_encoded(cost.passes, cost.memoryKiB, cost.lanes, password.data(),
                              password.size(), salt, sizeof salt, kHashBytes, encoded.data(),
                              encoded.size()) != ARGON2_OK) {
        return {};
    }
    // Built from the C string, so it ends at the terminating zero whatever the buffer's size.
    return std::string(encoded.data());
}

bool VerifyPassword(const std::string& encoded, std::string_view password)
{
    // Also turns away the empty string that HashPassword gives on failure, before any hashing is
    // done.
    if (encoded.rfind("$argon2id$", 0) != 0) {
        return false;
    }
    return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

// The static is initialised once even when several threads arrive together.
void VerifyNoPassword(std::string_view password)
{
    // Made once, of random bytes no one knows, at the cost new hashes are made at.
    static const std::string dummy = [] {
        unsigned char secret[kSaltBytes];
        RAND_bytes(secret, sizeof secret);
        return HashPassword(std::string_view(reinterpret_cast<char*>(secret), sizeof secret));
    }();
    (void)VerifyPassword(dummy, password);
}

} // namespace qs
