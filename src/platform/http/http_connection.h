#pragma once

#include "platform/http/http_verb.h"

#include <cstdint>
#include <memory>
#include <string>

class HttpRequest;
struct HttpSessionOptions;

// One connection to one host and port: one libcurl handle, so that the kept-alive socket
// and the authentication learned on it (scheme, user name, password) carry over from one
// request to the next. They never move to another host: a connection is opened for one
// host and port and all it learned dies with it.
//
// Requests on a connection run one after the other; at most one exists at a time.
class HttpConnection
{
public:
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // The host name the connection was opened for, exactly as given.
    const std::string& HostName() const { return m_host; }
    int Port() const { return m_port; }

    // A request for `path` on this connection; a path without a leading "/" names a
    // resource at the root of the host. `flags` are http_flags; kSecure selects TLS.
    // Requests are HTTP/1.0.
    std::unique_ptr<HttpRequest> OpenRequest(HttpVerb verb, const std::string& path,
                                             std::uint32_t flags);

private:
    friend class HttpSession;
    friend class HttpRequest;
    struct Handle;
    HttpConnection(std::unique_ptr<Handle> handle, std::string host, int port,
                   const HttpSessionOptions& options);

    std::unique_ptr<Handle> m_handle;
    std::string m_host;
    int m_port;
    const HttpSessionOptions& m_options;
};
