#pragma once

#include <cstdint>
#include <string>

namespace qs {

class Storage;

// Stores a new account (its password as Argon2id and as the Digest per-realm hashes)
// with its personal project. The account's id; 0 when the login is taken.
std::int64_t CreateAccountWithProject(Storage& storage, const std::string& realm,
                                      const std::string& login, const std::string& email,
                                      const std::string& password);
// New password hashes for an account; false when they cannot be stored.
bool ChangePassword(Storage& storage, const std::string& realm, std::int64_t accountId,
                    const std::string& login, const std::string& password);

inline constexpr char kPersonalProjectName[] = "Personal";

} // namespace qs
