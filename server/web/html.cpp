/*
 * Builds the site's HTML as plain strings: escaping, the hidden CSRF field, the time format and
 * the frame around each page. Page puts the finished body between a fixed head with inline style
 * and a navigation bar that depends on whether the visitor is signed in. Nothing here keeps state.
 * Callers escape variable text while composing a body, since Page inserts it unchanged.
 */
#include "web/html.h"

#include <ctime>

namespace qs::html {

// Works in one pass over the input, so the ampersands it writes are not escaped again: 5 > 3
// becomes 5 &gt; 3. Escaping a text twice would show the entities to the reader.
std::string Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string CsrfField(std::string_view csrf)
{
    return "<input type=\"hidden\" name=\"csrf\" value=\"" + Escape(csrf) + "\">";
}

std::string Time(long long seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm = {};
    // UTC whatever the server's time zone; 0 gives 1970-01-01 00:00 UTC.
    gmtime_r(&t, &tm);
    // A four-digit year gives 20 characters and the terminating null, well within 32.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
    return text;
}

// `title` is plain text and escaped here, unlike `body`. `csrf` is used only for the sign-out
// button, so it does not matter when `signedIn` is false.
std::string Page(std::string_view title, std::string_view body, bool signedIn,
                 std::string_view csrf)
{
    std::string nav = "<a href=\"/projects\">Projects</a> <a href=\"/support\">Support</a> "
                      "<a href=\"/forum\">Forum</a>";
    if (signedIn) {
        nav += " <a href=\"/account\">Account</a>";
        nav += " <form class=\"inline\" method=\"post\" action=\"/sessions/end\">" +
               CsrfField(csrf) + "<button type=\"submit\">Sign out</button></form>";
    } else {
        nav += " <a href=\"/sessions/new\">Sign in</a>";
    }
    std::string page = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)";
    page += Escape(title);
    page += R"( - Quorvel</title>
<style>
body{font-family:"DejaVu Sans",Arial,sans-serif;margin:0;background:#f4f5f7;color:#222}
header{background:#2b4c7e;color:#fff;padding:10px 24px;display:flex;gap:24px;align-items:center}
header a,header button{color:#fff;text-decoration:none;background:none;border:0;font:inherit;cursor:pointer}
header .brand{font-weight:bold;font-size:1.3em}
main{padding:16px 24px;max-width:1100px}
.inline{display:inline}
.project{background:#fff;border-radius:6px;padding:12px 16px;margin-bottom:16px;box-shadow:0 1px 3px #0002}
.items{display:flex;flex-wrap:wrap;gap:16px}
.item{width:260px}
.item img{max-width:260px;max-height:180px;border:1px solid #ccc;display:block}
.meta{color:#555;font-size:.85em}
.full img{max-width:100%;border:1px solid #ccc}
form.box{background:#fff;padding:16px;border-radius:6px;max-width:360px}
form.box label{display:block;margin-top:8px}
form.box input{width:100%;box-sizing:border-box;padding:4px}
.error{color:#a00}
</style></head><body>
<header><span class="brand">Quorvel</span>)";
    page += nav;
    page += "</header>\n<main>\n";
    page += body;
    page += "\n</main></body></html>\n";
    return page;
}

} // namespace qs::html
