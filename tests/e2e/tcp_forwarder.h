#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback TCP forwarder between the program and the service's plain HTTP port, on a
// thread of its own, that can hold a request back: from the moment it is told, the first
// request whose request line starts with a given text (and whatever follows it on that
// connection) is never passed on, while its answers' way back stays open. So a test can cut
// the program off exactly between two requests of one send, however fast the machine is.
class TcpForwarder
{
public:
    explicit TcpForwarder(int upstreamPort);
    ~TcpForwarder();
    TcpForwarder(const TcpForwarder&) = delete;
    TcpForwarder& operator=(const TcpForwarder&) = delete;

    int Port() const { return m_port; }
    // Holds the first request that starts with `requestLine` ("POST /items/uploadss ").
    void HoldFrom(const std::string& requestLine);
    // Whether a request is held now.
    bool Holding() const { return m_held.load(); }
    // Passes everything on again (held bytes stay dropped; their connection is closed).
    void StopHolding();

private:
    void Accept();
    void Relay(int client);

    int m_listen = -1;
    int m_port = 0;
    int m_upstreamPort;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_held{false};
    mutable std::mutex m_mutex;
    std::string m_holdLine; // empty: nothing is held
    std::thread m_acceptor;
    std::vector<std::thread> m_relays;
};
