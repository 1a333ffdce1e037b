/*
 * Answers reachability questions with plain socket calls, and the functions share no state. One
 * walks the interface list, one judges a host name by its text alone, and one resolves a name and
 * tries its addresses in turn until a connection opens. A failed listing or lookup gives false,
 * not an error.
 */
#include "platform/http/network_state.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace http {

bool HasNetworkConnection()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    for (const ifaddrs* a = list; a && !found; a = a->ifa_next) {
        // An interface without an address can be listed with a null pointer, so this check must
        // precede reading the family.
        if (!a->ifa_addr) {
            continue;
        }
        const int family = a->ifa_addr->sa_family;
        const unsigned flags = a->ifa_flags;
        found = (family == AF_INET || family == AF_INET6) && (flags & IFF_UP) &&
                (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return found;
}

bool IsLoopbackHost(std::string_view host)
{
    std::string name(host);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // inet_pton rejects brackets, so "[::1]" has to become "::1" first.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    // ".localhost" is 10 characters long, so the size test demands a label before it:
    // "a.localhost" passes, ".localhost" alone does not.
    if (name == "localhost" || (name.size() > 10 && name.ends_with(".localhost"))) {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool CanConnect(const std::string& host, int port, int timeoutMs)
{
    if (host.empty() || port <= 0 || port > 65535) {
        return false;
    }
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return false;
    }
    bool open = false;
    for (const addrinfo* a = found; a && !open; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            open = true;
        } else if (errno == EINPROGRESS) {
            // A socket also polls as ready when its connect failed, so SO_ERROR must be zero
            // before it counts as open.
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            open = ::poll(&p, 1, timeoutMs) == 1 &&
                   ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    return open;
}

} // namespace http
