/*
 * Opens one TCP connection to a loopback port, optionally wraps it in TLS, and sends and receives
 * raw bytes over it. The constructor does all the connecting and reports no failure itself, so a
 * test asks IsConnected(), and Handshaken() with TLS, before going on. Send() and ReadAnswer()
 * then choose between the TLS session and the bare socket by whether a session exists.
 * ReadAnswer() also records whether the stream ended, which tells a closed connection from a
 * timeout.
 */
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// A socket to a loopback port, for requests no well-behaved client would send; with `tls`
// it speaks TLS (between `minVersion` and `maxVersion`, 0 for any) without checking the
// certificate. `source` names the loopback address to come from (127.x.y.z), as a client
// elsewhere would.
class RawClient
{
public:
    explicit RawClient(int port, bool tls = false, int minVersion = 0, int maxVersion = 0,
                       const char* source = nullptr)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (source) {
            sockaddr_in from = {};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, source, &from.sin_addr);
            // The source port stays 0, so the system picks one. When the address cannot be bound,
            // a new socket takes over and the connection comes from the default loopback address.
            if (bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
                close(m_fd);
                m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            }
        }
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(m_fd);
            // -1 stands for no connection: it skips the TLS setup below, makes IsConnected() false
            // and keeps the destructor from closing the descriptor twice.
            m_fd = -1;
        }
        if (tls && m_fd >= 0) {
            m_ctx = SSL_CTX_new(TLS_client_method());
            // Old versions need the lowest security level to be offered at all.
            SSL_CTX_set_security_level(m_ctx, 0);
            SSL_CTX_set_min_proto_version(m_ctx, minVersion);
            SSL_CTX_set_max_proto_version(m_ctx, maxVersion);
            m_ssl = SSL_new(m_ctx);
            SSL_set_fd(m_ssl, m_fd);
            SSL_set_tlsext_host_name(m_ssl, "localhost");
            // After a failed handshake the session object remains, so later calls still go through
            // TLS and not over the bare socket.
            m_handshake = SSL_connect(m_ssl) == 1;
        }
    }
    ~RawClient()
    {
        // SSL_set_fd leaves the descriptor with its owner, so it is closed separately below. No
        // TLS shutdown is sent; the server just sees the connection end.
        if (m_ssl) {
            SSL_free(m_ssl);
        }
        if (m_ctx) {
            SSL_CTX_free(m_ctx);
        }
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    // A copy would free the session and close the descriptor a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // One call may take only part of the bytes, so it repeats until all are out. An empty string
    // succeeds without sending. On a plain socket MSG_NOSIGNAL turns a connection closed by the
    // server into an error, where SIGPIPE would end the test process.
    bool Send(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                m_ssl ? SSL_write(m_ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                      : send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads one answer: up to the end of its body (by Content-Length) or until the server
    // closes the connection or `timeoutMs` passes. Whatever arrived.
    std::string ReadAnswer(int timeoutMs = 5000)
    {
        std::string in;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::size_t end = in.find("\r\n\r\n");
            if (end != std::string::npos) {
                // Lowering keeps the length, so a position found in the copy also holds in the
                // original. The name with its colon is 15 characters; stoul skips the space after
                // it and stops at the line end.
                const std::size_t cl = Lower(in.substr(0, end)).find("content-length:");
                if (cl != std::string::npos) {
                    const std::size_t length = std::stoul(in.substr(cl + 15));
                    // The 4 is the blank line's CRLF CRLF. With the headers ending at 40 and a
                    // length of 5, the answer is whole at 49 bytes. Without a Content-Length,
                    // reading goes on until close or timeout.
                    if (in.size() >= end + 4 + length) {
                        return in;
                    }
                }
            }
            // Counted from one fixed deadline, so a server sending a byte now and then cannot
            // stretch the wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                return in;
            }
            pollfd p{m_fd, POLLIN, 0};
            // Bytes already decrypted no longer show on the socket, so poll could wait for data
            // that is at hand; SSL_pending is asked first.
            if ((!m_ssl || SSL_pending(m_ssl) == 0) && poll(&p, 1, static_cast<int>(left)) <= 0) {
                return in;
            }
            char buffer[16384];
            const ssize_t n = m_ssl ? SSL_read(m_ssl, buffer, sizeof buffer)
                                    : recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // Set for an orderly end and for a read error alike, but not on a timeout.
                m_closed = true;
                return in;
            }
            in.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Whether the server closed the connection within `timeoutMs`.
    bool ClosedWithin(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            return false;
        }
        char c;
        // A closed connection also counts as readable, so the peek decides: 0 is an orderly end, a
        // negative result an error such as a reset. Unread data makes the answer false and stays
        // in place for the next read.
        return recv(m_fd, &c, 1, MSG_PEEK) <= 0;
    }

    bool IsConnected() const { return m_fd >= 0; }
    // With TLS: whether the handshake succeeded.
    bool Handshaken() const { return m_handshake; }
    bool Closed() const { return m_closed; }

    static int StatusOf(const std::string& answer)
    {
        // In "HTTP/1.1 200 OK" the code stands at positions 9 to 11. Anything too short or not
        // HTTP, such as the empty answer of a timeout, gives 0.
        return answer.rfind("HTTP/", 0) == 0 && answer.size() > 12 ? std::stoi(answer.substr(9, 3))
                                                                   : 0;
    }

private:
    static std::string Lower(std::string s)
    {
        for (char& c : s) {
            // tolower is undefined for negative values, which a plain char may hold for bytes
            // above 127.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return s;
    }
    int m_fd = -1;
    bool m_closed = false;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    bool m_handshake = false;
};
