#pragma once

#include "api/service_config.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qs {

class Authenticator;
class HttpServer;
class ProjectListCache;
class SharedState;
class ServiceApi;
class SmtpMailer;
class Storage;
class Thumbnailer;
class WebSite;

struct ServerSettings
{
    std::string address = "127.0.0.1";
    int httpPort = 8080;  // -1: no plain listener; 0: any free port
    int httpsPort = 8443; // -1: no TLS listener; 0: any free port
    std::string certPem;  // empty: the data directory's certificate, made on first start
    std::string keyPem;
    std::string dataDir;
    std::string database; // a postgresql:// address; empty: SQLite in the data directory
    std::vector<std::string> tlsNames = {"localhost", "127.0.0.1"}; // for a generated certificate
    std::string domain = "localhost"; // the site's host name as browsers reach it
    ServiceConfig service;            // fullDomain is derived from domain and httpsPort
    unsigned threads = 4;
    unsigned idleTimeoutSeconds = 30;
    unsigned headSeconds = 10;                // a request's line and headers, however sent
    std::size_t minBodyBytesPerSecond = 4096; // after the body's first seconds
    unsigned bodyGraceSeconds = 10;
    // The program sends a refused password twice per probe and probes two hosts per
    // sign-in pass, so one mistyped password costs it up to four failures.
    unsigned signInFailureLimit = 20;
    int signInWindowSeconds = 15 * 60;
    int nonceSeconds = 300;
    std::string smtpUrl;  // the relay reset links are mailed through; empty: they are logged
    std::string smtpFrom; // the sender of that mail
    // Proxies in front (numeric addresses) whose X-Forwarded-For/-Proto are believed.
    std::vector<std::string> trustedProxies;
    std::function<std::int64_t()> clock; // seconds that nonces age by; the system's when empty
    std::function<void(const std::string&)> log;
};

// The whole service: storage, the two listeners, the programmatic requests and the site.
class ServerApp
{
public:
    explicit ServerApp(ServerSettings settings);
    ~ServerApp();
    ServerApp(const ServerApp&) = delete;
    ServerApp& operator=(const ServerApp&) = delete;

    bool Start(std::string& error);
    void Stop();

    int HttpPort() const;
    int HttpsPort() const;
    // The certificate file a client may trust (the generated one, or the one given).
    const std::string& CaFile() const { return m_caFile; }
    qs::Storage& Storage() { return *m_storage; }
    WebSite& Site() { return *m_site; }
    Thumbnailer& Thumbnails() { return *m_thumbs; }
    // Null without a relay.
    SmtpMailer* Mailer() { return m_mailer.get(); }
    const ServerSettings& Settings() const { return m_settings; }

private:
    ServerSettings m_settings;
    std::string m_caFile;
    std::unique_ptr<qs::Storage> m_storage;
    std::unique_ptr<Thumbnailer> m_thumbs;
    std::unique_ptr<SmtpMailer> m_mailer;
    std::unique_ptr<Authenticator> m_auth;
    std::unique_ptr<ServiceApi> m_api;
    std::unique_ptr<ProjectListCache> m_projects;
    std::unique_ptr<WebSite> m_site;
    // After what its word reaches, so that the word stops before they go.
    std::unique_ptr<SharedState> m_shared;
    std::unique_ptr<HttpServer> m_http;
    std::unique_ptr<HttpServer> m_https;
    std::atomic<bool> m_ready{false};
};

// The realm of Digest authentication. It is part of every stored per-realm hash: changing
// it makes every stored Digest hash useless until the password is set again.
inline constexpr char kRealm[] = "Quorvel";

// Opens the storage of a data directory, or the database that `database` names (for the
// operator command too).
std::unique_ptr<qs::Storage> OpenDataStorage(const std::string& dataDir,
                                             const std::string& database, std::string& error);

} // namespace qs
