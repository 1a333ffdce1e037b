/*
 * Turns stored screenshots into small JPEGs with libvips on one background thread. Queue puts a
 * file in m_queue and its name in m_waiting; Run takes it out, reads it through the storage, calls
 * Make and gives the JPEG back to the storage. m_mutex guards the queue, both name sets and the
 * two flags, and is released while an image is worked on, so Queue does not wait for a decode.
 * Names that failed in Make are kept in m_failed for the life of the object.
 */
#include "thumbs/thumbnailer.h"

#include "storage/storage.h"

#include <mutex>
#include <vips/vips.h>

namespace qs {

namespace {

// Above this many pixels an image is not decoded at all: an upload of a few megabytes
// can claim a picture of billions of pixels.
constexpr double kMaxPixels = 200e6;
// Beyond this Queue drops the file without noting its name, so a later call can still queue it.
constexpr std::size_t kMaxQueued = 10000;
// Once full, further damaged images are not remembered and may be tried again.
constexpr std::size_t kMaxFailed = 100000;

void InitVips()
{
    // Both the constructor and the static Make come through here, possibly on different threads.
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

// Holds one reference to an image and gives it up on every return path of Make; null means nothing
// was made yet.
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
    // The buffer collects messages until cleared, so without this the next failure would repeat
    // this one's text.
    vips_error_clear();
    while (!e.empty() && e.back() == '\n') {
        e.pop_back();
    }
    // Some loaders only warn about damaged data and fail without a word of their own.
    return e.empty() ? "the image cannot be decoded" : e;
}

} // namespace

Thumbnailer::Thumbnailer(Storage& storage, std::function<void(const std::string&)> log)
    : m_storage(storage), m_log(std::move(log))
{
    InitVips();
    m_thread = std::thread([this] { Run(); });
}

// Drops what is still queued, but waits in join for the image being worked on.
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

void Thumbnailer::Queue(const StoredFile& file)
{
    {
        std::lock_guard lock(m_mutex);
        const std::string& name = file.storedName;
        // The insert comes last because it changes m_waiting: a file refused by an earlier test
        // must not be left marked as waiting.
        if (name.empty() || !file.screenshot || m_queue.size() >= kMaxQueued ||
            m_failed.count(name) || !m_waiting.insert(name).second) {
            return;
        }
        m_queue.push_back(file);
    }
    m_wake.notify_one();
}

void Thumbnailer::Drain()
{
    std::unique_lock lock(m_mutex);
    // Run empties the queue before it works on the last file, so m_busy has to be tested as well.
    m_idle.wait(lock, [this] { return m_stop || (m_queue.empty() && !m_busy); });
}

bool Thumbnailer::Make(const FileContent& source, std::string& jpeg, std::string& error)
{
    InitVips();
    const bool inFile = !source.path.empty();
    // Opening reads the header and leaves the pixels undecoded, so the size can be checked cheaply
    // first.
    Unref header;
    header.image = inFile ? vips_image_new_from_file(source.path.c_str(), "access",
                                                     VIPS_ACCESS_SEQUENTIAL, nullptr)
                          : vips_image_new_from_buffer(source.bytes.data(), source.bytes.size(), "",
                                                       "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!header.image) {
        error = VipsError();
        return false;
    }
    // Multiplied as doubles: 100000 by 100000 would overflow an int.
    if (double(vips_image_get_width(header.image)) * vips_image_get_height(header.image) >
        kMaxPixels) {
        error = "the image is too large to make a thumbnail of";
        return false;
    }
    Unref thumb;
    // The aspect ratio is kept and nothing is enlarged: 1920x1080 becomes 260x146, while 100x50
    // stays as it is.
    const int failed =
        inFile ? vips_thumbnail(source.path.c_str(), &thumb.image, Thumbnailer::kWidth, "height",
                                Thumbnailer::kHeight, "size", VIPS_SIZE_DOWN, nullptr)
               : vips_thumbnail_buffer(const_cast<char*>(source.bytes.data()), source.bytes.size(),
                                       &thumb.image, Thumbnailer::kWidth, "height",
                                       Thumbnailer::kHeight, "size", VIPS_SIZE_DOWN, nullptr);
    if (failed != 0) {
        error = VipsError();
        return false;
    }
    Unref flat;
    VipsImage* out = thumb.image;
    // JPEG has no transparency, so see-through parts are laid on white.
    if (vips_image_hasalpha(thumb.image)) {
        VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
        const int flattened = vips_flatten(thumb.image, &flat.image, "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (flattened != 0) {
            error = VipsError();
            return false;
        }
        out = flat.image;
    }
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_jpegsave_buffer(out, &buffer, &length, "Q", 80, "strip", TRUE, nullptr) != 0) {
        error = VipsError();
        return false;
    }
    jpeg.assign(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return true;
}

void Thumbnailer::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) {
            break;
        }
        const StoredFile file = m_queue.front();
        m_queue.pop_front();
        // Set under the same lock as the pop, so Drain cannot see an empty queue and an idle
        // worker in between.
        m_busy = true;
        lock.unlock();
        std::string error;
        bool made = false;
        bool damaged = false;
        try {
            // A file deleted in the meantime has nothing to read and takes no thumbnail.
            if (const std::optional<FileContent> content = m_storage.ReadFile(file)) {
                std::string jpeg;
                damaged = !Make(*content, jpeg, error);
                made = !damaged && m_storage.PutThumbnail(file, jpeg);
            }
        } catch (const StorageError& e) {
            error = e.what(); // tried again when a page asks for it
        }
        if (!made && !error.empty() && m_log) {
            m_log("no thumbnail for " + file.storedName + ": " + error);
        }
        vips_thread_shutdown();
        lock.lock();
        // Erased only now, so a file queued again during its own decode is ignored.
        m_waiting.erase(file.storedName);
        // Storage errors leave `damaged` false and so do not bar the file from another try.
        if (damaged && m_failed.size() < kMaxFailed) {
            m_failed.insert(file.storedName);
        }
        m_busy = false;
        if (m_queue.empty()) {
            m_idle.notify_all();
        }
    }
    m_idle.notify_all();
}

} // namespace qs
