#include "main/server_app.h"

#include "api/service_api.h"
#include "http/authenticator.h"
#include "http/http_server.h"
#include "main/tls_files.h"
#include "storage/storage_factory.h"
#include "web/web_site.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace qs {

namespace {

// Makes `dir` and every missing folder above it: the default data directory lies under
// $XDG_DATA_HOME, which a fresh account may not have yet. Folders made here are private.
bool MakeDirectories(const std::string& dir)
{
    for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        const std::string parent = dir.substr(0, slash);
        if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

std::unique_ptr<qs::Storage> OpenDataStorage(const std::string& dataDir,
                                             const std::string& database, std::string& error)
{
    // The database holds the Digest per-realm hashes, which sign in as well as passwords:
    // a folder made earlier by someone else's rules is made private too.
    if (!MakeDirectories(dataDir) || chmod(dataDir.c_str(), 0700) != 0) {
        error = "cannot create " + dataDir + " as a private folder: " + std::strerror(errno);
        return nullptr;
    }
    return OpenStorage(database, dataDir, error);
}

ServerApp::ServerApp(ServerSettings settings) : m_settings(std::move(settings)) {}

ServerApp::~ServerApp()
{
    Stop();
}

int ServerApp::HttpPort() const
{
    return m_http ? m_http->Port() : -1;
}

int ServerApp::HttpsPort() const
{
    return m_https ? m_https->Port() : -1;
}

bool ServerApp::Start(std::string& error)
{
    m_storage = OpenDataStorage(m_settings.dataDir, m_settings.database, error);
    if (!m_storage) {
        return false;
    }
    try {
        const int removed = m_storage->SweepFiles();
        if (removed > 0 && m_settings.log) {
            m_settings.log("removed " + std::to_string(removed) +
                           " stored files that no item lists (left by an interrupted upload)");
        }
    } catch (const StorageError& e) {
        error = e.what();
        return false;
    }
    m_auth = std::make_unique<Authenticator>(*m_storage, kRealm, m_settings.nonceSeconds,
                                             m_settings.signInFailureLimit,
                                             m_settings.signInWindowSeconds);

    std::string certPem = m_settings.certPem;
    std::string keyPem = m_settings.keyPem;
    if (m_settings.httpsPort >= 0 && certPem.empty()) {
        if (!EnsureCertificate(m_settings.dataDir + "/tls", m_settings.tlsNames, certPem, keyPem,
                               m_caFile, error)) {
            return false;
        }
    }

    HttpServerOptions base;
    base.address = m_settings.address;
    base.threads = m_settings.threads;
    base.idleTimeoutSeconds = m_settings.idleTimeoutSeconds;
    // Listeners start before the answers know the TLS port, so both read it late.
    const auto handler = [this](const Request& request) {
        if (!m_ready.load(std::memory_order_acquire)) {
            return Response::Text(503, "Starting\n");
        }
        try {
            if (std::optional<Response> r = m_api->Handle(request)) {
                return *r;
            }
            if (std::optional<Response> r = m_site->Handle(request)) {
                return *r;
            }
        } catch (const StorageError& e) {
            // Never a refusal the client would take for an answer about its data.
            if (m_settings.log) {
                m_settings.log(std::string("storage failed: ") + e.what());
            }
            return Response::Text(503, "The service cannot reach its data now\n")
                .With("Retry-After", "60");
        }
        return Response::Text(404, "Not found\n").With("X-Content-Type-Options", "nosniff");
    };
    base.bodyLimit = [this](const std::string& path) {
        return m_ready.load(std::memory_order_acquire) ? m_api->BodyLimit(path) : 0;
    };

    if (m_settings.httpsPort >= 0) {
        HttpServerOptions tls = base;
        tls.port = m_settings.httpsPort;
        tls.certPem = certPem;
        tls.keyPem = keyPem;
        m_https = std::make_unique<HttpServer>(tls, handler);
        if (!m_https->Start(error)) {
            return false;
        }
    }
    ServiceConfig service = m_settings.service;
    const int tlsPort = HttpsPort();
    service.fullDomain = m_settings.domain;
    if (tlsPort > 0 && tlsPort != 443) {
        service.fullDomain += ":" + std::to_string(tlsPort);
    }
    WebConfig web;
    web.siteUrl = "https://" + service.fullDomain;
    web.realm = kRealm;
    web.log = m_settings.log;
    m_api = std::make_unique<ServiceApi>(*m_storage, *m_auth, service);
    m_site = std::make_unique<WebSite>(*m_storage, *m_auth, web);
    m_ready.store(true, std::memory_order_release);

    if (m_settings.httpPort >= 0) {
        HttpServerOptions plain = base;
        plain.port = m_settings.httpPort;
        m_http = std::make_unique<HttpServer>(plain, handler);
        if (!m_http->Start(error)) {
            return false;
        }
    }
    return true;
}

void ServerApp::Stop()
{
    if (m_http) {
        m_http->Stop();
    }
    if (m_https) {
        m_https->Stop();
    }
}

} // namespace qs
