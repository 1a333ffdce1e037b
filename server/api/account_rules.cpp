#include "api/account_rules.h"

#include <algorithm>

namespace qs {

namespace {

bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A deliberately plain check: one "@", something before it, a dotted domain after it, no
// blanks or control characters. The address is shown to the operator, never mailed here.
bool PlausibleEmail(const std::string& email)
{
    if (email.size() > kMaxEmail || email.empty()) {
        return false;
    }
    // The cast turns bytes from 128 up into large positive numbers, so UTF-8 letters pass; as a
    // signed char they would be negative and count as control characters.
    if (std::any_of(email.begin(), email.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u <= 32 || u == 127 || c == '<' || c == '>' || c == '"' || c == ',';
        })) {
        return false;
    }
    const std::size_t at = email.find('@');
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) {
        return false;
    }
    const std::string domain = email.substr(at + 1);
    const std::size_t dot = domain.find('.');
    // The first test also proves that the domain is not empty, which back() needs. "b.c" passes;
    // "localhost", ".c", "b." and "b..c" do not.
    return dot != std::string::npos && dot != 0 && domain.back() != '.' &&
           domain.find("..") == std::string::npos;
}

} // namespace

bool IsValidLogin(const std::string& login)
{
    return login.size() >= kMinLogin && login.size() <= kMaxLogin && IsLower(login.front()) &&
           std::all_of(login.begin(), login.end(),
                       [](char c) { return IsLower(c) || IsDigit(c) || c == '-' || c == '_'; });
}

std::vector<std::string> PasswordErrors(const std::string& password,
                                        const std::string& confirmation)
{
    std::vector<std::string> errors;
    if (password.size() < kMinPassword) {
        errors.push_back("Password is too short (minimum is " + std::to_string(kMinPassword) +
                         " characters)");
    } else if (password.size() > kMaxPassword) {
        errors.push_back("Password is too long (maximum is " + std::to_string(kMaxPassword) +
                         " characters)");
    }
    // Tested apart from the length, so a short password with a wrong confirmation yields two
    // errors.
    if (password != confirmation) {
        errors.push_back("Password confirmation does not match the password");
    }
    return errors;
}

std::vector<std::string> SignUpErrors(const std::string& login, const std::string& email,
                                      const std::string& password, const std::string& confirmation)
{
    std::vector<std::string> errors;
    if (!IsValidLogin(login)) {
        // One text for every fault of a login, so that whatever was typed the user reads the
        // whole rule, and the spelling that would pass when only the letter case is wrong.
        std::string error = "Login must be " + std::to_string(kMinLogin) + " to " +
                            std::to_string(kMaxLogin) +
                            " characters: lower-case letters, digits, '-' and '_', starting "
                            "with a letter";
        std::string lower = login;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        if (lower != login && IsValidLogin(lower)) {
            error += " (\"" + lower + "\" would do)";
        }
        errors.push_back(error);
    }
    if (!PlausibleEmail(email)) {
        errors.push_back("Email is not a valid address");
    }
    const std::vector<std::string> passwordErrors = PasswordErrors(password, confirmation);
    errors.insert(errors.end(), passwordErrors.begin(), passwordErrors.end());
    return errors;
}

} // namespace qs
