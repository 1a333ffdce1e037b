#pragma once

#include <cstddef>

// Bounds that keep a broken or hostile server from blocking the program for ever or
// filling its memory. A request that crosses one fails as a transport failure.
struct HttpLimits
{
    long connectSeconds = 15;              // TCP and TLS connection set-up
    long lowSpeedBytesPerSecond = 64;      // slower than this ...
    long lowSpeedSeconds = 30;             // ... for this long counts as a stall
    long totalSeconds = 600;               // one request from start to end, uploads included
    std::size_t maxAnswerBytes = 8u << 20; // body of one answer
};
