#pragma once

#include "platform/http/http_body_source.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

// A request body that is already in memory. It reads the caller's bytes in place, so they
// must outlive the send (a send never outlives its call).
class MemoryBodySource : public HttpBodySource
{
public:
    explicit MemoryBodySource(std::string_view bytes) : m_bytes(bytes) {}

    std::size_t Read(char* buffer, std::size_t capacity) override
    {
        const std::size_t n = std::min(capacity, m_bytes.size() - m_pos);
        std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        return n;
    }
    bool Rewind() override
    {
        m_pos = 0;
        return true;
    }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
};
