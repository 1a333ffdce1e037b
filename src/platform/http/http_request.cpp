#include "platform/http/http_request.h"

#include "platform/http/curl_handle.h"
#include "platform/http/http_body_source.h"
#include "platform/http/http_session.h"
#include "platform/http/memory_body_source.h"
#include "platform/http/request_flags.h"
#include "platform/http/run_aside.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

struct Transfer
{
    std::string* answer;
    std::size_t limit;
    HttpBodySource* source;
    const std::atomic<bool>* cancel; // the connection was closed: end the transfer
    // Whether the request may reach the server more than once for one send.
    bool repeatable = true;
    int attempts = 0;       // times the request was about to go out
    bool heardBack = false; // an answer (at least its status line) since the last attempt
    std::vector<std::string>* headers = nullptr; // the header lines of the latest answer
    std::uint64_t length = 0;                    // of the body
    std::uint64_t bodyRead = 0;                  // pulled by the connection on this attempt
    bool wentOut = false;                        // the whole body was pulled, at least once
};

std::size_t OnAnswerBytes(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (transfer->answer->size() + n > transfer->limit) {
        return 0; // aborts the transfer: an answer beyond the limit is not kept
    }
    transfer->answer->append(data, n);
    return n;
}

std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user)
{
    const std::size_t n = size * count;
    if (auto* transfer = static_cast<Transfer*>(user)) {
        transfer->heardBack = true;
        if (transfer->headers) {
            std::string_view line(data, n);
            // A status line starts a new answer (after a 100 or a challenge): only the last
            // answer's headers are kept.
            if (line.starts_with("HTTP/")) {
                transfer->headers->clear();
            } else if (transfer->headers->size() < 200) {
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                    line.remove_suffix(1);
                }
                if (!line.empty()) {
                    transfer->headers->emplace_back(line);
                }
            }
        }
    }
    return n;
}

// Called before the request goes out on a connection, each time it does. libcurl sends
// again by itself in two cases: to answer an authentication challenge (an answer came
// back first) and, silently, when a kept-alive connection turned out to be dead with
// nothing heard back. In the second case the server may well have received and acted on
// the request already, so a request that is not safe to repeat stops here and fails as a
// transport failure instead of being filed twice.
int OnPrerequest(void* user, char*, char*, int, int)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (!transfer) {
        return CURL_PREREQFUNC_OK;
    }
    if (transfer->attempts > 0 && !transfer->heardBack && !transfer->repeatable) {
        return CURL_PREREQFUNC_ABORT;
    }
    ++transfer->attempts;
    transfer->heardBack = false;
    transfer->bodyRead = 0;
    if (!transfer->source) {
        transfer->wentOut = true; // nothing to pull: the request is out with its head
    }
    return CURL_PREREQFUNC_OK;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    return transfer && transfer->cancel->load() ? 1 : 0;
}

std::size_t OnBodyBytes(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = transfer->source ? transfer->source->Read(buffer, size * count) : 0;
    transfer->bodyRead += n;
    if (transfer->bodyRead >= transfer->length) {
        transfer->wentOut = true;
    }
    return n;
}

// libcurl rewinds the body when it must send it again, for example after the server
// answered the first attempt with an authentication challenge.
int OnSeekBody(void* user, curl_off_t offset, int origin)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (!transfer->source || offset != 0 || origin != SEEK_SET) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    return transfer->source->Rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string_view HeaderName(std::string_view line)
{
    const std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view{} : Trim(line.substr(0, colon));
}

} // namespace

HttpRequest::HttpRequest(std::shared_ptr<HttpConnection::Handle> connection, HttpVerb verb,
                         std::string url, std::uint32_t flags)
    : m_connection(std::move(connection)), m_verb(verb), m_url(std::move(url)), m_flags(flags)
{
}

HttpRequest::~HttpRequest() = default;

bool HttpRequest::HasHeader(std::string_view name) const
{
    return std::any_of(m_headers.begin(), m_headers.end(), [name](const std::string& line) {
        return SameName(HeaderName(line), name);
    });
}

