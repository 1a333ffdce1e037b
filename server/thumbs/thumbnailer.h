#pragma once

#include "storage/records.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

namespace qs {

struct FileContent;
class Storage;

// Small JPEG copies of stored screenshots for the projects page, which would otherwise
// send every full-size image for the browser to shrink. They are made on a thread of
// their own, so an upload's answer never waits for one, and kept by the storage where the
// screenshot is (beside its file, or in the database); a page shows the full image until
// its thumbnail is there.
class Thumbnailer
{
public:
    // The box a thumbnail fits in, as the projects page shows it.
    static constexpr int kWidth = 260;
    static constexpr int kHeight = 180;

    explicit Thumbnailer(Storage& storage, std::function<void(const std::string&)> log = {});
    ~Thumbnailer();
    Thumbnailer(const Thumbnailer&) = delete;
    Thumbnailer& operator=(const Thumbnailer&) = delete;

    // Makes the thumbnail of the stored screenshot soon; nothing when it is waiting
    // already or has failed before (a damaged image is not tried again and again).
    void Queue(const StoredFile& file);
    // Waits until every queued thumbnail is made or has failed (for tests and shutdown).
    void Drain();

    // The JPEG thumbnail of an image (a file or bytes) in `jpeg`; false with the reason
    // in `error`.
    static bool Make(const FileContent& source, std::string& jpeg, std::string& error);

private:
    void Run();

    Storage& m_storage;
    std::function<void(const std::string&)> m_log;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<StoredFile> m_queue;
    std::unordered_set<std::string> m_waiting; // by stored name
    std::unordered_set<std::string> m_failed;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace qs
