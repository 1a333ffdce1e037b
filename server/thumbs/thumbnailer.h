#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

namespace qs {

// Small JPEG copies of stored screenshots for the projects page, which would otherwise
// send every full-size image for the browser to shrink. They are made on a thread of
// their own, so an upload's answer never waits for one, and kept beside the stored file
// (ThumbnailPath); a page shows the full image until its thumbnail is there.
class Thumbnailer
{
public:
    // The box a thumbnail fits in, as the projects page shows it.
    static constexpr int kWidth = 260;
    static constexpr int kHeight = 180;

    explicit Thumbnailer(std::function<void(const std::string&)> log = {});
    ~Thumbnailer();
    Thumbnailer(const Thumbnailer&) = delete;
    Thumbnailer& operator=(const Thumbnailer&) = delete;

    // Makes the thumbnail of the stored image at `sourcePath` soon; nothing when it is
    // waiting already or has failed before (a damaged image is not tried again and again).
    void Queue(const std::string& sourcePath);
    // Waits until every queued thumbnail is made or has failed (for tests and shutdown).
    void Drain();

    // Where the thumbnail of a stored file is kept.
    static std::string ThumbnailPath(const std::string& sourcePath);
    // Removes thumbnails in `directory` whose stored file is gone (a crash between the
    // two removals) and half-written ones; the number removed.
    static int RemoveOrphans(const std::string& directory);
    // Makes it now; false with the reason in `error`.
    static bool Make(const std::string& sourcePath, std::string& error);

private:
    void Run();

    std::function<void(const std::string&)> m_log;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::string> m_queue;
    std::unordered_set<std::string> m_waiting;
    std::unordered_set<std::string> m_failed;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace qs
