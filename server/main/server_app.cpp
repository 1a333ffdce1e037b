#include "main/server_app.h"

#include "api/project_list_cache.h"
#include "api/service_api.h"
#include "http/authenticator.h"
#include "http/exchange.h"
#include "http/http_server.h"
#include "mail/smtp_mailer.h"
#include "main/tls_files.h"
#include "storage/shared_state.h"
#include "storage/storage_factory.h"
#include "thumbs/thumbnailer.h"
#include "web/web_site.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace qs {

namespace {

constexpr std::size_t kFormBytes = 16 * 1024;
// How long a process may answer an account's project list without reading it, should the
// database's word of a change not reach it.
constexpr int kProjectListSeconds = 10;

// Makes `dir` and every missing folder above it: the default data directory lies under
// $XDG_DATA_HOME, which a fresh account may not have yet. Folders made here are private.
bool MakeDirectories(const std::string& dir)
{
    // The search starts at 1 to skip the leading slash, which would give an empty parent. For
    // "/home/u/data" the loop tries "/home" and "/home/u", and the last mkdir makes the full path.
    // EEXIST is the normal answer for folders already there.
    for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        const std::string parent = dir.substr(0, slash);
        if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

Response StorageFailed(const StorageError& e, const std::function<void(const std::string&)>& log)
{
    if (log) {
        log(std::string("storage failed: ") + e.what());
    }
    return Response::Text(503, "The service cannot reach its data now\n").With("Retry-After", "60");
}

// Answers a body's request as its sink does, or with 503 when the storage fails meanwhile.
class StorageGuardedSink : public BodySink
{
public:
    StorageGuardedSink(std::unique_ptr<BodySink> inner, std::function<void(const std::string&)> log)
        : m_inner(std::move(inner)), m_log(std::move(log))
    {
    }
    void Write(std::string_view bytes) override { m_inner->Write(bytes); }
    Response Finish(Request& request) override
    {
        try {
            return m_inner->Finish(request);
        } catch (const StorageError& e) {
            return StorageFailed(e, m_log);
        }
    }

private:
    std::unique_ptr<BodySink> m_inner;
    std::function<void(const std::string&)> m_log;
};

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
    std::string nonceKey;
    if (!EnsureSecretKey(m_settings.dataDir + "/nonce.key", nonceKey, error)) {
        return false;
    }
    m_shared = OpenSharedState(m_settings.database, error);
    if (!m_shared && !error.empty()) {
        return false;
    }
    try {
        // Processes on several machines sign with one key: the first one's, kept in the
        // database.
        if (m_shared) {
            nonceKey = m_shared->NonceKey(nonceKey);
        }
    } catch (const StorageError& e) {
        error = e.what();
        return false;
    }
    m_auth = std::make_unique<Authenticator>(
        *m_storage, kRealm, m_settings.nonceSeconds, m_settings.signInFailureLimit,
        m_settings.signInWindowSeconds, nonceKey, m_settings.clock);
    m_auth->SetLog(m_settings.log);
    if (m_shared) {
        m_auth->Share(*m_shared);
    }
    m_thumbs = std::make_unique<Thumbnailer>(*m_storage, m_settings.log);
    if (!m_settings.smtpUrl.empty()) {
        m_mailer =
            std::make_unique<SmtpMailer>(m_settings.smtpUrl, m_settings.smtpFrom, m_settings.log);
    }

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
    base.trustedProxies = m_settings.trustedProxies;
    // Listeners start before the answers know the TLS port, so both read it late.
    const auto admit = [this](const Request& head) {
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
    // A storage fault, whether met while admitting a request or while answering its body,
    // is said as such and logged: never a refusal the client would take for an answer about
    // its data (a 401 would even feed the sign-in throttle).
    const auto handler = [this, admit](const Request& head) {
        try {
            Admission a = admit(head);
            if (a.sink) {
                a.sink = std::make_unique<StorageGuardedSink>(std::move(a.sink), m_settings.log);
            }
            return a;
        } catch (const StorageError& e) {
            return Admission::Answer(StorageFailed(e, m_settings.log));
        }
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
    // Behind a proxy that ends TLS, the site is still served over TLS only.
    web.tlsOnly = m_https != nullptr || !m_settings.trustedProxies.empty();
    if (m_mailer) {
        web.mail = [this](const std::string& to, const std::string& subject,
                          const std::string& text) {
            m_mailer->Queue({to, subject, text});
        };
    }
    web.thumbnailWanted = [this](const StoredFile& file) { m_thumbs->Queue(file); };
    m_api = std::make_unique<ServiceApi>(*m_storage, *m_auth, service);
    m_api->OnScreenshotStored([this](const StoredFile& file) { m_thumbs->Queue(file); });
    m_site = std::make_unique<WebSite>(*m_storage, *m_auth, web);
    if (m_shared) {
        // The database says when an account or its projects change, in any process.
        m_projects = std::make_unique<ProjectListCache>(kProjectListSeconds);
        m_api->CacheProjects(m_projects.get());
        m_shared->Listen(SharedState::Listener{
            [this](std::int64_t accountId) { m_auth->ForgetHere(accountId); },
            [this](std::int64_t accountId) { m_projects->Drop(accountId); },
            [this] { m_auth->Throttle().NoteFailureElsewhere(m_auth->Digest().Now()); }});
    }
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
    // The null tests allow a stop after a Start that failed early. On a normal exit this runs
    // twice, from main and from the destructor, so each step here has to bear being repeated.
    if (m_http) {
        m_http->Stop();
    }
    if (m_https) {
        m_https->Stop();
    }
}

} // namespace qs
