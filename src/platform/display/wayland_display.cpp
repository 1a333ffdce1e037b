/*
 * Tries a plain socket connection to the compositor and turns a failure into a message. It reads
 * QT_QPA_PLATFORM, so session_kind::ChooseQtPlatform has to run earlier for its choice to count.
 */
#include "platform/display/wayland_display.h"

#include <QByteArray>
#include <QFile>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace wayland_display {

namespace {

bool Answers(const QByteArray& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal length is refused too, leaving a zero byte to end the path: a 108-byte sun_path
    // takes 107.
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // A socket file left behind by an ended compositor refuses the connection, so the file's
    // existence is not enough.
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

} // namespace

QString StartupProblem()
{
    if (!qgetenv("QT_QPA_PLATFORM").startsWith("wayland")) {
        return QString();
    }
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty()) {
        display = "wayland-0";
    }
    QByteArray path = display;
    // With /run/user/1000 as the runtime directory, wayland-1 becomes /run/user/1000/wayland-1; an
    // absolute name needs no XDG_RUNTIME_DIR.
    if (!display.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) {
            return QStringLiteral("quorvel: needs a Wayland compositor, and XDG_RUNTIME_DIR "
                                  "is not set.");
        }
        path = runtime + '/' + display;
    }
    if (!Answers(path)) {
        return QStringLiteral("quorvel: needs a Wayland compositor, and none answers on %1.")
            .arg(QFile::decodeName(display));
    }
    return QString();
}

} // namespace wayland_display
