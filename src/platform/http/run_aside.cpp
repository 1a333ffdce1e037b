#include "platform/http/run_aside.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <thread>

namespace http {

void RunAside(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
        // Posted to the loop's thread; dropped with the loop if it has gone already.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    if (!done) {
        // Returns early when the application is told to quit: the rest is a plain wait.
        loop.exec();
    }
    worker.join();
}

} // namespace http
