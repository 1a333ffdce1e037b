#pragma once

#include <QImage>
#include <QString>
#include <chrono>

class QDBusConnection;

namespace screen {

// One screenshot through the desktop portal (org.freedesktop.portal.Screenshot), asked
// without the portal's interactive dialog. The portal writes a file and answers through a
// Request object's Response signal; the file is read and deleted.
struct PortalScreenshot
{
    enum class Result
    {
        Taken,     // image holds the whole screen
        Cancelled, // the user cancelled (response 1)
        Refused,   // the portal or its back end said no (response 2), or gave no readable file
        Failed,    // no portal with a Screenshot interface, or no answer in time
    };
    Result result = Result::Failed;
    QImage image;
    QString detail; // what went wrong, for the tests and a look in a debugger; never shown
};

// Asks the portal on `bus` and waits for its answer, at most `timeout`. The wait runs on a
// thread of its own, so nothing else of the caller's thread (timers, sockets, input) runs
// while the portal works. On the first screenshot a desktop may ask the user for leave,
// which is why the wait is long.
PortalScreenshot TakePortalScreenshot(const QDBusConnection& bus,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace screen