void HttpRequest::AddRequestHeaders(std::string_view lines)
{
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view{} : lines.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string_view name = HeaderName(line);
        if (!name.empty() && !HasHeader(name)) {
            m_headers.emplace_back(line);
        }
    }
}

void HttpRequest::SetUserName(const std::string& user)
{
    m_user = user;
}

void HttpRequest::SetPassword(const std::string& password)
{
    m_password = password;
}

void HttpRequest::SetProxyCredentials(const std::string& user, const std::string& password)
{
    m_proxy.emplace(user, password);
    const std::string proxy = ProxyCredentialStore::ProxyFor(m_url);
    if (!proxy.empty()) {
        m_connection->proxyCredentials->Remember(proxy, {user, password});
    }
}

bool HttpRequest::Send(std::string_view body)
{
    MemoryBodySource source(body);
    const bool hasBody = !body.empty() || m_verb == HttpVerb::Post;
    return Perform(hasBody ? &source : nullptr, body.size());
}

bool HttpRequest::SendStream(HttpBodySource& source, std::uint64_t length)
{
    return Perform(&source, length);
}

std::size_t HttpRequest::Read(char* buffer, std::size_t size)
{
    const std::size_t n = std::min(size, m_answer.size() - m_readPos);
    std::memcpy(buffer, m_answer.data() + m_readPos, n);
    m_readPos += n;
    return n;
}

std::string HttpRequest::ResponseHeader(std::string_view name) const
{
    for (const std::string& line : m_answerHeaders) {
        if (SameName(HeaderName(line), name)) {
            return std::string(Trim(std::string_view(line).substr(line.find(':') + 1)));
        }
    }
    return {};
}

