/*
 * Relays bytes between loopback clients and an upstream port, and can drop one connection's client
 * bytes from a chosen request on. The constructor opens the listening socket and starts the
 * acceptor thread; Accept gives each client a thread running Relay, which opens its own upstream
 * connection. The test's thread steers the relays through m_holdLine, guarded by m_mutex, and
 * through the atomic flags. The loops poll for at most 50 ms at a time, so they notice m_stop soon
 * after the destructor sets it.
 */
#include "e2e/tcp_forwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// send may take part of the data, so the rest is offered again: if 10000 of 16384 bytes go out,
// 6384 remain. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
// would end the test.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The caller owns the returned descriptor and closes it; -1 means no connection.
int ConnectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

} // namespace

// Binds to port 0, so the kernel picks a free port and getsockname reads it back. If a step fails,
// no thread starts and Port() stays 0, which callers can test.
TcpForwarder::TcpForwarder(int upstreamPort) : m_upstreamPort(upstreamPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    m_listen = fd;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { Accept(); });
}

TcpForwarder::~TcpForwarder()
{
    m_stop = true;
    if (m_acceptor.joinable()) {
        // The acceptor is joined first: it polls m_listen and adds to m_relays, so the socket can
        // be closed and the list walked without a lock only once it has ended.
        m_acceptor.join();
    }
    if (m_listen >= 0) {
        ::close(m_listen);
    }
    for (std::thread& relay : m_relays) {
        relay.join();
    }
}

// Takes effect at a relay's next read from its client; bytes already passed on are not affected.
void TcpForwarder::HoldFrom(const std::string& requestLine)
{
    const std::lock_guard lock(m_mutex);
    m_holdLine = requestLine;
}

void TcpForwarder::StopHolding()
{
    const std::lock_guard lock(m_mutex);
    m_holdLine.clear();
    m_held = false;
}

void TcpForwarder::Accept()
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 50) != 1) {
            continue;
        }
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            m_relays.emplace_back([this, client] { Relay(client); });
        }
    }
}

void TcpForwarder::Relay(int client)
{
    const int upstream = ConnectTo(m_upstreamPort);
    bool holding = false; // this connection's requests go no further
    char buffer[16384];
    while (!m_stop && upstream >= 0) {
        pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0) {
            continue;
        }
        // Hang-ups and errors are read as well: recv then returns 0 or less and ends the loop,
        // where ignoring them would make poll return at once again and again.
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            std::string_view bytes(buffer, static_cast<std::size_t>(n));
            if (!holding) {
                // A request of a kept-alive connection starts a read of its own: the program
                // waits for each answer before it sends the next request.
                const std::lock_guard lock(m_mutex);
                // The text must stand at the start of one read. With its trailing space, "POST
                // /items/uploadss " matches "POST /items/uploadss HTTP/1.1" but not "POST
                // /items/uploadss/5 HTTP/1.1".
                if (!m_holdLine.empty() && bytes.starts_with(m_holdLine)) {
                    // Stays set until this connection ends, even after StopHolding. The client is
                    // still read, so its sending does not block and its closing is noticed, but
                    // the bytes are dropped.
                    holding = true;
                    m_held = true;
                }
            }
            if (!holding && !WriteAll(upstream, bytes.data(), bytes.size())) {
                break;
            }
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
            if (n <= 0 || !WriteAll(client, buffer, static_cast<std::size_t>(n))) {
                break;
            }
        }
    }
    if (upstream >= 0) {
        ::close(upstream);
    }
    ::close(client);
}
