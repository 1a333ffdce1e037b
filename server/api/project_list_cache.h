#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace qs {

// The answer to the project list, kept a few seconds per account: the program asks for it
// with every sign-in probe and before every send, and it changes only when the operator
// adds a project or a version. Used with a shared database, whose triggers tell every
// process when an account's projects change (Drop); the time limit bounds what a missed
// word can cost. Thread-safe.
class ProjectListCache
{
public:
    explicit ProjectListCache(int seconds) : m_seconds(seconds) {}

    // The generation to hand back to Put: a Drop in between makes that Put do nothing, so
    // a list read before a change cannot be kept after the word of it.
    std::uint64_t Generation() const
    {
        std::lock_guard lock(m_mutex);
        return m_generation;
    }

    std::optional<std::string> Find(std::int64_t accountId, std::int64_t now) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_lists.find(accountId);
        if (it == m_lists.end() || it->second.until < now) {
            return std::nullopt;
        }
        return it->second.body;
    }

    void Put(std::int64_t accountId, std::string body, std::int64_t now, std::uint64_t generation)
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation) {
            return;
        }
        if (m_lists.size() >= kMaxLists) {
            m_lists.clear();
        }
        m_lists[accountId] = Entry{std::move(body), now + m_seconds};
    }

    // An account's projects changed; every account's for -1.
    void Drop(std::int64_t accountId)
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        if (accountId < 0) {
            m_lists.clear();
        } else {
            m_lists.erase(accountId);
        }
    }

private:
    static constexpr std::size_t kMaxLists = 50000;
    struct Entry
    {
        std::string body;
        std::int64_t until = 0;
    };
    int m_seconds;
    mutable std::mutex m_mutex;
    std::unordered_map<std::int64_t, Entry> m_lists;
    std::uint64_t m_generation = 0;
};

} // namespace qs
