#pragma once

#include "http/request.h"
#include "http/response.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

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
    // Largest body for a path; anything above gets 413 before it is read.
    std::function<std::size_t(const std::string& path)> bodyLimit;
};

// The HTTP listener: libmicrohttpd with a pool of threads on epoll, optionally TLS through
// GnuTLS. It collects each request (with its whole body, up to the limit) and hands it to
// the handler on one of the pool's threads, so the handler must be thread-safe.
class HttpServer
{
public:
    using Handler = std::function<Response(const Request&)>;

    HttpServer(HttpServerOptions options, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Starts listening; false with a reason in `error` when it cannot.
    bool Start(std::string& error);
    void Stop();
    int Port() const { return m_port; }
    bool Tls() const { return !m_options.certPem.empty(); }

    struct Impl;

private:
    friend struct Dispatch;
    HttpServerOptions m_options;
    Handler m_handler;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};

} // namespace qs
