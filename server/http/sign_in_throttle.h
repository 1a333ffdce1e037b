#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace qs {

class SharedState;

// Counts failed sign-ins so that guessing stays slow without handing strangers a way to
// lock an owner out. Counted per account and address together: once that pair has failed
// `limit` times within `windowSeconds`, it is refused unchecked until the window has passed
// since the first of those failures. An address that fails five times the limit over all
// accounts is refused for every account (one address trying many). An account that fails
// five times the limit over all addresses (many addresses trying one) is refused only to
// addresses that have not signed in to it lately, so its owner's own address goes on
// working. A limit of 0 turns the throttle off. Thread-safe; the counts live in memory.
class SignInThrottle
{
public:
    SignInThrottle(unsigned limit, int windowSeconds) : m_limit(limit), m_window(windowSeconds) {}

    // Several processes: the counts and the addresses an account knows live in `shared`
    // (which outlives this) instead of here. The counts are read only while some process
    // has counted a failure lately (NoteFailureElsewhere), so that the usual request pays
    // nothing for them.
    void Share(SharedState* shared) { m_shared = shared; }
    void NoteFailureElsewhere(std::int64_t now) { m_sharedUntil = now + m_window; }

    // Whether an attempt for `account` from `address` may be checked now.
    bool Allowed(const std::string& account, const std::string& address, std::int64_t now);
    void Failed(const std::string& account, const std::string& address, std::int64_t now);
    // A success forgets the pair's failures and makes the address one the account knows.
    void Succeeded(const std::string& account, const std::string& address, std::int64_t now);
    // Seconds until the attempt may be made again; 0 when it may now.
    int RetryAfter(const std::string& account, const std::string& address, std::int64_t now);

    // How many times the limit an address or an account as a whole may fail.
    static constexpr unsigned kWideFactor = 5;
    // How long an address that signed in stays known to the account.
    static constexpr int kKnownSeconds = 30 * 24 * 3600;

private:
    struct Count
    {
        std::int64_t first = 0;
        unsigned failures = 0;
    };
    // Seconds `key` stays refused at `limit`; 0 when it is not.
    int Wait(const std::string& key, unsigned limit, std::int64_t now);
    int WaitLocked(const std::string& account, const std::string& address, std::int64_t now);
    void Add(const std::string& key, std::int64_t now);
    bool Known(const std::string& account, const std::string& address, std::int64_t now);

    int SharedWait(const std::string& account, const std::string& address, std::int64_t now);
    bool SharedFailures(std::int64_t now) const
    {
        return m_sharedUntil.load(std::memory_order_relaxed) > now;
    }

    unsigned m_limit;
    int m_window;
    std::mutex m_mutex;
    std::unordered_map<std::string, Count> m_counts;
    // Account and address of each recent success, with its time.
    std::shared_mutex m_knownMutex;
    std::unordered_map<std::string, std::int64_t> m_known;
    // Entries in m_counts; with none (the usual case) no lock is taken.
    std::atomic<std::size_t> m_entries{0};
    SharedState* m_shared = nullptr;
    // Until when a failure counted by some process may still hold an attempt back.
    std::atomic<std::int64_t> m_sharedUntil{0};
};

} // namespace qs
