#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs {

// One request as the handlers see it: everything arrived, the body in memory.
struct Request
{
    std::string method;  // "GET", "POST", ...
    std::string target;  // the request target as sent: path and query, not decoded
    std::string path;    // the decoded path, always starting with "/"
    std::string version; // "HTTP/1.0", "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::vector<std::pair<std::string, std::string>> query;   // decoded arguments
    std::string body;
    std::string clientAddress; // numeric, without port
    bool tls = false;

    // The first header of that name (compared without case); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    std::string Query(std::string_view name) const;
    // The value of one cookie of the Cookie header; empty when absent.
    std::string Cookie(std::string_view name) const;
    // The Host header without its port, in lower case.
    std::string HostName() const;
};

} // namespace qs
