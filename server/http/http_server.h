#pragma once

#include "http/exchange.h"
#include "http/request.h"
#include "http/response.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qs {

struct HttpServerOptions
{
    std::string address = "127.0.0.1"; // numeric IPv4 or IPv6 address to listen on
    int port = 0;                      // 0: the system picks one (see HttpServer::Port)
    std::string certPem;               // both set: the listener speaks TLS
    std::string keyPem;
    unsigned threads = 4;                 // worker threads, each with its own epoll set
    unsigned idleTimeoutSeconds = 30;     // a client that sends nothing for this long is cut off
    unsigned connectionLimit = 1024;      // connections at once
    unsigned perAddressLimit = 64;        // connections at once from one address
    std::size_t headerMemory = 32 * 1024; // request line and headers of one request
    // A request's line and headers (and, on a new connection, the TLS handshake) must be
    // in within this time, however the bytes trickle in; on a kept connection the next
    // request's head gets the idle time-out.
    unsigned headSeconds = 10;
    // A body must arrive at this average rate at least, once its first seconds are over.
    std::size_t minBodyBytesPerSecond = 4096;
    unsigned bodyGraceSeconds = 10;
    // Proxies (numeric addresses) whose X-Forwarded-For and X-Forwarded-Proto are taken
    // as the client's address and whether it came over TLS. From any other peer they are
    // ignored. Their connections carry many clients, so the per-address limit spares them.
    std::vector<std::string> trustedProxies;
};

// The HTTP listener: libmicrohttpd with a pool of threads on epoll, optionally TLS through
// GnuTLS. The handler sees each request once its head has arrived and decides there, before
// any of the body is read, whether to answer at once or where the body goes; it runs on the
// pool's threads, so it must be thread-safe. A watchdog thread cuts connections whose head
// or body trickles in too slowly.
class HttpServer
{
public:
    using Handler = std::function<Admission(const Request& head)>;

    HttpServer(HttpServerOptions options, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Starts listening; false with a reason in `error` when it cannot.
    bool Start(std::string& error);
    void Stop();
    int Port() const { return m_port; }
    bool Tls() const { return !m_options.certPem.empty(); }
    const HttpServerOptions& Options() const { return m_options; }

    struct Impl;

private:
    friend struct Dispatch;
    // An answer with what every answer of this listener carries.
    Response Finished(const Request& request, Response response) const;
    // A request relayed by a trusted proxy: the client's address and TLS as it says.
    void FromProxy(Request& request) const;
    HttpServerOptions m_options;
    Handler m_handler;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};

} // namespace qs
