/*
 * Answers the browser side of the service: sign-in, projects, items, files and password resets.
 * Handle builds a Visit from the two cookies, picks a handler by method and path, and the handler
 * returns through Finish, which adds the CSRF cookie and the security headers. Form posts pass one
 * CSRF check before any handler runs. Handlers for signed-in visitors rely on v.session and
 * v.account being set together. Session, sign-in and reset tokens reach the storage only as
 * hashes; the plain value goes to the browser, the mail or the log.
 */
#include "web/web_site.h"

#include "api/account_rules.h"
#include "api/new_account.h"
#include "http/authenticator.h"
#include "http/form.h"
#include "http/tokens.h"
#include "storage/storage.h"
#include "web/html.h"

#include <algorithm>
#include <ctime>
#include <map>

namespace qs {

namespace {

// Holds the session token itself; the storage knows it only by its TokenHash.
const char kSessionCookie[] = "qv_session";
// Set for visitors who are not signed in too, since the sign-in and reset forms need the check as
// well.
const char kCsrfCookie[] = "qv_csrf";

std::int64_t Now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The form of the tokens made here with RandomToken(32): 32 bytes in lower-case hex are 64
// characters. This tests the shape only; whether a token is valid is for the storage or the CSRF
// comparison to say.
bool LooksLikeToken(const std::string& t)
{
    return t.size() == 64 && std::all_of(t.begin(), t.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The number that makes up the whole rest of `path` after `prefix`, or 0 when the path has another
// form. "/items/42" gives 42; "/items/", "/items/4x" and "/items/42/delete" give 0. Callers use 0
// as "no match", so an id of 0 cannot be addressed.
std::int64_t IdAfter(const std::string& path, const std::string& prefix)
{
    if (path.rfind(prefix, 0) != 0) {
        return 0;
    }
    const std::string rest = path.substr(prefix.size());
    // Eighteen digits are at most 999999999999999999, which fits in 64 bits, so stoll cannot throw
    // on a long address.
    if (rest.empty() || rest.size() > 18 ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    return std::stoll(rest);
}

// "/items/<digits>": the one page a remote sign-in may land on besides the projects.
bool IsItemPath(const std::string& path)
{
    return IdAfter(path, "/items/") != 0;
}

// A file name that is safe inside a quoted header parameter.
std::string HeaderFileName(const std::string& name)
{
    // Replaces each byte outside the short list with an underscore, so quotes and line breaks
    // cannot end the parameter or the header: "my shot (1).png" becomes "my_shot__1_.png". A
    // letter of several UTF-8 bytes can turn into several underscores.
    std::string out;
    for (char c : name) {
        // isalnum is undefined for negative values, which a plain char may have for bytes above
        // 127.
        const auto u = static_cast<unsigned char>(c);
        out += (std::isalnum(u) || c == '.' || c == '-' || c == '_') ? c : '_';
    }
    return out.empty() ? "file" : out;
}

} // namespace

// Decides from the request's head alone whether plain HTTP is turned away. Nothing returned means
// the request goes on: the site does not insist on TLS, the connection has it already, or the path
// is not one of the site's pages.
std::optional<Response> WebSite::OverPlainHttp(const Request& head) const
{
    const std::string& p = head.path;
    const bool ours = p == "/" || p == "/projects" || p == "/support" || p == "/forum" ||
                      p == "/account" || p.rfind("/sessions", 0) == 0 ||
                      p.rfind("/items/", 0) == 0 || p.rfind("/files/", 0) == 0 ||
                      p.rfind("/account/", 0) == 0 || p.rfind("/forum/", 0) == 0;
    if (!m_config.tlsOnly || head.tls || !ours) {
        return std::nullopt;
    }
    // A page request can simply be repeated over https. A posted form has already crossed the
    // network unencrypted, so it is refused instead of being quietly sent on.
    Response r = head.method == "GET" || head.method == "HEAD"
                     ? Response::Redirect(301, m_config.siteUrl + head.target)
                     : Response::Text(403, "This site is served over https only\n");
    r.With("X-Content-Type-Options", "nosniff");
    return r;
}

WebSite::WebSite(Storage& storage, Authenticator& auth, WebConfig config)
    : m_storage(storage), m_auth(auth), m_config(std::move(config))
{
}

// Returns nothing for a path that is not the site's, leaving the answer to the caller. The order
// matters: the visit is complete before any handler runs, posts are dealt with before pages, and
// the fixed pages come after the tests for a session.
std::optional<Response> WebSite::Handle(const Request& request)
{
    Visit v{request, std::nullopt, {}, {}, false, std::nullopt};
    const std::string token = request.Cookie(kSessionCookie);
    // A missing or malformed cookie costs neither a hash nor a database lookup.
    if (LooksLikeToken(token)) {
        v.sessionHash = TokenHash(token);
        v.session = m_storage.FindSession(v.sessionHash, Now());
        if (v.session) {
            v.account = m_storage.AccountById(v.session->accountId);
            // A session whose account is gone counts as signed out. This keeps the rule the
            // handlers depend on: when v.session is set, v.account is too. The hash stays, so
            // signing in or out still drops the old session.
            if (!v.account) {
                v.session.reset();
            }
        }
    }
    v.csrf = request.Cookie(kCsrfCookie);
    // A usable cookie is kept, so forms open in several tabs stay valid; otherwise a new token is
    // made and Finish sends it.
    if (!LooksLikeToken(v.csrf)) {
        v.csrf = RandomToken(32);
        v.newCsrf = true;
    }

    const std::string& path = request.path;
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    // "/items/N/delete" and "/files/N/delete"; "/files/N/thumb".
    const auto idBefore = [&path](const std::string& prefix, const std::string& suffix) {
        // The size test comes first so that the subtraction below cannot wrap around. For
        // "/files/12/thumb" the suffix is cut off and "/files/12" is left, which gives 12.
        if (path.size() <= suffix.size() ||
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
            return std::int64_t{0};
        }
        return IdAfter(path.substr(0, path.size() - suffix.size()), prefix);
    };
    // Both are 0 for any method but POST, so a link or a prefetch cannot reach the deletions.
    const std::int64_t deleteItem = post ? idBefore("/items/", "/delete") : 0;
    const std::int64_t deleteFile = post ? idBefore("/files/", "/delete") : 0;
    // Lists the paths that accept a form. A new form action has to be added here too: this branch
    // is what puts it behind the CSRF check.
    if (post && (path == "/sessions" || path == "/sessions/end" || path == "/account/forgot" ||
                 path == "/account/reset" || path == "/account/password" ||
                 path == "/account/sessions/end" || path == "/account/delete" || deleteItem ||
                 deleteFile)) {
        const auto form = ParseForm(request.body);
        // Double-submit check: the field must repeat the cookie the site set, which a
        // page of another site can neither read nor set.
        if (v.newCsrf || !SameToken(FormField(form, "csrf"), v.csrf)) {
            return Finish(v, Response::Html(403, html::Page("Expired form",
                                                            "<p>This form has expired. Please "
                                                            "<a href=\"/sessions/new\">start "
                                                            "again</a>.</p>",
                                                            false, v.csrf)));
        }
        if (path == "/sessions") {
            return FormSignIn(v);
        }
        if (path == "/sessions/end") {
            return SignOut(v);
        }
        if (path == "/account/forgot") {
            return Forgot(v);
        }
        if (path == "/account/reset") {
            return Reset(v);
        }
        // The rest is the signed-in account's own.
        if (!v.session) {
            return Finish(v, Response::Redirect(303, "/sessions/new"));
        }
        if (path == "/account/password") {
            return ChangeOwnPassword(v);
        }
        if (path == "/account/sessions/end") {
            return SignOutEverywhere(v);
        }
        if (path == "/account/delete") {
            return DeleteAccount(v);
        }
        // The path list let only the two deletions get this far, and exactly one of their ids is
        // not 0.
        return deleteItem ? DeleteItem(v, deleteItem) : DeleteFile(v, deleteFile);
    }
    // Posts to form actions have returned by now. What is left with another method is refused on
    // the site's own paths and passed back to the caller elsewhere.
    if (!get) {
        if (path == "/" || path == "/projects" || path.rfind("/items/", 0) == 0 ||
            path.rfind("/files/", 0) == 0 || path.rfind("/sessions", 0) == 0 ||
            path == "/account" || path.rfind("/account/", 0) == 0) {
            return Finish(v, Response::Text(405, "Method not allowed\n"));
        }
        return std::nullopt;
    }
    if (path == "/") {
        return Home(v);
    }
    if (path == "/sessions/new") {
        // The program opens this page with a one-time code to sign the browser in; without the
        // code it is the ordinary form.
        const std::string code = request.Query("remote_login_code");
        return code.empty() ? SignInPage(v, 200, {})
                            : RemoteSignIn(v, code, request.Query("return_to"));
    }
    if (path == "/projects") {
        return Projects(v);
    }
    // Matches only when nothing follows the digits, so "/items/5/delete" is not taken for an item
    // page and falls through to the 405 below.
    if (const std::int64_t id = IdAfter(path, "/items/")) {
        return ItemPage(v, id);
    }
    if (const std::int64_t id = IdAfter(path, "/files/")) {
        return File(v, id, false);
    }
    if (const std::int64_t id = idBefore("/files/", "/thumb")) {
        return File(v, id, true);
    }
    // These addresses exist only as form actions; opened as a page they name POST as the method to
    // use.
    if (idBefore("/items/", "/delete") || idBefore("/files/", "/delete") ||
        path == "/account/password" || path == "/account/sessions/end" ||
        path == "/account/delete") {
        return Finish(v, Response::Text(405, "Method not allowed\n").With("Allow", "POST"));
    }
    if (path == "/account") {
        if (!v.session) {
            return Finish(v, Response::Redirect(303, "/sessions/new"));
        }
        // The notice is chosen from fixed text by comparing the parameter; nothing from the
        // address is put into the page.
        return AccountPage(v, 200,
                           request.Query("changed") == "1"
                               ? "<p class=\"notice\">Your password has been changed.</p>"
                               : std::string());
    }
    if (path == "/account/forgot") {
        return Forgot(v);
    }
    if (path == "/account/reset") {
        return Reset(v);
    }
    if (path == "/support") {
        return Simple(v, "Support",
                      "<h1>Support</h1><p>Press PrintScreen to capture the screen, mark it up "
                      "in the editor and send it to one of your projects. Items you send appear "
                      "under <a href=\"/projects\">Projects</a>.</p><p>Problems signing in? Ask "
                      "for a <a href=\"/account/forgot\">new password</a>, or ask the operator "
                      "of this service.</p>");
    }
    if (path == "/forum" || path.rfind("/forum/", 0) == 0) {
        return Simple(v, "Forum",
                      "<h1>Forum</h1><p>This service has no forum of its own. Questions and "
                      "answers go to the team that runs it.</p>");
    }
    return std::nullopt;
}

// The last step of every answer made by Handle and its handlers. An answer returned without it
// would lack the headers below and, on a first visit, the CSRF cookie that the forms in the page
// depend on.
Response WebSite::Finish(Visit& v, Response r)
{
    const std::string secure = v.request.tls ? "; Secure" : "";
    if (v.newCsrf) {
        // Scripts have no need to read this cookie, as the server writes the token into each form
        // itself. Strict keeps it off requests that come from other sites. It has no lifetime, so
        // it ends with the browser session.
        r.With("Set-Cookie", std::string(kCsrfCookie) + "=" + v.csrf +
                                 "; Path=/; HttpOnly; SameSite=Strict" + secure);
    }
    r.With("X-Content-Type-Options", "nosniff");
    r.With("X-Frame-Options", "DENY");
    // The remote-login code is in the address: it must not travel on in a Referer.
    r.With("Referrer-Policy", "no-referrer");
    // Pages use no script and no outside content, so everything is forbidden except their own
    // images, inline style and forms. Script or markup that slipped into a page would find little
    // it may load. File sets a policy of its own for what it serves.
    if (r.contentType.rfind("text/html", 0) == 0) {
        r.With("Content-Security-Policy", "default-src 'none'; img-src 'self'; style-src "
                                          "'unsafe-inline'; form-action 'self'; "
                                          "frame-ancestors 'none'; base-uri 'none'");
    }
    // Nothing of the site stays in a cache: after sign-out, a shared computer's next user
    // must not find pages or screenshots there.
    r.With("Cache-Control", "private, no-store");
    return r;
}

Response WebSite::Simple(Visit& v, const std::string& title, const std::string& body)
{
    return Finish(v, Response::Html(200, html::Page(title, body, v.session.has_value(), v.csrf)));
}

Response WebSite::Home(Visit& v)
{
    if (v.session) {
        return Finish(v, Response::Redirect(303, "/projects"));
    }
    return SignInPage(v, 200, {});
}

// Also the answer to a failed sign-in, with the matching status. `notice` is plain text and
// escaped here, unlike the ready HTML that AccountPage takes.
Response WebSite::SignInPage(Visit& v, int status, const std::string& notice)
{
    std::string body = "<h1>Sign in</h1>";
    if (!notice.empty()) {
        body += "<p class=\"error\">" + html::Escape(notice) + "</p>";
    }
    body += "<form class=\"box\" method=\"post\" action=\"/sessions\">" + html::CsrfField(v.csrf) +
            "<label>Login <input name=\"login\" autocomplete=\"username\" required></label>"
            "<label>Password <input name=\"password\" type=\"password\" "
            "autocomplete=\"current-password\" required></label>"
            "<p><button type=\"submit\">Sign in</button></p></form>"
            "<p><a href=\"/account/forgot\">Forgot your password?</a></p>";
    return Finish(v, Response::Html(status, html::Page("Sign in", body, false, v.csrf)));
}

// Signs the browser in under a fresh token and redirects to `then`. `viaCode` is stored with the
// session and tells a sign-in by link from one by password. `then` must be an address already
// checked by the caller, since it goes into the redirect as it is.
Response WebSite::OpenSession(Visit& v, std::int64_t accountId, bool viaCode,
                              const std::string& then)
{
    const std::string token = RandomToken(32);
    WebSession session{accountId, RandomToken(32), Now() + m_config.sessionSeconds, viaCode};
    // Only the hash is stored, so reading the session table does not yield a cookie that works. On
    // failure the visitor's earlier session is still untouched.
    if (token.empty() || !m_storage.PutSession(TokenHash(token), session)) {
        return Finish(v, Response::Text(503, "Cannot sign in now\n"));
    }
    // The session this browser had is ended once the new one is stored, so switching accounts
    // leaves no forgotten session behind.
    if (!v.sessionHash.empty()) {
        m_storage.DropSession(v.sessionHash);
    }
    Response r = Response::Redirect(303, then);
    // Lax lets the cookie go along when a link elsewhere opens the site, but not with a form
    // posted from another site. Max-Age uses the same number of seconds as the stored expiry, so
    // browser and server give up the session together.
    r.With("Set-Cookie", std::string(kSessionCookie) + "=" + token +
                             "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" +
                             std::to_string(m_config.sessionSeconds) +
                             (v.request.tls ? "; Secure" : ""));
    return Finish(v, std::move(r));
}

// Signs in with the code from a link that the program opened. A code that is unknown, used or
// expired leads to the normal form with an explanation, so the visitor can go on with a password.
Response WebSite::RemoteSignIn(Visit& v, const std::string& code, const std::string& landing)
{
    const std::optional<std::int64_t> account = m_storage.TakeCode(TokenHash(code), Now());
    if (!account) {
        return SignInPage(v, 403,
                          "This sign-in link has already been used or has expired. Sign in "
                          "with your password, or open the web site again from the program.");
    }
    // Only an item page of this site: a sign-in link must not send the browser elsewhere.
    return OpenSession(v, *account, true, IsItemPath(landing) ? landing : "/projects");
}

Response WebSite::FormSignIn(Visit& v)
{
    const auto form = ParseForm(v.request.body);
    bool throttled = false;
    const std::optional<Account> account = m_auth.CheckPassword(
        FormField(form, "login"), FormField(form, "password"), v.request.clientAddress, throttled);
    // Tested before the missing account, because a throttled attempt would otherwise be reported
    // as a wrong password.
    if (throttled) {
        return SignInPage(v, 429, "Too many failed sign-ins. Please wait a while and try again.");
    }
    if (!account) {
        // Does not say which of the two was wrong, as that would reveal which logins exist.
        return SignInPage(v, 401, "The login or the password is not right.");
    }
    return OpenSession(v, account->id, false);
}

// Needs no valid session: an expired or unknown one still has its hash dropped and its cookie
// cleared.
Response WebSite::SignOut(Visit& v)
{
    if (!v.sessionHash.empty()) {
        m_storage.DropSession(v.sessionHash);
    }
    return SignedOut(v, Response::Redirect(303, "/sessions/new"));
}

// Makes the browser delete the session cookie, which it does only for the same name and path as
// when it was set. The session in the storage has to be ended separately by the caller.
Response WebSite::SignedOut(Visit& v, Response r)
{
    r.With("Set-Cookie", std::string(kSessionCookie) +
                             "=; Path=/; HttpOnly; SameSite=Lax; "
                             "Max-Age=0" +
                             (v.request.tls ? "; Secure" : ""));
    return Finish(v, std::move(r));
}

// Lists the account's projects with their items, each under a small picture of its first
// screenshot.
Response WebSite::Projects(Visit& v)
{
    if (!v.session) {
        return Finish(v, Response::Redirect(303, "/sessions/new"));
    }
    const std::vector<Project> projects = m_storage.Projects(v.account->id);
    std::map<std::int64_t, std::vector<Item>> byProject;
    // One query fetches up to 500 items for the whole account, and they are then sorted into their
    // projects, in place of a query per project. The limit is shared: if 500 items come from one
    // project, the others appear empty.
    for (Item& item : m_storage.Items(v.account->id, 500)) {
        byProject[item.projectId].push_back(std::move(item));
    }
    std::string body = "<h1>Projects of " + html::Escape(v.account->login) + "</h1>";
    for (const Project& p : projects) {
        body += "<section class=\"project\"><h2>" + html::Escape(p.name) + "</h2>";
        // Indexing the map creates an empty list for a project without items, which leads to the
        // "No items yet" line.
        const auto& items = byProject[p.id];
        if (items.empty()) {
            body += "<p class=\"meta\">No items yet.</p>";
        }
        body += "<div class=\"items\">";
        for (const Item& item : items) {
            const std::string link = "/items/" + std::to_string(item.id);
            body += "<div class=\"item\"><a href=\"" + link + "\">";
            for (const StoredFile& f : m_storage.Files(item.id)) {
                if (f.screenshot) {
                    // The full image until the thumbnail is made (a moment after the upload).
                    const bool made = m_storage.ReadThumbnail(f).has_value();
                    // Each view of the page asks again while the thumbnail is missing, which also
                    // brings back files that were dropped or failed for a passing reason. The
                    // callback is optional; without it the full image stays.
                    if (!made && m_config.thumbnailWanted) {
                        m_config.thumbnailWanted(f);
                    }
                    body += "<img class=\"thumb\" src=\"/files/" + std::to_string(f.id) +
                            (made ? "/thumb" : "") + "\" alt=\"Screenshot " +
                            html::Escape(f.fileName) + "\">";
                    // One picture per item: later screenshots are seen on the item's own page.
                    break;
                }
            }
            body += "<span class=\"subject\">" + html::Escape(item.subject) + "</span></a>";
            body += "<div class=\"meta\"><span class=\"caps\">" + html::Escape(item.browserCaps) +
                    "</span><br>Screen " + html::Escape(item.screenSize) + " &middot; " +
                    html::Time(item.created) + "</div></div>";
        }
        body += "</div></section>";
    }
    return Finish(v, Response::Html(200, html::Page("Projects", body, true, v.csrf)));
}

// Shows one item with its full-size screenshots, its attachments and the buttons that delete them.
// Signed-out visitors are sent to sign in.
Response WebSite::ItemPage(Visit& v, std::int64_t id)
{
    if (!v.session) {
        return Finish(v, Response::Redirect(303, "/sessions/new"));
    }
    const std::optional<Item> item = m_storage.ItemById(id);
    // Missing and foreign items are answered alike, so ids cannot be used to find out what others
    // have stored.
    if (!item || item->accountId != v.account->id) {
        return Finish(
            v, Response::Html(404, html::Page("Not found", "<p>No such item.</p>", true, v.csrf)));
    }
    const std::optional<Project> project = m_storage.ProjectById(item->projectId);
    std::string body = "<h1 class=\"subject\">" + html::Escape(item->subject) + "</h1>";
    // If the project can no longer be found, the item is still shown, with an empty project name.
    body += "<p class=\"meta\">Project " + html::Escape(project ? project->name : "") +
            " &middot; " + html::Escape(item->browserCaps) + " &middot; screen " +
            html::Escape(item->screenSize) + " &middot; " + html::Time(item->created) + "</p>";
    if (!item->description.empty()) {
        body += "<p class=\"description\">" + html::Escape(item->description) + "</p>";
    }
    // Deleting takes a form with the CSRF token, since a plain link would be a GET and is refused
    // by Handle. Both arguments are inserted unescaped; they are built from ids and fixed text.
    const auto deleteButton = [&v](const std::string& action, const std::string& label) {
        return "<form class=\"inline\" method=\"post\" action=\"" + action + "\">" +
               html::CsrfField(v.csrf) + "<button type=\"submit\">" + label + "</button></form>";
    };
    // Collected apart from the body, so the attachments form one list below the screenshots
    // whatever order the storage returns the files in.
    std::string attachments;
    for (const StoredFile& f : m_storage.Files(item->id)) {
        const std::string src = "/files/" + std::to_string(f.id);
        if (f.screenshot) {
            body += "<div class=\"full\"><img src=\"" + src + "\" alt=\"" +
                    html::Escape(f.fileName) + "\"><br>" +
                    deleteButton(src + "/delete", "Delete this screenshot") + "</div>";
        } else {
            attachments += "<li><a href=\"" + src + "\" download>" + html::Escape(f.fileName) +
                           "</a> (" + std::to_string(f.size) + " bytes) " +
                           deleteButton(src + "/delete", "Delete") + "</li>";
        }
    }
    if (!attachments.empty()) {
        body += "<h2>Attachments</h2><ul>" + attachments + "</ul>";
    }
    body += "<p>" +
            deleteButton("/items/" + std::to_string(item->id) + "/delete", "Delete this item") +
            "</p>";
    return Finish(v, Response::Html(200, html::Page(item->subject, body, true, v.csrf)));
}

// Serves a stored file or its thumbnail to the owner. Every refusal is the same short 404: no
// session, no such file, another account's file, or no content.
Response WebSite::File(Visit& v, std::int64_t id, bool thumbnail)
{
    const std::optional<StoredFile> file = m_storage.FileById(id);
    std::optional<Item> item;
    // Without a session `item` stays empty, and the test below then stops before it looks at
    // v.account, which would not be set.
    if (file && v.session) {
        item = m_storage.ItemById(file->itemId);
    }
    if (!item || item->accountId != v.account->id) {
        return Finish(v, Response::Text(404, "Not found\n"));
    }
    // Only screenshots get thumbnails, so the storage is not asked for one of an attachment.
    if (thumbnail && !file->screenshot) {
        return Finish(v, Response::Text(404, "Not found\n"));
    }
    std::optional<FileContent> content =
        thumbnail ? m_storage.ReadThumbnail(*file) : m_storage.ReadFile(*file);
    if (!content) {
        return Finish(v, Response::Text(404, "Not found\n"));
    }
    Response r;
    // The storage gives the content as a path or as bytes; both are handed on, and the one not
    // used is empty.
    r.filePath = std::move(content->path);
    r.body = std::move(content->bytes);
    // Screenshots only ever as the image type they were checked to be (thumbnails are
    // made here, from the checked image); anything else as a download, never rendered by
    // the browser.
    r.contentType = thumbnail          ? "image/jpeg"
                    : file->screenshot ? file->contentType
                                       : "application/octet-stream";
    // The uploader's file name is reduced to harmless characters before it goes into the header.
    r.With("Content-Disposition", std::string(file->screenshot ? "inline" : "attachment") +
                                      "; filename=\"" + HeaderFileName(file->fileName) + "\"");
    // Even when opened directly in a tab, the file may load nothing and run no script.
    r.With("Content-Security-Policy", "default-src 'none'; sandbox");
    return Finish(v, std::move(r));
}

// Returns the whole link, or an empty string when no token could be made or the storage did not
// accept it. The plain token exists only in this link, so it cannot be shown again later.
// `maxLive` is passed on as the limit of unused links for the account.
std::string WebSite::MakeResetLink(std::int64_t accountId, int maxLive)
{
    const std::string token = RandomToken(32);
    if (token.empty() ||
        !m_storage.PutReset(TokenHash(token), accountId, Now() + m_config.resetSeconds, maxLive)) {
        return {};
    }
    return m_config.siteUrl + "/account/reset?token=" + token;
}

// The GET shows the form and the POST makes the link. Nothing in the answer depends on the login
// that was typed.
Response WebSite::Forgot(Visit& v)
{
    std::string body = "<h1>Forgot your password?</h1>";
    if (v.request.method == "POST") {
        // Counted before the account is looked up, so guesses at logins that do not exist use up
        // the allowance too.
        if (!m_forgotRate.Take(v.request.clientAddress, Now())) {
            Response r = Response::Html(
                429, html::Page("Forgot password",
                                body + "<p class=\"error\">Too many reset requests from your "
                                       "address. Try again in a quarter of an hour.</p>",
                                v.session.has_value(), v.csrf));
            // 900 seconds are the quarter of an hour named in the page.
            r.headers.emplace_back("Retry-After", "900");
            return Finish(v, std::move(r));
        }
        const auto form = ParseForm(v.request.body);
        const std::string login = FormField(form, "login");
        if (const std::optional<Account> account = m_storage.FindAccount(login)) {
            // A few live links per account: asking again and again neither fills the
            // database nor the log.
            const std::string link = MakeResetLink(account->id, kMaxLiveResetLinks);
            // With mail set up, the link goes to the account's own address and the log notes only
            // that it was sent. Without mail, the log is the one place where the operator can find
            // the link, so there it is written in full.
            if (!link.empty() && m_config.mail) {
                m_config.mail(account->email, "Your Quorvel password",
                              "Someone, probably you, asked for a new password for the Quorvel "
                              "account " +
                                  account->login +
                                  ".\n\nTo choose one, open this link within an hour:\n\n" + link +
                                  "\n\nIf you did not ask for it, nothing changes: your "
                                  "password stays as it is.\n");
                if (m_config.log) {
                    m_config.log("password reset for " + account->login +
                                 ": the link goes by mail");
                }
            } else if (!link.empty() && m_config.log) {
                m_config.log("password reset for " + account->login + ": " + link);
            }
        }
        // The same answer whether the login exists or not.
        if (m_config.mail) {
            body += "<p>If that account exists, a reset link has been sent to its e-mail "
                    "address. It is valid for an hour.</p>";
        } else {
            body += "<p>If that account exists, a reset link has been made. This service sends "
                    "no mail: the operator finds the link in the server's log, or makes one "
                    "with <code>quorvel-server admin reset-link</code>.</p>";
        }
    } else {
        body += "<form class=\"box\" method=\"post\" action=\"/account/forgot\">" +
                html::CsrfField(v.csrf) +
                "<label>Login <input name=\"login\" required></label>"
                "<p><button type=\"submit\">Ask for a reset link</button></p></form>";
    }
    return Finish(
        v, Response::Html(200, html::Page("Forgot password", body, v.session.has_value(), v.csrf)));
}

// Serves both the page behind a reset link and the form it contains. The token comes from the
// address the first time and from the hidden field afterwards, and is checked again on each
// request because it may have expired or been used in between.
Response WebSite::Reset(Visit& v)
{
    const bool post = v.request.method == "POST";
    const auto form = ParseForm(v.request.body);
    const std::string token = post ? FormField(form, "token") : v.request.Query("token");
    const std::string hash = TokenHash(token);
    const std::optional<std::int64_t> account =
        LooksLikeToken(token) ? m_storage.PeekReset(hash, Now()) : std::nullopt;
    if (!account) {
        return Finish(v, Response::Html(403, html::Page("Reset password",
                                                        "<p>This reset link is not valid any "
                                                        "more. Ask for <a "
                                                        "href=\"/account/forgot\">a new "
                                                        "one</a>.</p>",
                                                        false, v.csrf)));
    }
    std::string notice;
    if (post) {
        const std::string password = FormField(form, "password");
        const std::vector<std::string> errors =
            PasswordErrors(password, FormField(form, "password_confirmation"));
        const std::optional<Account> who = m_storage.AccountById(*account);
        // The order of these tests matters: the link is taken only when the new password meets the
        // rules and the account still exists, and the password is changed only when the link could
        // be taken. If any test fails, the form is shown again.
        if (errors.empty() && who && m_storage.TakeReset(hash, Now()) &&
            ChangePassword(m_storage, m_config.realm, who->id, who->login, password)) {
            m_auth.Forget(who->id);
            // No session is opened here; the visitor signs in with the new password, which shows
            // at once that it works.
            return Finish(v, Response::Html(200, html::Page("Password changed",
                                                            "<p>Your password has been changed. "
                                                            "<a href=\"/sessions/new\">Sign "
                                                            "in</a>.</p>",
                                                            false, v.csrf)));
        }
        for (const std::string& e : errors) {
            notice += "<p class=\"error\">" + html::Escape(e) + "</p>";
        }
    }
    const std::string body =
        "<h1>Choose a new password</h1>" + notice +
        "<form class=\"box\" method=\"post\" action=\"/account/reset\">" + html::CsrfField(v.csrf) +
        "<input type=\"hidden\" name=\"token\" value=\"" + html::Escape(token) +
        "\"><label>New password <input name=\"password\" type=\"password\" "
        "autocomplete=\"new-password\" required></label><label>Again <input "
        "name=\"password_confirmation\" type=\"password\" autocomplete=\"new-password\" "
        "required></label><p><button type=\"submit\">Change password</button></p></form>";
    // A post that gets here did not change the password, hence 422 with the reasons above the
    // form; a first visit gets 200.
    return Finish(
        v, Response::Html(post ? 422 : 200, html::Page("Reset password", body, false, v.csrf)));
}

} // namespace qs
