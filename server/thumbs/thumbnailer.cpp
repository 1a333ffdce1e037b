#include "thumbs/thumbnailer.h"

#include <cstdio>
#include <dirent.h>
#include <mutex>
#include <unistd.h>
#include <vector>
#include <vips/vips.h>

namespace qs {

namespace {

// Above this many pixels an image is not decoded at all: an upload of a few megabytes
// can claim a picture of billions of pixels.
constexpr double kMaxPixels = 200e6;
constexpr std::size_t kMaxQueued = 10000;
constexpr std::size_t kMaxFailed = 100000;

void InitVips()
{
    static std::once_flag once;
    std::call_once(once, [] {
        VIPS_INIT("quorvel-server");
        // A damaged upload makes the loaders warn on stderr; its failure is logged once,
        // with the file it was, by the worker.
        g_log_set_handler(
            "VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        // One image at a time on one thread: thumbnails are not urgent, the requests are.
        vips_concurrency_set(1);
        vips_cache_set_max(0);
    });
}

struct Unref
{
    VipsImage* image = nullptr;
    ~Unref()
    {
        if (image) {
            g_object_unref(image);
        }
    }
};

std::string VipsError()
{
    std::string e = vips_error_buffer();
    vips_error_clear();
    while (!e.empty() && e.back() == '\n') {
        e.pop_back();
    }
    // Some loaders only warn about damaged data and fail without a word of their own.
    return e.empty() ? "the image cannot be decoded" : e;
}

} // namespace

Thumbnailer::Thumbnailer(std::function<void(const std::string&)> log) : m_log(std::move(log))
{
    InitVips();
    m_thread = std::thread([this] { Run(); });
}

Thumbnailer::~Thumbnailer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
        m_waiting.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void Thumbnailer::Queue(const std::string& sourcePath)
{
    {
        std::lock_guard lock(m_mutex);
        if (sourcePath.empty() || m_queue.size() >= kMaxQueued || m_failed.count(sourcePath) ||
            !m_waiting.insert(sourcePath).second) {
            return;
        }
        m_queue.push_back(sourcePath);
    }
    m_wake.notify_one();
}

void Thumbnailer::Drain()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_stop || (m_queue.empty() && !m_busy); });
}

std::string Thumbnailer::ThumbnailPath(const std::string& sourcePath)
{
    return sourcePath + ".thumb.jpg";
}

bool Thumbnailer::Make(const std::string& sourcePath, std::string& error)
{
    InitVips();
    Unref header;
    header.image =
        vips_image_new_from_file(sourcePath.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!header.image) {
        error = VipsError();
        return false;
    }
    if (double(vips_image_get_width(header.image)) * vips_image_get_height(header.image) >
        kMaxPixels) {
        error = "the image is too large to make a thumbnail of";
        return false;
    }
    Unref thumb;
    if (vips_thumbnail(sourcePath.c_str(), &thumb.image, Thumbnailer::kWidth, "height",
                       Thumbnailer::kHeight, "size", VIPS_SIZE_DOWN, nullptr) != 0) {
        error = VipsError();
        return false;
    }
    Unref flat;
    VipsImage* out = thumb.image;
    if (vips_image_hasalpha(thumb.image)) {
        VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
        const int failed = vips_flatten(thumb.image, &flat.image, "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (failed != 0) {
            error = VipsError();
            return false;
        }
        out = flat.image;
    }
    // Written under another name and renamed, so that a page never sends half a file.
    const std::string final = ThumbnailPath(sourcePath);
    const std::string temp = final + ".part";
    if (vips_jpegsave(out, temp.c_str(), "Q", 80, "strip", TRUE, nullptr) != 0) {
        error = VipsError();
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), final.c_str()) != 0) {
        error = "cannot move the thumbnail into place";
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

int Thumbnailer::RemoveOrphans(const std::string& directory)
{
    const std::string suffix = ThumbnailPath("");
    const std::string part = suffix + ".part";
    const auto endsWith = [](const std::string& name, const std::string& end) {
        return name.size() > end.size() &&
               name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    std::vector<std::string> doomed;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (endsWith(name, part)) {
                doomed.push_back(name);
            } else if (endsWith(name, suffix)) {
                const std::string source = name.substr(0, name.size() - suffix.size());
                if (access((directory + "/" + source).c_str(), F_OK) != 0) {
                    doomed.push_back(name);
                }
            }
        }
        closedir(dir);
    }
    int removed = 0;
    for (const std::string& name : doomed) {
        removed += unlink((directory + "/" + name).c_str()) == 0 ? 1 : 0;
    }
    return removed;
}

void Thumbnailer::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) {
            break;
        }
        const std::string path = m_queue.front();
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        std::string error;
        const bool made = Make(path, error);
        if (!made && m_log) {
            m_log("no thumbnail for " + path + ": " + error);
        }
        vips_thread_shutdown();
        lock.lock();
        m_waiting.erase(path);
        if (!made && m_failed.size() < kMaxFailed) {
            m_failed.insert(path);
        }
        m_busy = false;
        if (m_queue.empty()) {
            m_idle.notify_all();
        }
    }
    m_idle.notify_all();
}

} // namespace qs
