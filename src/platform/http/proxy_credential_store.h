#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

// Proxy credentials that the user entered once, kept for the rest of the session and
// handed to every connection that goes through the same proxy, so that a new connection
// (the next sign-in probe, the sign-up's own client, the update fetch) does not ask again.
// Keyed by the proxy's address as the environment names it; a different proxy never sees
// another proxy's credentials.
class ProxyCredentialStore
{
public:
    struct Credentials
    {
        std::string user;
        std::string password;
    };

    void Remember(const std::string& proxy, Credentials credentials)
    {
        m_byProxy[proxy] = std::move(credentials);
    }

    std::optional<Credentials> Find(const std::string& proxy) const
    {
        const auto found = m_byProxy.find(proxy);
        if (found == m_byProxy.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    // The proxy that the system's configuration (http_proxy, https_proxy, all_proxy, with
    // the same precedence as the HTTP client) names for `url`; empty when there is none.
    static std::string ProxyFor(const std::string& url);

private:
    std::map<std::string, Credentials> m_byProxy;
};
