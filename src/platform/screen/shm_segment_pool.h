#pragma once

#include "platform/screen/idle_release.h"

#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

struct xcb_connection_t;

// MIT-SHM segments for screen copies, attached to the server. A capture hands its segment
// to the picture's image, so every capture would otherwise start on a fresh segment, whose
// pages both the server and we must fault in: at 3840 x 2160 that costs ten times the copy.
// So the segment of a freed image comes back here and the next copy reuses it. At most one
// segment waits here, so memory never holds more than one spare frame, and only for a
// while: a segment nobody took for IdleReleaseTime() is freed, so a program that sits idle
// between captures gives the frame back (its next capture pays for a fresh segment).
class ShmSegmentPool : public std::enable_shared_from_this<ShmSegmentPool>
{
public:
    struct Segment
    {
        int id = -1;
        void* address = nullptr;
        std::size_t size = 0;
        std::uint32_t xcbSegment = 0; // the server's name for it on our connection
    };

    // Made on the thread whose event loop frees the idle segment.
    explicit ShmSegmentPool(xcb_connection_t* connection,
                            std::chrono::milliseconds idleLimit = IdleReleaseTime());
    ~ShmSegmentPool();
    ShmSegmentPool(const ShmSegmentPool&) = delete;
    ShmSegmentPool& operator=(const ShmSegmentPool&) = delete;

    // A segment of at least `size` bytes that the server can write into; none when the
    // server cannot attach our segments (another machine, or a container).
    std::optional<Segment> Acquire(std::size_t size);
    // Takes a segment back for the next copy; after Disconnect it is simply freed.
    void Release(const Segment& segment);
    // The connection closes: free the waiting segment, and any that come back later.
    void Disconnect();
    // Frees the waiting segment now (the idle timer does it after its limit).
    void FreeIdle();
    bool HasIdle();

    // QImage cleanup function for an image over a segment from Acquire: `lease` is what
    // Lease() made.
    static void ReleaseLease(void* lease);
    void* Lease(const Segment& segment);

private:
    void Free(const Segment& segment);

    std::mutex m_mutex;
    xcb_connection_t* m_connection;
    std::optional<Segment> m_idle;
    QTimer m_idleTimer;
};
