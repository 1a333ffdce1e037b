/*
 * Answers two questions about the local machine without sending traffic: whether an interface
 * other than loopback is usable, and whether a host string means this machine.
 */
#include "platform/http/network_state.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>

namespace http {

bool HasNetworkConnection()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    for (const ifaddrs* a = list; a && !found; a = a->ifa_next) {
        if (!a->ifa_addr) {
            continue;
        }
        const int family = a->ifa_addr->sa_family;
        const unsigned flags = a->ifa_flags;
        // IFF_UP alone is not enough, since an interface with its cable unplugged can be up
        // without IFF_RUNNING.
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
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    // The suffix is ten characters long, so a bare ".localhost" fails and "a.localhost" passes.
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

} // namespace http
