/*
 * Converts between form or query text and plain strings. ParseForm splits the body into pairs and
 * decodes each side with UrlDecode, and FormField looks a name up in the result.
 */
#include "http/form.h"

#include "http/text.h"

#include <cctype>

namespace qs {

namespace {
// Gives -1 for anything that is not a hex digit, which UrlDecode takes as a broken escape.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
} // namespace

std::string UrlDecode(std::string_view text, bool plusIsBlank)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text. "%41" becomes "A", while "%4" and "%zz" are copied
        // through. The output is not decoded again: "%2541" gives "%41".
        if (c == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (c == '+' && plusIsBlank) ? ' ' : c;
    }
    return out;
}

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes.
std::string UrlEncode(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%' + Hex(std::string_view(&c, 1), true);
        }
    }
    return out;
}

// Splits before decoding, so an escaped "&" or "=" stays part of its field. "a=1&&b&c=2=3" gives a
// with "1", b with "" and c with "2=3".
std::vector<std::pair<std::string, std::string>> ParseForm(std::string_view body)
{
    std::vector<std::pair<std::string, std::string>> fields;
    while (!body.empty()) {
        const std::size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        const std::size_t eq = pair.find('=');
        fields.emplace_back(UrlDecode(pair.substr(0, eq), true),
                            eq == std::string_view::npos ? std::string()
                                                         : UrlDecode(pair.substr(eq + 1), true));
    }
    return fields;
}

// The first of several equal names wins, and a missing field looks the same as an empty one.
std::string FormField(const std::vector<std::pair<std::string, std::string>>& form,
                      std::string_view name)
{
    for (const auto& [n, v] : form) {
        if (n == name) {
            return v;
        }
    }
    return {};
}

} // namespace qs
