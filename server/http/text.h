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
