#pragma once

#include <string>
#include <string_view>

namespace qs {

// A secret of `bytes` random bytes in lower-case hex, for codes, session tokens, CSRF
// tokens and reset links. Empty when the system's random source fails.
std::string RandomToken(std::size_t bytes = 32);
// What is stored of a secret: its SHA-256, so a copy of the database opens no session.
std::string TokenHash(std::string_view token);
// Constant-time comparison of two secrets.
bool SameToken(std::string_view a, std::string_view b);

} // namespace qs
