#include "platform/http/http_connection.h"

#include "platform/http/curl_handle.h"
#include "platform/http/http_request.h"
#include "platform/http/request_flags.h"

HttpConnection::HttpConnection(std::shared_ptr<Handle> handle, std::string host, int port)
    : m_handle(std::move(handle)), m_host(std::move(host)), m_port(port)
{
}

HttpConnection::~HttpConnection()
{
    // A request still waiting for the network holds the handle: its transfer ends now and
    // its send fails; the handle goes with the last request.
    m_handle->closed = true;
    m_handle->cancel = true;
}

bool HttpConnection::Busy() const
{
    return m_handle->busy;
}

std::unique_ptr<HttpRequest> HttpConnection::OpenRequest(HttpVerb verb, const std::string& path,
                                                         std::uint32_t flags)
{
    const bool secure = (flags & http_flags::kSecure) != 0;
    // An IPv6 literal needs brackets inside an address.
    const bool v6 = m_host.find(':') != std::string::npos && m_host.front() != '[';
    std::string url = secure ? "https://" : "http://";
    url += v6 ? "[" + m_host + "]" : m_host;
    // No port (0 or less) means the scheme's default one.
    if (m_port > 0) {
        url += ':';
        url += std::to_string(m_port);
    }
    if (path.empty() || path.front() != '/') {
        url += '/';
    }
    url += path;
    return std::unique_ptr<HttpRequest>(new HttpRequest(m_handle, verb, std::move(url), flags));
}
