/*
 * Asks sway over its Unix socket for the window tree and picks the focused application window out
 * of the JSON reply. FocusedSwayWindow sends one request through AskSway, which opens a
 * connection, writes a header, reads a header and a payload, and closes again. FocusedWindowInTree
 * then works on the bytes alone, with no socket. Failures along the way surface as an empty byte
 * array or an empty optional, without a reason.
 */
#include "platform/screen/sway_ipc.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace screen {

namespace {

constexpr char kMagic[] = "i3-ipc";
constexpr int kMagicSize = 6;
// Magic, then two 32-bit fields: 6 + 8 = 14 bytes, for requests and replies alike.
constexpr int kHeaderSize = kMagicSize + 8;
constexpr quint32 kGetTree = 4;
// Limits each single wait for the socket, not the whole exchange.
constexpr int kTimeoutMs = 1000;
// A tree of a few hundred windows is some hundred kilobytes; anything far beyond is not sway.
constexpr quint32 kMaxReply = 64u * 1024 * 1024;

// Owns the descriptor, so each early return in AskSway closes it. Copying is deleted because two
// copies would close the same descriptor twice.
class Socket
{
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Waits until the socket is ready for `events`. A signal restarts the wait with the full timeout;
// a timeout, an error or a hang-up without the wanted event gives false.
bool WaitFor(int fd, short events)
{
    pollfd entry{fd, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, kTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready == 1 && (entry.revents & events) != 0;
}

// send may take only part of the data, so the loop goes on from `done` until all of it is out.
bool WriteAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        if (!WaitFor(fd, POLLOUT)) {
            return false;
        }
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // program.
        const ssize_t n = ::send(fd, data.constData() + done,
                                 static_cast<size_t>(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

// Fills exactly `size` bytes, since a stream socket may deliver a message in pieces. A peer that
// closes early (recv gives 0) counts as failure; a size of 0 succeeds at once.
bool ReadAll(int fd, char* buffer, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        if (!WaitFor(fd, POLLIN)) {
            return false;
        }
        const ssize_t n = ::recv(fd, buffer + done, static_cast<size_t>(size - done), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray AskSway(const QByteArray& socketPath, quint32 type)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than sun_path: the zeroed address then supplies the terminating NUL
    // that memcpy does not copy.
    if (socketPath.isEmpty() ||
        socketPath.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
        return {};
    }
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0 ||
        ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return {};
    }
    // The header: the magic string, the payload's length and the message type, in the
    // machine's own byte order.
    QByteArray request(kMagic, kMagicSize);
    // A payload length of 0: the request is the header alone.
    const quint32 header[2] = {0, type};
    request.append(reinterpret_cast<const char*>(header), sizeof(header));
    if (!WriteAll(socket.fd(), request)) {
        return {};
    }
    char reply[kHeaderSize];
    if (!ReadAll(socket.fd(), reply, kHeaderSize) || std::memcmp(reply, kMagic, kMagicSize) != 0) {
        return {};
    }
    quint32 length = 0;
    quint32 replyType = 0;
    // The length sits at offset 6, which is not aligned for a quint32, so it is copied out rather
    // than read through a cast pointer.
    std::memcpy(&length, reply + kMagicSize, sizeof(length));
    std::memcpy(&replyType, reply + kMagicSize + 4, sizeof(replyType));
    // The length comes from the peer, so it is checked before that much memory is allocated.
    if (replyType != type || length > kMaxReply) {
        return {};
    }
    QByteArray payload(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (!ReadAll(socket.fd(), payload.data(), payload.size())) {
        return {};
    }
    return payload;
}

// Missing or non-numeric members become 0, so an absent rectangle comes out empty at (0, 0).
QRect RectOf(const QJsonValue& value)
{
    const QJsonObject rect = value.toObject();
    return QRect(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
                 rect.value(QLatin1String("width")).toInt(),
                 rect.value(QLatin1String("height")).toInt());
}

// The focused node under `node`, depth first through tiled and floating children.
QJsonObject FindFocused(const QJsonObject& node)
{
    // The first match ends the search, before its children are looked at. An empty object means
    // that nothing is focused.
    if (node.value(QLatin1String("focused")).toBool()) {
        return node;
    }
    for (const char* key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(key)).toArray()) {
            const QJsonObject found = FindFocused(child.toObject());
            if (!found.isEmpty()) {
                return found;
            }
        }
    }
    return {};
}

} // namespace

std::optional<SwayWindow> FocusedWindowInTree(const QByteArray& treeJson)
{
    // Text that is not a JSON object gives an empty root, which has no focused node and so ends in
    // nullopt. Below, a missing "visible" counts as visible, but a missing "pid" rules the node
    // out.
    const QJsonObject root = QJsonDocument::fromJson(treeJson).object();
    const QJsonObject focused = FindFocused(root);
    const QString type = focused.value(QLatin1String("type")).toString();
    // A focused workspace or output has no window; a view has a process.
    if (focused.isEmpty() ||
        (type != QLatin1String("con") && type != QLatin1String("floating_con")) ||
        !focused.value(QLatin1String("pid")).isDouble() ||
        !focused.value(QLatin1String("visible")).toBool(true)) {
        return std::nullopt;
    }
    // The root's rectangle spans every output: its corner is the layout's.
    const QPoint origin = RectOf(root.value(QLatin1String("rect"))).topLeft();
    // Subtracting the origin moves the layout's corner to (0, 0): with a root at x = -1920, a
    // window at x = 100 ends up at 2020.
    SwayWindow window;
    window.id = static_cast<quint32>(focused.value(QLatin1String("id")).toInteger());
    // rect holds the border but not the title bar, which deco_rect measures (placed
    // relative to the parent; for a plain window it sits right above rect).
    window.frame = RectOf(focused.value(QLatin1String("rect"))).translated(-origin);
    // setTop keeps the bottom edge, so the frame grows upwards: top 50 with a 20-pixel title bar
    // becomes 30, and the height gains 20.
    window.frame.setTop(window.frame.top() -
                        RectOf(focused.value(QLatin1String("deco_rect"))).height());
    // window_rect is the surface's place inside the container.
    const QRect surface = RectOf(focused.value(QLatin1String("window_rect")));
    // Uses the container's rect again, not window.frame, whose top has already moved up by the
    // title bar. A surface at (2, 0) in a container at (100, 50) lands at (102, 50).
    window.client = surface.translated(
        RectOf(focused.value(QLatin1String("rect"))).translated(-origin).topLeft());
    window.processId = focused.value(QLatin1String("pid")).toInteger();
    if (window.frame.isEmpty() || window.client.isEmpty()) {
        return std::nullopt;
    }
    return window;
}

std::optional<SwayWindow> FocusedSwayWindow()
{
    const QByteArray tree = AskSway(qgetenv("SWAYSOCK"), kGetTree);
    if (tree.isEmpty()) {
        return std::nullopt;
    }
    return FocusedWindowInTree(tree);
}

} // namespace screen