bool HttpRequest::Perform(HttpBodySource* source, std::uint64_t length)
{
    m_status = 0;
    m_answer.clear();
    m_readPos = 0;
    m_answerHeaders.clear();
    m_bWentOut = false;
    HttpConnection::Handle& connection = *m_connection;
    // A closed connection sends nothing more; a busy one is in the middle of a transfer
    // that this request was started during (from an event served while it waits).
    if (connection.closed || connection.busy) {
        return false;
    }
    CURL* easy = connection.easy;
    // Kept by the connection for the requests after this one, as the server's challenge
    // is answered with them.
    if (m_user) {
        curl_api::easy_setopt(easy, CURLOPT_USERNAME, m_user->c_str());
    }
    if (m_password) {
        curl_api::easy_setopt(easy, CURLOPT_PASSWORD, m_password->c_str());
    }
    if (m_proxy) {
        curl_api::easy_setopt(easy, CURLOPT_PROXYUSERNAME, m_proxy->first.c_str());
        curl_api::easy_setopt(easy, CURLOPT_PROXYPASSWORD, m_proxy->second.c_str());
    }

    // HTTP/1.0 closes the connection after every answer unless asked to keep it. libcurl's
    // "Accept: */*" is dropped unless the caller gave an Accept line: requests carry no
    // accept-type list of their own.
    std::vector<std::string> lines = m_headers;
    if ((m_flags & http_flags::kKeepConnection) && !HasHeader("Connection")) {
        lines.emplace_back("Connection: Keep-Alive");
    }
    if (!HasHeader("Accept")) {
        lines.emplace_back("Accept:");
    }
    curl_slist* headers = nullptr;
    for (const std::string& line : lines) {
        curl_slist* grown = curl_api::slist_append(headers, line.c_str());
        if (!grown) {
            curl_api::slist_free_all(headers);
            return false;
        }
        headers = grown;
    }

    Transfer transfer{&m_answer, connection.limits.maxAnswerBytes, source, &connection.cancel};
    transfer.repeatable = m_verb != HttpVerb::Post;
    transfer.headers = &m_answerHeaders;
    transfer.length = source ? length : 0;
    curl_api::easy_setopt(easy, CURLOPT_URL, m_url.c_str());
    // Without TLS only Digest, which never sends the password itself: whoever answers on a
    // plain port (a captive portal, a man in the middle, a mistyped host) and asks for
    // Basic gets no credentials, and the request ends with its 401 as a refusal. Over TLS
    // any scheme the server asks for.
    //
    // Digest alone would make libcurl use it at once, before any challenge, and so open
    // every POST with an empty "probe" POST that a server without authentication answers
    // (and acts on) before the real one follows. Bearer beside it sends nothing (no token
    // is ever set) but keeps the choice open until the server has asked, exactly as with
    // any scheme: the request goes out once, with its body, unauthenticated.
    const bool secure = (m_flags & http_flags::kSecure) != 0;
    curl_api::easy_setopt(
        easy, CURLOPT_HTTPAUTH,
        static_cast<long>(secure ? CURLAUTH_ANY : CURLAUTH_DIGEST | CURLAUTH_BEARER));
    // Credentials the user gave this proxy earlier in the session, on any connection.
    if (const auto proxy =
            connection.proxyCredentials->Find(ProxyCredentialStore::ProxyFor(m_url))) {
        curl_api::easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy->user.c_str());
        curl_api::easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy->password.c_str());
    }
    curl_api::easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    curl_api::easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_api::easy_setopt(easy, CURLOPT_PREREQFUNCTION, &OnPrerequest);
    curl_api::easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    curl_api::easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_api::easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnAnswerBytes);
    curl_api::easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_api::easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_api::easy_setopt(easy, CURLOPT_TIMEOUT,
                          connection.limits.TotalSecondsFor(source ? length : 0));
    curl_api::easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_api::easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_api::easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    if (source) {
        curl_api::easy_setopt(easy, CURLOPT_POST, 1L);
        curl_api::easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
        curl_api::easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
        curl_api::easy_setopt(easy, CURLOPT_READFUNCTION, &OnBodyBytes);
        curl_api::easy_setopt(easy, CURLOPT_READDATA, &transfer);
        curl_api::easy_setopt(easy, CURLOPT_SEEKFUNCTION, &OnSeekBody);
        curl_api::easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
    } else {
        curl_api::easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    if (m_verb == HttpVerb::Delete) {
        curl_api::easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else if (m_verb == HttpVerb::Get && source) {
        curl_api::easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
    }

    // On a thread of its own, while this one serves its events. Those may close the
    // connection (which ends the transfer) but never send on it: it is busy.
    CURLcode code = CURLE_OK;
    connection.busy = true;
    http::RunAside([&] { code = curl_api::easy_perform(easy); });
    connection.busy = false;

    long status = 0;
    curl_api::easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    long connectStatus = 0;
    curl_api::easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectStatus);

    // Nothing of this transfer may outlive it on the handle.
    curl_api::easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_api::easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
    curl_api::easy_setopt(easy, CURLOPT_PREREQDATA, nullptr);
    curl_api::easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    curl_api::easy_setopt(easy, CURLOPT_READDATA, nullptr);
    curl_api::easy_setopt(easy, CURLOPT_SEEKDATA, nullptr);
    curl_api::easy_setopt(easy, CURLOPT_XFERINFODATA, nullptr);
    curl_api::slist_free_all(headers);
    // An empty body is out once the request was on its way.
    m_bWentOut = transfer.wentOut || (source && length == 0 && transfer.attempts > 0);
    if (connection.closed) {
        m_answer.clear();
        return false;
    }

    if (code == CURLE_OK) {
        m_status = static_cast<int>(status);
        return true;
    }
    // A proxy that refuses a CONNECT tunnel without credentials ends the transfer with a
    // receive error; it is the same answer as a plain proxy's 407.
    if (connectStatus == 407) {
        m_status = 407;
        m_answer.clear();
        return true;
    }
    m_answer.clear();
    return false;
}
