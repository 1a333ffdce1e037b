#pragma once

#include <cstddef>
#include <cstdint>

// Bounds that keep a broken, slow or hostile server from holding a request for ever or
// filling the program's memory. A request that crosses one fails as a transport failure.
struct HttpLimits
{
    long connectSeconds = 15;         // TCP and TLS connection set-up
    long lowSpeedBytesPerSecond = 64; // slower than this ...
    long lowSpeedSeconds = 30;        // ... for this long counts as a stall
    // One request from its start to the end of the answer: the project list, a sign-in
    // probe, an item request. A request with a body gets longer when its body needs it at
    // the rate below: max(totalSeconds, body bytes / uploadBytesPerSecond, rounded up).
    long totalSeconds = 60;
    long uploadBytesPerSecond = 64 * 1024;
    std::size_t maxAnswerBytes = 8u << 20; // body of one answer

    // The total time allowed for a request whose body has `bodyBytes` bytes.
    long TotalSecondsFor(std::uint64_t bodyBytes) const
    {
        const std::uint64_t rate =
            uploadBytesPerSecond > 0 ? static_cast<std::uint64_t>(uploadBytesPerSecond) : 1;
        const std::uint64_t needed = (bodyBytes + rate - 1) / rate;
        return needed > static_cast<std::uint64_t>(totalSeconds) ? static_cast<long>(needed)
                                                                 : totalSeconds;
    }
};
