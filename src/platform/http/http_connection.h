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
// Requests on a connection run one after the other. A request sent while another one on
// the same connection is still waiting for the network (started by an event served during
// that wait) fails at once as a transport failure. Destroying the connection while one of
// its requests waits ends that transfer: the request's send then fails.
class HttpConnection
{
public:
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // The host name the connection was opened for, exactly as given.
    const std::string& HostName() const { return m_host; }
    int Port() const { return m_port; }
    // Whether one of its requests is waiting for the network now: true only for code that
    // runs from an event served during that wait.
    bool Busy() const;

    // A request for `path` on this connection; a path without a leading "/" names a
    // resource at the root of the host. `flags` are http_flags; kSecure selects TLS.
    // Requests are HTTP/1.0.
    std::unique_ptr<HttpRequest> OpenRequest(HttpVerb verb, const std::string& path,
                                             std::uint32_t flags);

private:
    friend class HttpSession;
    friend class HttpRequest;
    struct Handle;
    HttpConnection(std::shared_ptr<Handle> handle, std::string host, int port);

    std::shared_ptr<Handle> m_handle; // shared with its requests
    std::string m_host;
    int m_port;
};
