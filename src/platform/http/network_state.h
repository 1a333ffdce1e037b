#pragma once

#include <string_view>

namespace http {

// True when at least one network interface other than loopback is up and running with an
// address. Loopback alone does not count as a network connection.
bool HasNetworkConnection();

// True for host names that can only mean this machine: "localhost" and names under
// ".localhost", 127.0.0.0/8 and ::1 (with or without brackets). No name is looked up.
bool IsLoopbackHost(std::string_view host);

} // namespace http
