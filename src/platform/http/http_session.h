#pragma once

#include "platform/http/http_limits.h"
#include "platform/http/proxy_credential_store.h"

#include <memory>
#include <string>
#include <vector>

class HttpConnection;
struct SharedCookies;

struct HttpSessionOptions
{
    std::string userAgent;
    HttpLimits limits;
    // libcurl "connect to" entries ("HOST:PORT:CONNECT-HOST:CONNECT-PORT"): the request
    // still names HOST:PORT (and TLS checks the certificate for HOST) but the socket goes
    // to the other address. Empty for the program; tests map port 443 to a loopback port.
    std::vector<std::string> connectTo;
    // Proxy credentials shared by every connection of the session, and by other sessions
    // that are handed the same store. A session given none makes its own.
    std::shared_ptr<ProxyCredentialStore> proxyCredentials;
};

// The HTTP client of the program: user agent, the system's proxy configuration (the
// http_proxy, https_proxy, all_proxy and no_proxy environment variables), no cache, and an
// in-memory cookie store shared by every connection opened from it. A request blocks its
// caller, but runs on a thread of its own while the application's thread keeps serving
// its events (see HttpRequest). Requests are made from one thread.
class HttpSession
{
public:
    explicit HttpSession(HttpSessionOptions options);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // A connection to `host` and `port` (0 or less: the default port of the request's
    // scheme, 80 or 443) with automatic redirection off. Nothing is sent yet; the socket
    // is opened by the first request. `extraCaFile`, when not empty, names a PEM file of
    // certificates trusted in addition to the system's store.
    // Null when the client could not be set up.
    std::unique_ptr<HttpConnection> OpenConnection(const std::string& host, int port,
                                                   const std::string& extraCaFile = {});

    const HttpSessionOptions& Options() const { return m_options; }

private:
    HttpSessionOptions m_options;
    std::shared_ptr<SharedCookies> m_cookies; // outlives every connection's handle
};
