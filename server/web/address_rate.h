#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qs {

// At most `limit` requests per address in each window of `windowSeconds`: what a page that
// costs the service something (a reset link, a log line) gives one address. The map is
// cleared of windows that have ended whenever it grows past `maxAddresses`, so a flood
// from many addresses cannot grow it without bound.
class AddressRate
{
public:
    AddressRate(unsigned limit, int windowSeconds, std::size_t maxAddresses = 10000)
        : m_limit(limit), m_window(windowSeconds), m_max(maxAddresses)
    {
    }

    // Counts the request; false when the address has used up its window.
    bool Take(const std::string& address, std::int64_t now)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_counts.size() >= m_max) {
            for (auto it = m_counts.begin(); it != m_counts.end();) {
                it = now - it->second.first >= m_window ? m_counts.erase(it) : std::next(it);
            }
            if (m_counts.size() >= m_max) {
                return false; // every slot holds a live window: refuse newcomers until one ends
            }
        }
        Window& w = m_counts[address];
        if (w.used == 0 || now - w.first >= m_window) {
            w = Window{now, 0};
        }
        if (w.used >= m_limit) {
            return false;
        }
        ++w.used;
        return true;
    }

private:
    struct Window
    {
        std::int64_t first = 0;
        unsigned used = 0;
    };
    unsigned m_limit;
    int m_window;
    std::size_t m_max;
    std::mutex m_lock;
    std::unordered_map<std::string, Window> m_counts;
};

} // namespace qs
