// PNG and JPEG encoding of 4K desktops (busy windows of text with a corner of noise, text
// only, and a photograph under a panel and two windows), our encoder against Qt's default
// writer and Flameshot on the same screens, in one run. Our encoder is given the flattened
// capture the uploads encode (32-bit premultiplied ARGB, opaque); Qt is timed on that and on
// the 32-bit RGB capture itself, its faster case and what Flameshot writes.

#include "busy_picture.h"
#include "photo_picture.h"
#include "platform/imagecodec/image_encoder.h"
#include "platform/imagecodec/png_writer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

const QImage& Desktop()
{
    static const QImage image = BusyPicture(3840, 2160);
    return image;
}

const QImage& Flattened()
{
    static const QImage image = Desktop().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

// The same desktop without its corner of noise: windows of text only.
const QImage& TextOnly()
{
    static const QImage image =
        BusyPicture(3840, 2160, false).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

// The photo-like desktop: a landscape wallpaper under a panel and two windows.
const QImage& PhotoRgb32()
{
    static const QImage image = PhotoPicture(3840, 2160);
    return image;
}

const QImage& PhotoFlattened()
{
    static const QImage image = PhotoRgb32().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

// 0: the busy desktop, 1: text only, 2: the photo-like desktop; flattened.
const QImage& Picture(std::int64_t which)
{
    return which == 2 ? PhotoFlattened() : which == 1 ? TextOnly() : Flattened();
}

void QtWrite(benchmark::State& state, const QImage& image, const char* format, int quality)
{
    qint64 size = 0;
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setQuality(quality);
        writer.write(image);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void BM_QtPngFlattened(benchmark::State& state)
{
    QtWrite(state, Flattened(), "png", -1);
}

void BM_QtPngRgb32(benchmark::State& state)
{
    QtWrite(state, Desktop(), "png", -1);
}

void BM_QtPngTextOnly(benchmark::State& state)
{
    QtWrite(state, TextOnly(), "png", -1);
}

void BM_QtPngTextRgb32(benchmark::State& state)
{
    static const QImage image = BusyPicture(3840, 2160, false);
    QtWrite(state, image, "png", -1);
}

void BM_QtPngPhotoRgb32(benchmark::State& state)
{
    QtWrite(state, PhotoRgb32(), "png", -1);
}

void BM_QtPngPhotoFlattened(benchmark::State& state)
{
    QtWrite(state, PhotoFlattened(), "png", -1);
}

// Arguments: threads (0: every usable core), zlib level, filter, the picture (0 busy, 1 text
// only, 2 photo-like) and zlib's strategy.
void BM_OurPng(benchmark::State& state)
{
    imagecodec::PngOptions options;
    options.threads = static_cast<int>(state.range(0));
    options.level = static_cast<int>(state.range(1));
    options.filter = static_cast<imagecodec::PngFilter>(state.range(2));
    options.strategy = static_cast<int>(state.range(4));
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out;
        imagecodec::WritePng(Picture(state.range(3)), out, options);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["threads"] = options.threads > 0 ? options.threads : imagecodec::UsableCores();
}

// An Xvfb of the picture's size (depth 24) showing the picture as its root background, for
// another program to capture.
class XvfbShowing
{
public:
    explicit XvfbShowing(const QImage& image)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        char screen[32];
        std::snprintf(screen, sizeof screen, "%dx%dx24", image.width(), image.height());
        char fd[16];
        std::snprintf(fd, sizeof fd, "%d", fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd,    "-screen",  "0",
                              screen, "-nolisten",  "tcp", "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            m_pid = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char number[16] = {};
        const ssize_t got = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        if (got <= 0) {
            return;
        }
        m_display = std::string(":").append(std::to_string(std::atoi(number)));
        xcb_connection_t* c = xcb_connect(m_display.c_str(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            m_display.clear();
            return;
        }
        const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, 24, pixmap, root->root, static_cast<uint16_t>(image.width()),
                          static_cast<uint16_t>(image.height()));
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, 0, nullptr);
        for (int y = 0; y < image.height(); y += 64) {
            const int rows = std::min(64, image.height() - y);
            xcb_put_image(
                c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<uint16_t>(image.width()),
                static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, 24,
                static_cast<uint32_t>(rows * image.bytesPerLine()), image.constScanLine(y));
        }
        xcb_change_window_attributes(c, root->root, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_clear_area(c, 0, root->root, 0, 0, 0, 0);
        xcb_free_gc(c, gc);
        xcb_free_pixmap(c, pixmap);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }

    ~XvfbShowing()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    XvfbShowing(const XvfbShowing&) = delete;
    XvfbShowing& operator=(const XvfbShowing&) = delete;

    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

// `flameshot full --raw` on an Xvfb showing the picture (0 busy, 1 text only, 2 photo-like):
// another screenshot tool's PNG of the same screen. Its time includes starting the program
// and grabbing the screen, so only its file size compares.
void BM_FlameshotFull(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("flameshot")).isEmpty()) {
        state.SkipWithError("flameshot is not installed (scripts/setup installs it)");
        return;
    }
    const std::int64_t which = state.range(0);
    const QImage screen = which == 2   ? PhotoRgb32()
                          : which == 1 ? BusyPicture(3840, 2160, false)
                                       : Desktop();
    // A display number just given up may not be free again yet: a few tries.
    std::unique_ptr<XvfbShowing> xvfb;
    for (int attempt = 0; attempt < 5 && (!xvfb || xvfb->Display().empty()); ++attempt) {
        xvfb.reset();
        if (attempt > 0) {
            usleep(200000);
        }
        xvfb = std::make_unique<XvfbShowing>(screen);
    }
    if (xvfb->Display().empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    qint64 size = 0;
    for (auto _ : state) {
        QProcess flameshot;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb->Display()));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        flameshot.setProcessEnvironment(env);
        flameshot.start(QStringLiteral("flameshot"),
                        {QStringLiteral("full"), QStringLiteral("--raw")});
        flameshot.waitForFinished(60000);
        const QByteArray file = flameshot.readAllStandardOutput();
        const QImage decoded = QImage::fromData(file, "png");
        if (decoded.size() != screen.size()) {
            state.SkipWithError("flameshot wrote no PNG of the screen");
            return;
        }
        size = file.size();
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void BM_OurJpeg50(benchmark::State& state)
{
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out;
        imagecodec::EncodeImage(Flattened(), imagecodec::EncoderId::Jpeg, {50}, out);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void Filters(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"threads", "level", "filter", "picture", "strategy"});
    // The default (adaptive filters) against the writer before it (no filter, level 2) on
    // every picture, on all cores and on one.
    for (const int picture : {0, 1, 2}) {
        for (const int threads : {0, 1}) {
            for (const int filter : {5, 0}) {
                b->Args({threads, 2, filter, picture, 0});
            }
        }
    }
    if (qEnvironmentVariableIsSet("QUORVEL_BENCH_ALL_FILTERS")) {
        for (const int picture : {0, 1, 2}) {
            for (const int level : {1, 2, 3, 6}) {
                for (const int filter : {0, 1, 2, 3, 4, 5}) {
                    for (const int strategy : {0, 3}) {
                        b->Args({0, level, filter, picture, strategy});
                    }
                }
            }
        }
    }
}

} // namespace

BENCHMARK(BM_QtPngRgb32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtPngFlattened)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtPngTextOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtPngTextRgb32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtPngPhotoRgb32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtPngPhotoFlattened)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OurPng)->Apply(Filters)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlameshotFull)
    ->ArgName("picture")
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OurJpeg50)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // The busy picture draws text, which needs a GUI application; no display is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // The pictures are made before anything is timed.
    for (std::int64_t which = 0; which <= 2; ++which) {
        Picture(which);
    }
    PhotoRgb32();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
