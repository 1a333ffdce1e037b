#pragma once

#include "api/service_config.h"
#include "http/exchange.h"
#include "http/request.h"
#include "http/response.h"
#include "storage/records.h"
#include "web/address_rate.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qs {

class Authenticator;
class ProjectListCache;
class Storage;

// The requests the desktop program makes: the project list, sign-up, the remote-login
// code, sign-out, the update document, new items and their uploads.
class ServiceApi
{
public:
    ServiceApi(Storage& storage, Authenticator& auth, ServiceConfig config);

    // What to do with a request of ours, decided from its head: requests that need an
    // account are authenticated here, before any of their body is read. Nothing when the
    // path is not ours.
    std::optional<Admission> Admit(const Request& head);

    const ServiceConfig& Config() const { return m_config; }
    // Hears of every screenshot stored (to make its thumbnail).
    void OnScreenshotStored(std::function<void(const StoredFile&)> stored)
    {
        m_stored = std::move(stored);
    }
    // Keeps project lists in `cache` (which outlives this); without one each is read anew.
    void CacheProjects(ProjectListCache* cache) { m_projects = cache; }

private:
    Response ActiveProjects(const Request& request);
    Response SignUp(const Request& request);
    Response RemoteLoginCode(const Request& request);
    Response Logout(const Request& request);
    Response UpdateDocument();
    Admission CreateItem(const Request& head);
    // `key`: the request's idempotency key, or empty.
    Response CreateItem(const Request& request, const Account& account, const std::string& key);
    Admission Upload(const Request& head);
    // Removes expired idempotency keys at most once an hour, as keyed requests come in.
    void SweepKeysWhenDue(std::int64_t now);
    bool IsPluginsHost(const Request& request) const;

    Storage& m_storage;
    Authenticator& m_auth;
    ServiceConfig m_config;
    std::function<void(const StoredFile&)> m_stored;
    AddressRate m_uploadRate; // keyed by account id
    ProjectListCache* m_projects = nullptr;
    std::atomic<std::int64_t> m_nextKeySweep{0};
};

// The key of the announced version in the settings table.
inline constexpr char kAnnouncedVersionKey[] = "announced_version";

} // namespace qs
