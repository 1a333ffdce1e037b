#include "platform/http/http_session.h"

#include "platform/http/curl_handle.h"

#include <mutex>

namespace {

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    static_cast<SharedCookies*>(user)->locks[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user)
{
    static_cast<SharedCookies*>(user)->locks[data].unlock();
}

} // namespace

HttpSession::HttpSession(HttpSessionOptions options)
    : m_options(std::move(options)), m_cookies(std::make_shared<SharedCookies>())
{
    if (!m_options.proxyCredentials) {
        m_options.proxyCredentials = std::make_shared<ProxyCredentialStore>();
    }
}

HttpSession::~HttpSession() = default;

std::unique_ptr<HttpConnection> HttpSession::OpenConnection(const std::string& host, int port,
                                                            const std::string& extraCaFile)
{
    auto handle = std::make_shared<HttpConnection::Handle>();
    handle->cookies = m_cookies;
    handle->limits = m_options.limits;
    handle->proxyCredentials = m_options.proxyCredentials;
    // libcurl is loaded with the first connection, not with the session (which the program
    // makes at its start); so is the cookie store that the session's connections share, as
    // the requests of one browser session would. Transfers run on threads of their own, so
    // the store is locked.
    std::call_once(m_cookies->made, [&cookies = *m_cookies] {
        cookies.share = curl_api::share_init();
        if (cookies.share) {
            curl_api::share_setopt(cookies.share, CURLSHOPT_LOCKFUNC, &LockShare);
            curl_api::share_setopt(cookies.share, CURLSHOPT_UNLOCKFUNC, &UnlockShare);
            curl_api::share_setopt(cookies.share, CURLSHOPT_USERDATA, &cookies);
            curl_api::share_setopt(cookies.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        }
    });
    handle->easy = curl_api::easy_init();
    if (!handle->easy || host.empty()) {
        return nullptr;
    }
    handle->caFile = extraCaFile;
    for (const std::string& entry : m_options.connectTo) {
        curl_slist* grown = curl_api::slist_append(handle->connectTo, entry.c_str());
        if (!grown) {
            return nullptr;
        }
        handle->connectTo = grown;
    }

    CURL* easy = handle->easy;
    // Settings that hold for every request of the connection. Request-specific ones are set
    // by HttpRequest before each transfer.
    curl_api::easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_api::easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_api::easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_api::easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_api::easy_setopt(easy, CURLOPT_USERAGENT, m_options.userAgent.c_str());
    curl_api::easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    // An empty file name switches the in-memory cookie engine on without reading a file.
    curl_api::easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    if (m_cookies->share) {
        curl_api::easy_setopt(easy, CURLOPT_SHARE, m_cookies->share);
    }
    curl_api::easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_api::easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!handle->caFile.empty()) {
        // CAINFO replaces the built-in bundle, so the system's directory of trusted
        // certificates is named as well: the extra file adds to the store.
        curl_api::easy_setopt(easy, CURLOPT_CAINFO, handle->caFile.c_str());
        curl_api::easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    if (handle->connectTo) {
        curl_api::easy_setopt(easy, CURLOPT_CONNECT_TO, handle->connectTo);
    }
    const HttpLimits& limits = m_options.limits;
    curl_api::easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_api::easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_api::easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_api::easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                          static_cast<curl_off_t>(limits.maxAnswerBytes));

    return std::unique_ptr<HttpConnection>(new HttpConnection(std::move(handle), host, port));
}
