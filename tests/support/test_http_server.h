#pragma once

#include <QString>
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A scriptable HTTP server for the client's tests, on a loopback port that the system
// picks. Each test queues the answers (status, headers, body, or raw bytes for broken
// answers), may demand Basic or Digest authentication, and reads back every request as it
// arrived, byte for byte, with the connection that carried it. With TLS it serves a
// certificate for "localhost" and 127.0.0.1 generated when the server starts.
//
// Written on plain sockets (and OpenSSL for TLS) rather than on an HTTP server library:
// the tests compare the exact header bytes the client sends ("Content-Length:0" without a
// blank), and need answers that no conforming server library produces (a status line that
// is not HTTP, a connection dropped in the middle of an answer, a stall).
class TestHttpServer
{
public:
    enum class Scheme
    {
        None,
        Basic,
        Digest
    };

    struct Answer
    {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string raw;                           // when set, sent instead of a formed answer
        std::size_t dropAfter = std::string::npos; // close after this many answer bytes
        int stallMs = 0;                           // wait this long before answering
        // When above 0: the answer goes out a few bytes at a time at this rate.
        int trickleBytesPerSecond = 0;
        bool close = false; // close the connection after this answer
    };

    struct Request
    {
        int connection = 0; // 1-based, in the order connections were accepted
        std::string method;
        std::string target;
        std::string version;                                      // "HTTP/1.0"
        std::vector<std::pair<std::string, std::string>> headers; // names and values as sent
        std::string head; // request line and header lines up to the blank line, as sent
        std::string body;
        bool authorised = false;
        bool tls = false;

        // The value of the first header of that name (case-insensitive), after the colon
        // and any blanks; empty when absent.
        std::string Header(const std::string& name) const;
        bool HasHeader(const std::string& name) const;
    };

    // `port` 0: one the system picks (a service that comes back uses the port it had).
    explicit TestHttpServer(bool tls = false, int port = 0);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    bool IsListening() const { return m_listenFd >= 0; }
    int Port() const { return m_port; }
    // The PEM file of the server's certificate (TLS only).
    QString CaFile() const { return m_caFile; }

    // From now on, requests without valid credentials for `user` get 401 with a challenge
    // of `scheme`, without using up a queued answer.
    void RequireAuth(Scheme scheme, const std::string& user, const std::string& password);
    // From now on the server acts as a proxy that wants Basic credentials: requests without
    // them get 407 with a challenge, without using up a queued answer.
    void RequireProxyAuth(const std::string& user, const std::string& password);
    // From now on each authorised request is first offered to `responder` (on the server's
    // thread, under its lock): an answer it gives is sent instead of a queued one. Empty: none.
    using Responder = std::function<std::optional<Answer>(const Request&)>;
    void SetResponder(Responder responder);
    void Enqueue(Answer answer);
    void SetDefault(Answer answer); // used when the queue is empty (200, empty body at first)
    // From now on request bodies are read at no more than this many bytes per second (0:
    // as fast as they come), as a slow line would carry an upload.
    void SetBodyReadRate(int bytesPerSecond) { m_bodyReadRate = bytesPerSecond; }

    std::vector<Request> Requests() const;
    std::vector<int> RequestsPerConnection() const;
    int ConnectionCount() const;

private:
    struct Tls;
    class Io;

    void AcceptLoop();
    void Serve(int fd, int connection);
    Answer Decide(Request& request);
    bool Authorised(const Request& request) const;
    std::string Challenge() const;

    int m_listenFd = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    QString m_caFile;
    std::unique_ptr<Tls> m_tls;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_bodyReadRate{0};
    std::thread m_acceptor;

    mutable std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::vector<int> m_openFds;
    std::deque<Answer> m_queue;
    Responder m_responder;
    Answer m_default;
    Scheme m_scheme = Scheme::None;
    std::string m_user;
    std::string m_password;
    std::string m_nonce;
    std::string m_proxyCredentials; // base64 of user:password; empty when not a proxy
    std::vector<Request> m_requests;
    std::vector<int> m_perConnection;
};
