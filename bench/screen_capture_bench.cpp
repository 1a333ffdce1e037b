// One capture of the whole screen, against the raw xcb copy that no capture can beat.
// Each screen size gets an Xvfb of its own (depth 24) with a busy picture on its root
// window: gradients, text and noise, so nothing about the copy is flat.

#include "busy_picture.h"
#include "capture/screen_capture.h"
#include "editor/model/picture.h"
#include "platform/screen/x11_screen_backend.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

extern char** environ;

namespace {

// An Xvfb of the given size with the busy picture as its root background.
class XvfbSession
{
public:
    XvfbSession(int width, int height)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        char screen[32];
        std::snprintf(screen, sizeof screen, "%dx%dx24", width, height);
        char fd[16];
        std::snprintf(fd, sizeof fd, "%d", fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd,    "-screen",  "0",
                              screen, "-nolisten",  "tcp", "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char number[16] = {};
        const ssize_t got = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        if (got <= 0) {
            return;
        }
        m_display = std::string(":").append(std::to_string(std::atoi(number)));
        m_connection = xcb_connect(m_display.c_str(), nullptr);
        SetRootPicture(BusyPicture(width, height));
    }

    ~XvfbSession()
    {
        if (m_connection) {
            xcb_disconnect(m_connection);
        }
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    const char* Display() const { return m_display.c_str(); }
    xcb_connection_t* Connection() const { return m_connection; }
    xcb_window_t Root() const
    {
        return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }

private:
    void SetRootPicture(const QImage& image)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
        xcb_create_pixmap(m_connection, 24, pixmap, screen->root, uint16_t(image.width()),
                          uint16_t(image.height()));
        const xcb_gcontext_t gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, gc, pixmap, 0, nullptr);
        const int rows = 64;
        for (int y = 0; y < image.height(); y += rows) {
            const int count = std::min(rows, image.height() - y);
            xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                          uint16_t(image.width()), uint16_t(count), 0, int16_t(y), 0, 24,
                          uint32_t(count * image.bytesPerLine()), image.constScanLine(y));
        }
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_clear_area(m_connection, 0, screen->root, 0, 0, 0, 0);
        xcb_free_gc(m_connection, gc);
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    pid_t m_pid = 0;
    std::string m_display;
    xcb_connection_t* m_connection = nullptr;
};

XvfbSession& Session(int width, int height)
{
    static std::map<int, std::unique_ptr<XvfbSession>> sessions;
    auto& session = sessions[width];
    if (!session) {
        session = std::make_unique<XvfbSession>(width, height);
    }
    return *session;
}

// The floor: MIT-SHM GetImage of the root into a segment attached once, nothing else.
void RawShmCopy(benchmark::State& state)
{
    XvfbSession& session = Session(int(state.range(0)), int(state.range(1)));
    xcb_connection_t* c = session.Connection();
    const size_t size = size_t(state.range(0) * state.range(1) * 4);
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    void* address = shmat(id, nullptr, 0);
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    xcb_shm_attach(c, segment, uint32_t(id), 0);
    for (auto _ : state) {
        free(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, session.Root(), 0, 0, uint16_t(state.range(0)),
                              uint16_t(state.range(1)), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
            nullptr));
        benchmark::DoNotOptimize(address);
    }
    xcb_shm_detach(c, segment);
    shmdt(address);
    shmctl(id, IPC_RMID, nullptr);
}

// The same into a segment made for the one copy, as a capture that hands the segment to its
// picture must: the server and we fault in fresh pages.
void RawShmCopyFreshSegment(benchmark::State& state)
{
    XvfbSession& session = Session(int(state.range(0)), int(state.range(1)));
    xcb_connection_t* c = session.Connection();
    const size_t size = size_t(state.range(0) * state.range(1) * 4);
    for (auto _ : state) {
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        void* address = shmat(id, nullptr, 0);
        const xcb_shm_seg_t segment = xcb_generate_id(c);
        xcb_shm_attach(c, segment, uint32_t(id), 0);
        free(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, session.Root(), 0, 0, uint16_t(state.range(0)),
                              uint16_t(state.range(1)), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
            nullptr));
        xcb_shm_detach(c, segment);
        shmctl(id, IPC_RMID, nullptr);
        benchmark::DoNotOptimize(static_cast<char*>(address)[0]);
        state.PauseTiming();
        shmdt(address);
        state.ResumeTiming();
    }
}

