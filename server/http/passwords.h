#pragma once

#include <string>
#include <string_view>

namespace qs {

// Cost of the slow password hash. The defaults follow the usual Argon2id recommendation
// (19 MiB, two passes); tests may lower them.
struct PasswordCost
{
    unsigned passes = 2;
    unsigned memoryKiB = 19 * 1024;
    unsigned lanes = 1;
};

// Argon2id of `password` with a fresh random salt, in the library's encoded form
// ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"). Empty on failure.
std::string HashPassword(std::string_view password, const PasswordCost& cost = {});
// Whether `password` matches an encoded hash made by HashPassword (any cost).
bool VerifyPassword(const std::string& encoded, std::string_view password);
// Spends the time of a VerifyPassword on a hash that no password matches, so that an
// unknown login is refused as slowly as a wrong password and its time tells nothing.
void VerifyNoPassword(std::string_view password);

} // namespace qs
