#pragma once

#include "api/service_config.h"
#include "http/request.h"
#include "http/response.h"

#include <optional>

namespace qs {

class Authenticator;
class Storage;

// The requests the desktop program makes: the project list, sign-up, the remote-login
// code, sign-out, the update document, new items and their uploads.
class ServiceApi
{
public:
    ServiceApi(Storage& storage, Authenticator& auth, ServiceConfig config);

    // The answer when `request` is one of ours; nothing when the path is not.
    std::optional<Response> Handle(const Request& request);
    // Largest body accepted for a path.
    std::size_t BodyLimit(const std::string& path) const;

    const ServiceConfig& Config() const { return m_config; }

private:
    Response ActiveProjects(const Request& request);
    Response SignUp(const Request& request);
    Response RemoteLoginCode(const Request& request);
    Response Logout(const Request& request);
    Response UpdateDocument();
    Response CreateItem(const Request& request);
    Response Upload(const Request& request);
    bool IsPluginsHost(const Request& request) const;

    Storage& m_storage;
    Authenticator& m_auth;
    ServiceConfig m_config;
};

// The key of the announced version in the settings table.
inline constexpr char kAnnouncedVersionKey[] = "announced_version";

} // namespace qs
