#include "main/server_app.h"

#include "api/service_api.h"
#include "http/authenticator.h"
#include "http/http_server.h"
#include "main/tls_files.h"
#include "storage/file_store.h"
#include "storage/sqlite_storage.h"
#include "web/web_site.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace qs {

namespace {

constexpr std::size_t kFormBytes = 16 * 1024;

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

std::unique_ptr<SqliteStorage> OpenDataStorage(const std::string& dataDir, std::string& error)
{
    if (!MakeDirectories(dataDir)) {
        error = "cannot create " + dataDir + ": " + std::strerror(errno);
        return nullptr;
    }
    return SqliteStorage::Open(dataDir + "/quorvel.sqlite", error);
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
    m_storage = OpenDataStorage(m_settings.dataDir, error);
    if (!m_storage) {
        return false;
    }
    m_files = std::make_unique<FileStore>(m_settings.dataDir + "/store");
    if (!m_files->Prepare(error)) {
        return false;
    }
    std::string nonceKey;
    if (!EnsureSecretKey(m_settings.dataDir + "/nonce.key", nonceKey, error)) {
        return false;
    }
    m_auth = std::make_unique<Authenticator>(
        *m_storage, kRealm, m_settings.nonceSeconds, m_settings.signInFailureLimit,
        m_settings.signInWindowSeconds, nonceKey, m_settings.clock);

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
    base.headSeconds = m_settings.headSeconds;
    base.minBodyBytesPerSecond = m_settings.minBodyBytesPerSecond;
    base.bodyGraceSeconds = m_settings.bodyGraceSeconds;
    // Listeners start before the answers know the TLS port, so both read it late.
    const auto handler = [this](const Request& head) {
        if (!m_ready.load(std::memory_order_acquire)) {
            return Admission::Answer(Response::Text(503, "Starting\n"));
        }
        if (std::optional<Admission> a = m_api->Admit(head)) {
            return std::move(*a);
        }
        if (std::optional<Response> r = m_site->OverPlainHttp(head)) {
            return Admission::Answer(std::move(*r));
        }
        // The site's bodies are its small forms.
        return Admission::Buffered(kFormBytes, [this](const Request& request) {
            if (std::optional<Response> r = m_site->Handle(request)) {
                return std::move(*r);
            }
            return Response::Text(404, "Not found\n").With("X-Content-Type-Options", "nosniff");
        });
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
    web.tlsOnly = m_https != nullptr;
    m_api = std::make_unique<ServiceApi>(*m_storage, *m_files, *m_auth, service);
    m_site = std::make_unique<WebSite>(*m_storage, *m_files, *m_auth, web);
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
