#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qs {

// Counts failed sign-ins per account and per client address. Once either has failed
// `limit` times within `windowSeconds`, further attempts for it are refused unchecked
// until the window has passed since the first of those failures: guessing a password,
// for one account from many addresses or for many accounts from one, stays slow.
// A limit of 0 turns the throttle off. Thread-safe.
class SignInThrottle
{
public:
    SignInThrottle(unsigned limit, int windowSeconds) : m_limit(limit), m_window(windowSeconds) {}

    // Whether an attempt for `account` from `address` may be checked now.
    bool Allowed(const std::string& account, const std::string& address, std::int64_t now);
    void Failed(const std::string& account, const std::string& address, std::int64_t now);
    // A success forgets the account's failures (not the address's).
    void Succeeded(const std::string& account);
    // Seconds until `account` or `address` may try again; 0 when it may now.
    int RetryAfter(const std::string& account, const std::string& address, std::int64_t now);

private:
    struct Count
    {
        std::int64_t first = 0;
        unsigned failures = 0;
    };
    bool Blocked(const std::string& key, std::int64_t now);
    void Add(const std::string& key, std::int64_t now);

    unsigned m_limit;
    int m_window;
    std::mutex m_mutex;
    std::unordered_map<std::string, Count> m_counts;
    // Entries in m_counts; with none (the usual case) no lock is taken.
    std::atomic<std::size_t> m_entries{0};
};

} // namespace qs
