/*
 * Slows down password guessing by counting failed sign-ins per account and address together, per
 * account, and per address. Failed adds to all three counts, Allowed and RetryAfter read them, and
 * Succeeded clears the pair's count and notes the pair as known. The counts live in m_counts under
 * m_mutex, or in m_shared when that is set; known pairs sit in m_known under a lock of their own.
 * Where both locks are held, m_mutex is taken before m_knownMutex, and that order must stay.
 */
#include "http/sign_in_throttle.h"

#include "storage/shared_state.h"

#include <algorithm>
#include <shared_mutex>

namespace qs {

namespace {
std::string PairKey(const std::string& account, const std::string& address)
{
    // The line break keeps the two fields apart, so that "ab" with "c" and "a" with "bc" give
    // different keys.
    return "p:" + account + '\n' + address;
}
std::string AccountKey(const std::string& account)
{
    return "a:" + account;
}
std::string AddressKey(const std::string& address)
{
    return "i:" + address;
}
constexpr std::size_t kMaxEntries = 100000;
constexpr int kRefreshSeconds = 3600;
} // namespace

// Seconds until the key may try again, 0 for at once. The window runs from the first failure: with
// a window of 900, a first failure at 1000 and the limit reached, the answer at 1300 is 600.
// m_mutex must be held, as an expired entry is erased here.
int SignInThrottle::Wait(const std::string& key, unsigned limit, std::int64_t now)
{
    const auto it = m_counts.find(key);
    if (it == m_counts.end()) {
        return 0;
    }
    if (now - it->second.first >= m_window) {
        m_counts.erase(it);
        return 0;
    }
    return it->second.failures >= limit
               ? std::max(1, static_cast<int>(it->second.first + m_window - now))
               : 0;
}

bool SignInThrottle::Known(const std::string& account, const std::string& address, std::int64_t now)
{
    std::shared_lock lock(m_knownMutex);
    const auto it = m_known.find(PairKey(account, address));
    return it != m_known.end() && now - it->second < kKnownSeconds;
}

int SignInThrottle::WaitLocked(const std::string& account, const std::string& address,
                               std::int64_t now)
{
    int wait = std::max(Wait(PairKey(account, address), m_limit, now),
                        Wait(AddressKey(address), m_limit * kWideFactor, now));
    const int accountWait = Wait(AccountKey(account), m_limit * kWideFactor, now);
    // The account-wide count is waived for a known pair, so failures from other addresses do not
    // shut users out where they have signed in before. The pair and address limits still hold.
    if (accountWait > 0 && !Known(account, address, now)) {
        wait = std::max(wait, accountWait);
    }
    m_entries = m_counts.size();
    return wait;
}

void SignInThrottle::Add(const std::string& key, std::int64_t now)
{
    if (m_counts.size() >= kMaxEntries) {
        for (auto it = m_counts.begin(); it != m_counts.end();) {
            it = now - it->second.first >= m_window ? m_counts.erase(it) : std::next(it);
        }
    }
    Count& c = m_counts[key];
    // A new or expired count starts its window now; later failures within the window do not move
    // its start.
    if (c.failures == 0 || now - c.first >= m_window) {
        c = Count{now, 0};
    }
    ++c.failures;
}

int SignInThrottle::SharedWait(const std::string& account, const std::string& address,
                               std::int64_t now)
{
    if (!SharedFailures(now)) {
        return 0;
    }
    // The indexes below rely on this order: pair, address, account.
    const std::vector<SharedState::Failures> counts =
        m_shared->FailuresOf({PairKey(account, address), AddressKey(address), AccountKey(account)});
    const auto wait = [&](const SharedState::Failures& c, unsigned limit) {
        if (c.count < limit || now - c.first >= m_window) {
            return 0;
        }
        return std::max(1, static_cast<int>(c.first + m_window - now));
    };
    int w = std::max(wait(counts[0], m_limit), wait(counts[1], m_limit * kWideFactor));
    const int accountWait = wait(counts[2], m_limit * kWideFactor);
    if (accountWait > 0 && now - m_shared->KnownAt(PairKey(account, address)) >= kKnownSeconds) {
        w = std::max(w, accountWait);
    }
    return w;
}

bool SignInThrottle::Allowed(const std::string& account, const std::string& address,
                             std::int64_t now)
{
    if (m_limit != 0 && m_shared) {
        return SharedWait(account, address, now) == 0;
    }
    // Without any counted failure there is nothing to wait for, and the mutex is spared.
    if (m_limit == 0 || m_entries.load(std::memory_order_relaxed) == 0) {
        return true;
    }
    std::lock_guard lock(m_mutex);
    return WaitLocked(account, address, now) == 0;
}

void SignInThrottle::Failed(const std::string& account, const std::string& address,
                            std::int64_t now)
{
    if (m_limit == 0) {
        return;
    }
    if (m_shared) {
        NoteFailureElsewhere(now); // before the word comes back through the database
        m_shared->AddFailure({PairKey(account, address), AccountKey(account), AddressKey(address)},
                             now, m_window);
        return;
    }
    std::lock_guard lock(m_mutex);
    Add(PairKey(account, address), now);
    Add(AccountKey(account), now);
    Add(AddressKey(address), now);
    m_entries = m_counts.size();
}

void SignInThrottle::Succeeded(const std::string& account, const std::string& address,
                               std::int64_t now)
{
    if (m_limit == 0) {
        return;
    }
    const std::string pair = PairKey(account, address);
    if (m_shared && SharedFailures(now)) {
        m_shared->ClearFailures(pair);
    }
    if (m_entries.load(std::memory_order_relaxed) != 0) {
        std::lock_guard lock(m_mutex);
        // The account and address counts stay, so one good sign-in does not wipe out that
        // address's failures against other accounts.
        m_counts.erase(pair);
        m_entries = m_counts.size();
    }
    {
        // Every authenticated request lands here: a known address is only read.
        std::shared_lock lock(m_knownMutex);
        const auto it = m_known.find(pair);
        if (it != m_known.end() && now - it->second < kRefreshSeconds) {
            return;
        }
    }
    std::unique_lock lock(m_knownMutex);
    if (m_known.size() >= kMaxEntries) {
        for (auto it = m_known.begin(); it != m_known.end();) {
            it = now - it->second >= kKnownSeconds ? m_known.erase(it) : std::next(it);
        }
        if (m_known.size() >= kMaxEntries) {
            // Nothing had expired, so the map starts over; a dropped pair is noted again at its
            // next success.
            m_known.clear();
        }
    }
    m_known[pair] = now;
    // The lock is let go first, so that other requests do not wait on the shared store.
    lock.unlock();
    if (m_shared) {
        m_shared->SetKnown(pair, now);
    }
}

int SignInThrottle::RetryAfter(const std::string& account, const std::string& address,
                               std::int64_t now)
{
    if (m_limit != 0 && m_shared) {
        return SharedWait(account, address, now);
    }
    std::lock_guard lock(m_mutex);
    return WaitLocked(account, address, now);
}

} // namespace qs
