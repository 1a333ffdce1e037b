// One whole send of a 4K capture to a service on loopback: flatten, encode, the item
// request and the screenshot upload, as the editor's Send does it. Reports the time and the
// peak memory the send adds to the process (resident set high-water mark over the resident
// set before the send). The service runs in a child process, so its own copies of what it
// received are not counted.

#include "busy_picture.h"
#include "delivery/delivery.h"
#include "delivery/delivery_context.h"
#include "delivery/outbox/outbox_store.h"
#include "editor/model/picture.h"
#include "platform/profile/profile.h"
#include "service/credentials.h"
#include "service/inet_comm.h"
#include "service/project.h"
#include "settings/profile_keys.h"
#include "support/recording_messages.h"
#include "support/test_http_server.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int g_port = 0;
CInetComm* g_comm = nullptr;

long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    return -1;
}

// Lets the high-water mark of the resident set start again from the current size.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The send as the editor makes it: directly (outbox 0), or through the outbox (outbox 1),
// which first writes the encoded picture and the entry to disk (fsync'd, renamed into place)
// and notes each step there as it completes. The outbox lives in the working directory, so
// that its fsyncs cost what they cost on the disk the program's state folder is on.
void BM_SendCapture(benchmark::State& state)
{
    const bool png = state.range(0) != 0;
    const bool outbox = state.range(1) != 0;
    RecordingMessages messages;
    CPicture picture;
    picture.m_pBitmap = std::make_unique<QImage>(BusyPicture(3840, 2160));
    picture.m_rcImage = QRect(0, 0, 3840, 2160);
    picture.m_pCropper = std::make_unique<CCropper>();
    picture.m_strProcess = QStringLiteral("firefox-esr");
    std::vector<CPicture*> list{&picture};
    CProject project;
    project.m_strName = QStringLiteral("Bugs");
    project.m_bUsePng = png;
    project.m_nJpegCompression = 50;
    DeliveryContext delivery;
    delivery.messages = &messages;
    delivery.screenSize = [] { return QSize(3840, 2160); };
    QTemporaryDir state_dir(QDir::currentPath() + QStringLiteral("/bench-outbox-XXXXXX"));
    COutboxStore store(state_dir.path() + QStringLiteral("/quorvel/outbox"));
    if (outbox) {
        delivery.outbox = &store;
    }
    CDelivery sender(delivery);

    long peakExtraKb = 0;
    int failures = 0;
    for (auto _ : state) {
        ResetPeak();
        const long before = StatusKb("VmRSS:");
        if (sender.SendToProject(g_comm, QStringLiteral("Quorvel"), {}, &list, {}, &project) != 0) {
            ++failures;
        }
        peakExtraKb = std::max(peakExtraKb, StatusKb("VmHWM:") - before);
    }
    state.counters["peak_extra_MB"] = static_cast<double>(peakExtraKb) / 1024.0;
    state.counters["failures"] = failures;
}

} // namespace

BENCHMARK(BM_SendCapture)
    ->ArgNames({"png", "outbox"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    // The service first, in a child of its own, before this process starts any thread.
    int ports[2];
    if (pipe(ports) != 0) {
        return 1;
    }
    const pid_t service = fork();
    if (service == 0) {
        TestHttpServer server;
        TestHttpServer::Answer ok;
        server.Enqueue(ok); // the connection's probe of the project list
        for (int i = 0; i < 100000; ++i) {
            TestHttpServer::Answer created;
            created.body = "<item><id type=\"integer\">42</id></item>";
            server.Enqueue(created);
            TestHttpServer::Answer uploaded;
            uploaded.status = 201;
            server.Enqueue(uploaded);
        }
        const int port = server.Port();
        if (write(ports[1], &port, sizeof port) != sizeof port) {
            _exit(1);
        }
        pause();
        _exit(0);
    }
    if (read(ports[0], &g_port, sizeof g_port) != sizeof g_port) {
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Large blocks always come from mmap and go back to the system when freed, so that the
    // resident set shows what one send needs rather than what the allocator kept from the
    // send before.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    QGuiApplication app(argc, argv);

    // One client for every run, as the program has: it connects (and probes) once.
    QTemporaryDir dir;
    Profile profile(dir.path());
    settings::WriteString(profile, settings::kServerName, QStringLiteral("127.0.0.1"));
    settings::WriteInt(profile, settings::kServerPort, g_port);
    StoreCredentials(profile, QStringLiteral("ann"), QStringLiteral("secret"));
    RecordingMessages messages;
    ServiceContext context;
    context.profile = &profile;
    context.messages = &messages;
    context.hosts = {{QStringLiteral("127.0.0.1"), g_port}};
    context.hasNetwork = [] { return true; };
    CInetComm comm(context);
    if (comm.Connect() != 0) {
        std::fprintf(stderr, "the loopback service did not answer\n");
        return 1;
    }
    g_comm = &comm;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
    return 0;
}
