/*
 * Keeps the failure counts of accounts and addresses in one map under one mutex. A caller asks
 * Allowed before it checks a password and reports the outcome with Failed or Succeeded. A window
 * starts at the first failure and does not slide with later ones. m_entries repeats the map's size
 * after each change, so Allowed and Succeeded can return without the lock while nothing is
 * counted.
 */
#include "http/sign_in_throttle.h"

#include <algorithm>

namespace qs {

namespace {
std::string AccountKey(const std::string& account)
{
    return "a:" + account;
}
std::string AddressKey(const std::string& address)
{
    return "i:" + address;
}
constexpr std::size_t kMaxEntries = 100000;
} // namespace

// The caller must hold m_mutex. An expired entry is dropped on the way, which is why Allowed
// stores the size again.
bool SignInThrottle::Blocked(const std::string& key, std::int64_t now)
{
    const auto it = m_counts.find(key);
    if (it == m_counts.end()) {
        return false;
    }
    if (now - it->second.first >= m_window) {
        m_counts.erase(it);
        return false;
    }
    return it->second.failures >= m_limit;
}

void SignInThrottle::Add(const std::string& key, std::int64_t now)
{
    // Reaching kMaxEntries triggers a sweep of expired entries; those still in their window stay,
    // so no running count is lost.
    if (m_counts.size() >= kMaxEntries) {
        for (auto it = m_counts.begin(); it != m_counts.end();) {
            it = now - it->second.first >= m_window ? m_counts.erase(it) : std::next(it);
        }
    }
    Count& c = m_counts[key];
    // Zero failures marks an entry just created by operator[]. With a window of 900, a first
    // failure at 1000 and the next at 1900 start a new window with a count of 1.
    if (c.failures == 0 || now - c.first >= m_window) {
        c = Count{now, 0};
    }
    ++c.failures;
}

bool SignInThrottle::Allowed(const std::string& account, const std::string& address,
                             std::int64_t now)
{
    if (m_limit == 0 || m_entries.load(std::memory_order_relaxed) == 0) {
        return true;
    }
    std::lock_guard lock(m_mutex);
    const bool allowed = !Blocked(AccountKey(account), now) && !Blocked(AddressKey(address), now);
    m_entries = m_counts.size();
    return allowed;
}

void SignInThrottle::Failed(const std::string& account, const std::string& address,
                            std::int64_t now)
{
    if (m_limit == 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    Add(AccountKey(account), now);
    Add(AddressKey(address), now);
    m_entries = m_counts.size();
}

void SignInThrottle::Succeeded(const std::string& account)
{
    if (m_entries.load(std::memory_order_relaxed) == 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_counts.erase(AccountKey(account));
    m_entries = m_counts.size();
}

int SignInThrottle::RetryAfter(const std::string& account, const std::string& address,
                               std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    int wait = 0;
    for (const std::string& key : {AccountKey(account), AddressKey(address)}) {
        const auto it = m_counts.find(key);
        if (it != m_counts.end() && it->second.failures >= m_limit) {
            // With a window of 900, a first failure at 1000 and now at 1600, 300 seconds remain.
            // The longer wait of the two keys counts.
            wait = std::max(wait, static_cast<int>(it->second.first + m_window - now));
        }
    }
    return std::max(wait, 0);
}

} // namespace qs
