/*
 * Creates shared memory segments mapped by both this process and the X server, and keeps one
 * returned segment for reuse. A segment goes out through Acquire, can be tied to an image by
 * Lease, and comes back through ReleaseLease and Release to wait for the next Acquire, the timer
 * or Disconnect. One mutex guards the spare and the connection pointer, whose null value marks the
 * pool as disconnected.
 */
#include "platform/screen/shm_segment_pool.h"

#include <cstdlib>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

struct SegmentLease
{
    // Shared ownership keeps the pool alive while a lease is out, so a late release still finds
    // it.
    std::shared_ptr<ShmSegmentPool> pool;
    ShmSegmentPool::Segment segment;
};

} // namespace

ShmSegmentPool::ShmSegmentPool(xcb_connection_t* connection, std::chrono::milliseconds idleLimit)
    : m_connection(connection)
{
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleLimit);
    QObject::connect(&m_idleTimer, &QTimer::timeout, [this] { FreeIdle(); });
}

ShmSegmentPool::~ShmSegmentPool()
{
    Disconnect();
}

std::optional<ShmSegmentPool::Segment> ShmSegmentPool::Acquire(std::size_t size)
{
    std::unique_lock lock(m_mutex);
    if (!m_connection) {
        return std::nullopt;
    }
    // A larger spare also serves: one of 8 MB answers a 6 MB request and keeps its recorded size
    // for later. A smaller one is freed before its replacement is made.
    if (m_idle && m_idle->size >= size) {
        const Segment segment = *m_idle;
        m_idle.reset();
        return segment;
    }
    if (m_idle) {
        Free(*m_idle);
        m_idle.reset();
    }
    Segment segment;
    segment.size = size;
    segment.id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (segment.id < 0) {
        return std::nullopt;
    }
    segment.address = shmat(segment.id, nullptr, 0);
    if (segment.address == reinterpret_cast<void*>(-1)) {
        shmctl(segment.id, IPC_RMID, nullptr);
        return std::nullopt;
    }
    segment.xcbSegment = xcb_generate_id(m_connection);
    // The check waits for the server's verdict, so the id is not yet marked for removal while the
    // server attaches it.
    xcb_generic_error_t* error =
        xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, segment.xcbSegment,
                                                               std::uint32_t(segment.id), 0));
    // Once the server has it attached, the segment is marked for removal: it then vanishes
    // with the last detach, even if this process dies.
    shmctl(segment.id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(segment.address);
        return std::nullopt;
    }
    return segment;
}

void ShmSegmentPool::Release(const Segment& segment)
{
    std::unique_lock lock(m_mutex);
    if (!m_connection) {
        shmdt(segment.address);
        return;
    }
    // The newest segment replaces the spare, even a larger one.
    if (m_idle) {
        Free(*m_idle);
    }
    m_idle = segment;
    lock.unlock();
    // Images are usually freed on the pool's own thread; from any other the start is queued.
    QMetaObject::invokeMethod(&m_idleTimer, qOverload<>(&QTimer::start));
}

void ShmSegmentPool::FreeIdle()
{
    std::unique_lock lock(m_mutex);
    if (m_idle) {
        Free(*m_idle);
        m_idle.reset();
    }
}

bool ShmSegmentPool::HasIdle()
{
    std::unique_lock lock(m_mutex);
    return m_idle.has_value();
}

void ShmSegmentPool::Disconnect()
{
    std::unique_lock lock(m_mutex);
    if (m_idle) {
        Free(*m_idle);
        m_idle.reset();
    }
    m_connection = nullptr;
}

// Callers already hold the mutex, which is not recursive, so this must not lock it.
void ShmSegmentPool::Free(const Segment& segment)
{
    if (m_connection) {
        xcb_shm_detach(m_connection, segment.xcbSegment);
        xcb_flush(m_connection);
    }
    shmdt(segment.address);
}

void* ShmSegmentPool::Lease(const Segment& segment)
{
    return new SegmentLease{shared_from_this(), segment};
}

void ShmSegmentPool::ReleaseLease(void* lease)
{
    auto* held = static_cast<SegmentLease*>(lease);
    // The lease is deleted last: it may hold the final reference to the pool, whose mutex Release
    // uses.
    held->pool->Release(held->segment);
    delete held;
}
