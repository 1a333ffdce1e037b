#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qs {

// What the service's answers depend on, beyond what is stored.
struct ServiceConfig
{
    // The account's web domain in the remote-login answer: the host name browsers reach
    // the TLS site at, with ":port" when that is not 443.
    std::string fullDomain = "localhost";
    // Host names that play the plug-ins host: there the project-list probe is answered
    // without credentials, so that the program goes on to fetch the update document.
    std::vector<std::string> pluginsHosts = {"plugins.localhost"};
    int codeSeconds = 120;                  // life of a remote-login code
    std::size_t maxXmlBytes = 64 * 1024;    // item and sign-up documents
    std::size_t maxUploadBytes = 32u << 20; // one multipart upload
    std::size_t maxTextChars = 4000;        // subject, description and other item texts
    std::int64_t quotaBytes = 0;            // what an account's stored files may take; 0: no limit
    unsigned uploadsPerMinute = 120;        // per account; 0: no limit
    // How long an idempotency key keeps its answer: far longer than a client keeps trying
    // to deliver one report.
    std::int64_t keySeconds = 7 * 24 * 3600;
};

} // namespace qs
