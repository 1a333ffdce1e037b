#pragma once

#include <string>
#include <vector>

namespace qs {

// The rules a new account meets. Logins are what Digest authentication hashes, exactly as
// typed, so they are kept to one spelling: lower-case letters, digits, "-" and "_",
// starting with a letter. A login taken in any letter case could only be matched later by
// keeping a hash for every spelling, or the password itself, so mixed case is refused with
// a text that says what is allowed.
inline constexpr std::size_t kMinLogin = 3;
inline constexpr std::size_t kMaxLogin = 32;
inline constexpr std::size_t kMinPassword = 6; // what the sign-up dialog tells the user
inline constexpr std::size_t kMaxPassword = 256;
inline constexpr std::size_t kMaxEmail = 254;

// Whether `login` keeps the rule above.
bool IsValidLogin(const std::string& login);
// The reasons why a sign-up is refused, one text each; empty when it may go ahead (the
// login may still turn out to be taken).
std::vector<std::string> SignUpErrors(const std::string& login, const std::string& email,
                                      const std::string& password, const std::string& confirmation);
// The password rules alone (for a reset).
std::vector<std::string> PasswordErrors(const std::string& password,
                                        const std::string& confirmation);

} // namespace qs
