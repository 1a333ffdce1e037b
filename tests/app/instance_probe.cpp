// A small program that starts the way quorvel does, for the single-instance tests:
//   instance_probe NAME LOG [WAKE_DELAY_MS]
// It takes the start lock; when an instance of NAME runs it wakes that one and prints
// "second <answered> <handled>" (handled: the running instance had written its log line by
// the time the wake returned) and exits with 3. Otherwise it prints "resident", publishes
// itself and stays until a line "exit" arrives on its input; each wake request waits
// WAKE_DELAY_MS (a capture opening) and then appends "woken" to LOG.
#include "platform/instance/instance_checker.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace {

bool LogHasWake(const QString& path)
{
    QFile log(path);
    return log.open(QIODevice::ReadOnly) && log.readAll().contains("woken");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        return 2;
    }
    const QString name = QString::fromLocal8Bit(argv[1]);
    const QString logPath = QString::fromLocal8Bit(argv[2]);
    const int delay = argc > 3 ? std::atoi(argv[3]) : 0;

    CInstanceChecker checker(name);
    if (!checker.TakeStartLock()) {
        std::printf("no lock\n");
        return 4;
    }
    if (checker.IsRunning()) {
        const bool answered = checker.WakeRunningInstance();
        std::printf("second %d %d\n", answered ? 1 : 0, LogHasWake(logPath) ? 1 : 0);
        return 3;
    }
    const bool published = checker.PublishMainWindow([&] {
        QThread::msleep(static_cast<unsigned long>(delay));
        QFile log(logPath);
        if (log.open(QIODevice::Append)) {
            log.write("woken\n");
        }
    });
    std::printf("resident %d\n", published ? 1 : 0);
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0 || QByteArray(buffer, static_cast<int>(n)).contains("exit")) {
            app.quit();
        }
    });
    return app.exec();
}
