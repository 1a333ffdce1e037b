#pragma once

#include <QtGlobal>
#include <chrono>

// How long the idle program keeps what a capture made (the copy's shared segment, the editor's
// native window and back buffer) for the next press before it gives them back. Benchmarks
// shorten it through QUORVEL_IDLE_RELEASE_MS.
inline std::chrono::milliseconds IdleReleaseTime()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QUORVEL_IDLE_RELEASE_MS", &ok);
    return std::chrono::milliseconds(ok && ms > 0 ? ms : 20000);
}
