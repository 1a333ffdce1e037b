#pragma once

#include "http/request.h"
#include "http/response.h"
#include "storage/records.h"

#include <functional>
#include <optional>
#include <string>

namespace qs {

class Authenticator;
class FileStore;
class Storage;

struct WebConfig
{
    int sessionSeconds = 8 * 3600;
    int resetSeconds = 3600;
    // Where reset links point: "https://" and the site's domain.
    std::string siteUrl = "https://localhost";
    std::string realm = "Quorvel";
    // There is no outgoing mail: a reset link asked for on the site goes to the log.
    std::function<void(const std::string&)> log;
};

// The web site: remote sign-in with the program's one-time code, the projects with their
// items and screenshots, an item's page, sign-in and password reset forms, and the support
// and forum pages the program links to. Every page escapes what users wrote, every form
// carries a CSRF token, and stored files are only ever served as what they are.
class WebSite
{
public:
    WebSite(Storage& storage, FileStore& files, Authenticator& auth, WebConfig config);

    std::optional<Response> Handle(const Request& request);

    // A password-reset link for an account (also used by the operator command).
    std::string MakeResetLink(std::int64_t accountId);

private:
    struct Visit; // one request: its session and CSRF token
    Response Home(Visit& v);
    Response SignInPage(Visit& v, int status, const std::string& notice);
    // `landing` is the page asked for with the code (an item's page); /projects otherwise.
    Response RemoteSignIn(Visit& v, const std::string& code, const std::string& landing);
    Response FormSignIn(Visit& v);
    Response SignOut(Visit& v);
    Response Projects(Visit& v);
    Response ItemPage(Visit& v, std::int64_t id);
    Response File(Visit& v, std::int64_t id);
    Response Forgot(Visit& v);
    Response Reset(Visit& v);
    Response Simple(Visit& v, const std::string& title, const std::string& body);
    Response Finish(Visit& v, Response r);
    Response OpenSession(Visit& v, std::int64_t accountId, bool viaCode,
                         const std::string& landing = "/projects");

    Storage& m_storage;
    FileStore& m_files;
    Authenticator& m_auth;
    WebConfig m_config;
};

} // namespace qs
