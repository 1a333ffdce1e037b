// quorvel-server: the Quorvel web service, or its operator command.

#include "main/admin.h"
#include "main/options.h"
#include "main/server_app.h"
#include "storage/postgres_storage.h"

#include <csignal>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Server threads may call this at the same time through settings.log; the one shared mutex keeps
// their lines from mixing.
void Log(const std::string& line)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cerr << "quorvel-server: " << line << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    // Everything the service writes (database, its journal, stored files, keys) is for
    // its own user alone, whatever folder it lands in.
    umask(077);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "admin") {
        return qs::RunAdmin({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }

    qs::ServerSettings settings;
    std::string error;
    bool help = false;
    if (!qs::ParseServeOptions(args, settings, error, help)) {
        std::cerr << "quorvel-server: " << error << "\n" << qs::kServeUsage;
        return 2;
    }
    if (help) {
        std::cout << qs::kServeUsage;
        return 0;
    }
    settings.log = &Log;

    // A client that goes away mid-answer must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr); // the worker threads inherit the mask

    qs::ServerApp app(settings);
    if (!app.Start(error)) {
        Log(error);
        return 1;
    }
    Log("data in " + settings.dataDir +
        (settings.database.empty()
             ? ""
             : ", database " + qs::DescribePostgresAddress(settings.database)));
    if (app.HttpPort() >= 0) {
        Log("listening on http://" + settings.address + ":" + std::to_string(app.HttpPort()));
    }
    if (app.HttpsPort() >= 0) {
        Log("listening on https://" + settings.address + ":" + std::to_string(app.HttpsPort()));
    }
    if (!app.CaFile().empty()) {
        Log("TLS certificate to trust ([Server] cafile): " + app.CaFile());
    }
    int signal = 0;
    sigwait(&stop, &signal);
    Log("stopping");
    app.Stop();
    return 0;
}