// Plain GetImage of the root: the copy through the socket, reply freed.
void RawPlainCopy(benchmark::State& state)
{
    XvfbSession& session = Session(int(state.range(0)), int(state.range(1)));
    xcb_connection_t* c = session.Connection();
    for (auto _ : state) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, session.Root(), 0, 0,
                          uint16_t(state.range(0)), uint16_t(state.range(1)), ~0u),
            nullptr);
        benchmark::DoNotOptimize(reply);
        free(reply);
    }
}

// One memcpy of a frame, for scale: what a second copy of the image would cost.
void FrameMemcpy(benchmark::State& state)
{
    const size_t size = size_t(state.range(0) * state.range(1) * 4);
    std::vector<char> from(size, 1);
    std::vector<char> to(size, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::ClobberMemory();
    }
}

// The capture as the editor asks for it: type 1 with the crop preset, into a new picture.
// Freeing the picture is outside the timing; its segment then serves the next capture.
void Capture(benchmark::State& state, X11ScreenBackend::Options options)
{
    XvfbSession& session = Session(int(state.range(0)), int(state.range(1)));
    auto screen = X11ScreenBackend::Open(session.Display(), options);
    if (!screen || screen->UsesShm() != options.useShm ||
        screen->UsesRender() != options.useRender) {
        state.SkipWithError("no X server with these extensions");
        return;
    }
    CScreenCapture capture(*screen);
    for (auto _ : state) {
        auto picture = std::make_unique<CPicture>();
        capture.CaptureScreen(picture.get(), 1, true);
        benchmark::DoNotOptimize(picture->m_pBitmap->constBits());
        state.PauseTiming();
        picture.reset();
        state.ResumeTiming();
    }
}

void CaptureShm(benchmark::State& state)
{
    Capture(state, {true, true});
}

void CaptureShmGetImage(benchmark::State& state)
{
    Capture(state, {true, false});
}

void CapturePlain(benchmark::State& state)
{
    Capture(state, {false, false});
}

// The first capture of a fresh connection: its segment is new, unless PrepareCopy (which
// the program's own backend factory calls at start) made one beforehand.
void FirstCapture(benchmark::State& state, bool prepared)
{
    XvfbSession& session = Session(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = X11ScreenBackend::Open(session.Display());
        if (prepared) {
            screen->PrepareCopy();
        }
        auto picture = std::make_unique<CPicture>();
        state.ResumeTiming();
        CScreenCapture(*screen).CaptureScreen(picture.get(), 1, true);
        benchmark::DoNotOptimize(picture->m_pBitmap->constBits());
        state.PauseTiming();
        picture.reset();
        screen.reset();
        state.ResumeTiming();
    }
}

void CaptureShmFirst(benchmark::State& state)
{
    FirstCapture(state, false);
}

void CaptureShmFirstPrepared(benchmark::State& state)
{
    FirstCapture(state, true);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(RawShmCopy)->Apply(Sizes);
BENCHMARK(RawShmCopyFreshSegment)->Apply(Sizes);
BENCHMARK(CaptureShm)->Apply(Sizes);
BENCHMARK(CaptureShmFirst)->Apply(Sizes);
BENCHMARK(CaptureShmFirstPrepared)->Apply(Sizes);
BENCHMARK(CaptureShmGetImage)->Apply(Sizes);
BENCHMARK(RawPlainCopy)->Apply(Sizes);
BENCHMARK(CapturePlain)->Apply(Sizes);
BENCHMARK(FrameMemcpy)->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    // Fonts for the root picture; the capture itself talks to the Xvfb sessions directly.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
