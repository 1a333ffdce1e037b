#pragma once

#include <string>
#include <string_view>

namespace http {

// True when at least one network interface other than loopback is up and running with an
// address. Loopback alone does not count as a network connection.
bool HasNetworkConnection();

// True for host names that can only mean this machine: "localhost" and names under
// ".localhost", 127.0.0.0/8 and ::1 (with or without brackets). No name is looked up.
bool IsLoopbackHost(std::string_view host);

// Whether a TCP connection to `host` on `port` opens within `timeoutMs`: the cheapest sign
// that a service is there again. The connection is closed at once; nothing is sent.
bool CanConnect(const std::string& host, int port, int timeoutMs);

} // namespace http
