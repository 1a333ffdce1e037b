// The signed-in account's own page and what it does: a new password, signing out
// everywhere, deleting items, files or the whole account.

#include "api/account_rules.h"
#include "api/new_account.h"
#include "http/authenticator.h"
#include "http/form.h"
#include "storage/storage.h"
#include "web/html.h"
#include "web/web_site.h"

namespace qs {

namespace {

// One labelled password input. The arguments go into the HTML unescaped, so they must be fixed
// text, never user input.
std::string Field(const std::string& label, const std::string& name,
                  const std::string& autocomplete)
{
    return "<label>" + label + " <input name=\"" + name + "\" type=\"password\" autocomplete=\"" +
           autocomplete + "\" required></label>";
}

// Size in units of 2^20 bytes with one decimal, in integer arithmetic. Adding 2^19, half a unit,
// before the shift rounds to the nearest tenth: 1572864 bytes give 15728640 + 524288, shifted to
// 15, hence "1.5 MB"; 100000 bytes give "0.1 MB".
std::string Megabytes(std::int64_t bytes)
{
    const std::int64_t tenths = (bytes * 10 + (1 << 19)) >> 20;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

} // namespace

// The 404 page for a signed-in visitor. `what` is inserted as HTML, so callers pass a fixed word.
Response WebSite::NotFound(Visit& v, const std::string& what)
{
    return Finish(v, Response::Html(404, html::Page("Not found", "<p>No such " + what + ".</p>",
                                                    true, v.csrf)));
}

// Needs v.account to be set. `notice` is ready HTML placed unescaped under the heading, so callers
// escape any variable text in it. Each of the three forms carries its own CSRF field, because
// Handle refuses a post without one.
Response WebSite::AccountPage(Visit& v, int status, const std::string& notice)
{
    const Account& a = *v.account;
    std::string body = "<h1>Account " + html::Escape(a.login) + "</h1>" + notice +
                       "<p class=\"meta\">E-mail " + html::Escape(a.email) + " &middot; " +
                       Megabytes(m_storage.AccountBytes(a.id)) + " stored</p>";
    body += "<h2>Change password</h2><form class=\"box\" method=\"post\" "
            "action=\"/account/password\">" +
            html::CsrfField(v.csrf) +
            Field("Current password", "current_password", "current-password") +
            Field("New password", "password", "new-password") +
            Field("Again", "password_confirmation", "new-password") +
            "<p><button type=\"submit\">Change password</button></p></form>";
    body += "<h2>Sign out everywhere</h2><p>Ends every browser session of this account, this "
            "one too, with the sign-in links and reset links not used yet.</p>"
            "<form method=\"post\" action=\"/account/sessions/end\">" +
            html::CsrfField(v.csrf) + "<button type=\"submit\">Sign out everywhere</button></form>";
    body += "<h2>Delete account</h2><p>Deletes the account with all its projects, items, "
            "screenshots and attachments. This cannot be undone.</p>"
            "<form class=\"box\" method=\"post\" action=\"/account/delete\">" +
            html::CsrfField(v.csrf) + Field("Password", "password", "current-password") +
            "<p><button type=\"submit\">Delete my account</button></p></form>";
    return Finish(v, Response::Html(status, html::Page("Account", body, true, v.csrf)));
}

// The current password is asked for although the visitor is signed in, so a browser left open is
// not enough to take over the account. Wrong passwords, rejected new ones and storage failures
// each return before the session is touched.
Response WebSite::ChangeOwnPassword(Visit& v)
{
    const auto form = ParseForm(v.request.body);
    bool throttled = false;
    const std::optional<Account> checked = m_auth.CheckPassword(
        v.account->login, FormField(form, "current_password"), v.request.clientAddress, throttled);
    // The check goes by login, so the id is compared too: the password must belong to the very
    // account this session is for.
    if (!checked || checked->id != v.account->id) {
        return AccountPage(v, throttled ? 429 : 403,
                           throttled ? "<p class=\"error\">Too many failed sign-ins. Please wait "
                                       "a while and try again.</p>"
                                     : "<p class=\"error\">The current password is not right."
                                       "</p>");
    }
    const std::string password = FormField(form, "password");
    const std::vector<std::string> errors =
        PasswordErrors(password, FormField(form, "password_confirmation"));
    // All the broken rules are shown together, one paragraph each, with the form again.
    if (!errors.empty()) {
        std::string notice;
        for (const std::string& e : errors) {
            notice += "<p class=\"error\">" + html::Escape(e) + "</p>";
        }
        return AccountPage(v, 422, notice);
    }
    // As a reset does, this ends every session, code and reset link of the account; this
    // browser gets a new session of its own.
    if (!ChangePassword(m_storage, m_config.realm, v.account->id, v.account->login, password)) {
        return Finish(v, Response::Text(503, "The password could not be changed now\n"));
    }
    // Reached only when the storage has taken the new password; a failed change leaves the
    // authenticator as it was.
    m_auth.Forget(v.account->id);
    // The old session has ended with the password change, so OpenSession is left no previous one
    // to drop. The redirect's changed=1 makes the account page show its success notice.
    v.sessionHash.clear();
    return OpenSession(v, v.account->id, false, "/account?changed=1");
}

Response WebSite::SignOutEverywhere(Visit& v)
{
    // Setting the same hashes again ends what a password change ends.
    const Account& a = *v.account;
    // The password itself stays valid: the three hashes written are the ones read with this
    // visit's account.
    if (!m_storage.SetPassword(a.id, a.passwordHash, a.ha1Md5, a.ha1Sha256)) {
        return Finish(v, Response::Text(503, "Cannot sign out now\n"));
    }
    m_auth.Forget(a.id);
    return SignedOut(v, Response::Redirect(303, "/sessions/new"));
}

// Irreversible, so the password is asked for again, with the same login and id check as a password
// change.
Response WebSite::DeleteAccount(Visit& v)
{
    const auto form = ParseForm(v.request.body);
    bool throttled = false;
    const std::optional<Account> checked = m_auth.CheckPassword(
        v.account->login, FormField(form, "password"), v.request.clientAddress, throttled);
    if (!checked || checked->id != v.account->id) {
        return AccountPage(v, throttled ? 429 : 403,
                           "<p class=\"error\">The password is not right; the account is "
                           "kept.</p>");
    }
    // The rows first: a crash before the files are gone leaves files that no row lists,
    // which the next start removes.
    for (const std::string& name : m_storage.DeleteAccount(v.account->id)) {
        m_storage.RemoveStored(name);
    }
    m_auth.Forget(v.account->id);
    if (m_config.log) {
        // The visit holds its own copy of the account, so the login can still be read after the
        // rows are gone.
        m_config.log("account " + v.account->login + " deleted by its owner");
    }
    v.session.reset();
    return SignedOut(v, Response::Html(200, html::Page("Account deleted",
                                                       "<p>Your account and everything in it "
                                                       "have been deleted.</p>",
                                                       false, v.csrf)));
}

Response WebSite::DeleteItem(Visit& v, std::int64_t id)
{
    const std::optional<Item> item = m_storage.ItemById(id);
    // An item of another account gets the same answer as one that does not exist, so trying ids
    // tells a visitor nothing about other accounts.
    if (!item || item->accountId != v.account->id) {
        return NotFound(v, "item");
    }
    for (const std::string& name : m_storage.DeleteItem(id)) {
        m_storage.RemoveStored(name);
    }
    return Finish(v, Response::Redirect(303, "/projects"));
}

// Deletes a single screenshot or attachment and goes back to the page of its item, which stays
// even when this was its last file.
Response WebSite::DeleteFile(Visit& v, std::int64_t id)
{
    const std::optional<StoredFile> file = m_storage.FileById(id);
    // A file row names no owner here; ownership is found through its item. An unknown file gives
    // no item, so one test covers both cases.
    const std::optional<Item> item = file ? m_storage.ItemById(file->itemId) : std::nullopt;
    if (!item || item->accountId != v.account->id) {
        return NotFound(v, "file");
    }
    // The content goes only after the row is deleted, so no listed file loses its content. The
    // name comes from the record read before the deletion.
    if (m_storage.DeleteFile(id)) {
        m_storage.RemoveStored(file->storedName);
    }
    return Finish(v, Response::Redirect(303, "/items/" + std::to_string(item->id)));
}

} // namespace qs
