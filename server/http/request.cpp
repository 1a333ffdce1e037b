/*
 * Answers lookups on a parsed request by scanning its pairs in order, so the first match wins.
 * Header names compare without case, query and cookie names exactly. Cookie and HostName build on
 * Header. An absent value comes back as an empty string, so HasHeader is the way to tell an absent
 * header from an empty one.
 */
#include "http/request.h"

#include "http/text.h"

#include <algorithm>
#include <cctype>

namespace qs {

namespace {

bool SameText(std::string_view a, std::string_view b)
{
    // Lengths are compared first because std::equal reads as many characters of `b` as `a` has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

} // namespace

std::string Request::Header(std::string_view name) const
{
    for (const auto& [n, v] : headers) {
        if (SameText(n, name)) {
            return v;
        }
    }
    return {};
}

bool Request::HasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [name](const auto& h) { return SameText(h.first, name); });
}

std::string Request::Query(std::string_view name) const
{
    for (const auto& [n, v] : query) {
        if (n == name) {
            return v;
        }
    }
    return {};
}

std::string Request::Cookie(std::string_view name) const
{
    std::string_view all;
    // Must outlive the loop: `all` and `pair` are views into this string.
    const std::string header = Header("cookie");
    all = header;
    while (!all.empty()) {
        const std::size_t end = all.find(';');
        const std::string_view pair = Trim(all.substr(0, end));
        all = end == std::string_view::npos ? std::string_view{} : all.substr(end + 1);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && Trim(pair.substr(0, eq)) == name) {
            return std::string(Trim(pair.substr(eq + 1)));
        }
    }
    return {};
}

std::string Request::HostName() const
{
    std::string host = Header("host");
    // A bracketed IPv6 address has colons of its own, so the cut comes after the bracket:
    // "[::1]:8443" gives "[::1]", while "Example.com:80" gives "example.com".
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        host = host.substr(0, close == std::string::npos ? host.size() : close + 1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string::npos) {
        host.resize(colon);
    }
    return Lower(host);
}

} // namespace qs
