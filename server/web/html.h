#pragma once

#include <string>
#include <string_view>

namespace qs::html {

// Text made safe for HTML element content and quoted attribute values.
std::string Escape(std::string_view text);
// A whole page around `body` (already HTML) with the site's header and style.
std::string Page(std::string_view title, std::string_view body, bool signedIn,
                 std::string_view csrf);
// A hidden form field carrying the CSRF token.
std::string CsrfField(std::string_view csrf);
// "2026-12-18 18:35 UTC"
std::string Time(long long seconds);

} // namespace qs::html
