#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace qs {

// `s` in ASCII lower case: header names, schemes, media types and hex digests compare so.
inline std::string Lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// `bytes` as hex digits, two a byte: lower case for tokens and digests, upper case for
// percent-escapes.
inline std::string Hex(std::string_view bytes, bool upper = false)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// `s` without the spaces and tabs at either end, as header values are read.
inline std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

} // namespace qs
