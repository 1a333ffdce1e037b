#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs {

// Decodes %XX escapes (and "+" as a blank when `plusIsBlank`); a broken escape stays as is.
std::string UrlDecode(std::string_view text, bool plusIsBlank);
// Encodes everything but unreserved characters, for a query argument.
std::string UrlEncode(std::string_view text);
// The fields of an application/x-www-form-urlencoded body.
std::vector<std::pair<std::string, std::string>> ParseForm(std::string_view body);
std::string FormField(const std::vector<std::pair<std::string, std::string>>& form,
                      std::string_view name);

} // namespace qs
