#pragma once

#include "http/request.h"
#include "http/response.h"
#include "storage/records.h"
#include "web/address_rate.h"

#include <functional>
#include <optional>
#include <string>

namespace qs {

class Authenticator;
class Storage;

struct WebConfig
{
    int sessionSeconds = 8 * 3600;
    int resetSeconds = 3600;
    // Where reset links point: "https://" and the site's domain.
    std::string siteUrl = "https://localhost";
    std::string realm = "Quorvel";
    // With a TLS listener the site is served over TLS only: plain HTTP is sent there.
    bool tlsOnly = false;
    std::function<void(const std::string&)> log;
    // Sends a plain-text mail (to, subject, text), when the service has a relay; without
    // one a reset link asked for on the site goes to the log.
    std::function<void(const std::string&, const std::string&, const std::string&)> mail;
    // Asks for the thumbnail of a stored screenshot that has none yet, such as one stored
    // by an older version.
    std::function<void(const StoredFile&)> thumbnailWanted;
};

// The web site: remote sign-in with the program's one-time code, the projects with their
// items and screenshots, an item's page, sign-in and password reset forms, and the support
// and forum pages the program links to. Every page escapes what users wrote, every form
// carries a CSRF token, and stored files are only ever served as what they are.
class WebSite
{
public:
    WebSite(Storage& storage, Authenticator& auth, WebConfig config);

    std::optional<Response> Handle(const Request& request);
    // The answer to a request for the site that came over plain HTTP while the site is
    // served over TLS only: a redirect to the same address over https (other methods are
    // refused). Nothing for requests that may go on.
    std::optional<Response> OverPlainHttp(const Request& head) const;

    // A password-reset link for an account (also used by the operator command); empty
    // when the account has `maxLive` unused links already (0: no limit).
    std::string MakeResetLink(std::int64_t accountId, int maxLive = 0);
    // Unused reset links an account may have from the forgot page.
    static constexpr int kMaxLiveResetLinks = 3;
    // Reset requests one address may make in 15 minutes, whatever accounts it names.
    static constexpr unsigned kForgotPerAddress = 10;

private:
    struct Visit // one request: its session and CSRF token
    {
        const Request& request;
        std::optional<WebSession> session;
        std::string sessionHash;
        std::string csrf;
        bool newCsrf = false;
        std::optional<Account> account;
    };
    Response Home(Visit& v);
    Response SignInPage(Visit& v, int status, const std::string& notice);
    // `landing` is the page asked for with the code (an item's page); /projects otherwise.
    Response RemoteSignIn(Visit& v, const std::string& code, const std::string& landing);
    Response FormSignIn(Visit& v);
    Response SignOut(Visit& v);
    Response Projects(Visit& v);
    Response ItemPage(Visit& v, std::int64_t id);
    Response File(Visit& v, std::int64_t id, bool thumbnail);
    Response Forgot(Visit& v);
    Response Reset(Visit& v);
    Response Simple(Visit& v, const std::string& title, const std::string& body);
    Response Finish(Visit& v, Response r);
    Response OpenSession(Visit& v, std::int64_t accountId, bool viaCode,
                         const std::string& then = "/projects");
    Response SignedOut(Visit& v, Response r);

    // The signed-in account's own page and what it does (account_pages.cpp).
    Response AccountPage(Visit& v, int status, const std::string& notice);
    Response ChangeOwnPassword(Visit& v);
    Response SignOutEverywhere(Visit& v);
    Response DeleteAccount(Visit& v);
    Response DeleteItem(Visit& v, std::int64_t id);
    Response DeleteFile(Visit& v, std::int64_t id);
    Response NotFound(Visit& v, const std::string& what);

    Storage& m_storage;
    Authenticator& m_auth;
    WebConfig m_config;
    AddressRate m_forgotRate{kForgotPerAddress, 15 * 60};
};

} // namespace qs
