#include "platform/instance/instance_checker.h"

#include "platform/display/session_kind.h"

#include <QByteArray>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int OpenLockFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_CLOEXEC matters because an flock belongs to the open file: a child program inheriting the
    // descriptor would keep the lock after this process ends. O_NOFOLLOW makes a symbolic link at
    // this path fail.
    return ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool Lock(int fd, int operation)
{
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

QString UserName()
{
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) {
        return QString::fromLocal8Bit(entry->pw_name);
    }
    return QString::number(::geteuid());
}

bool IsPrivateDirectory(const QByteArray& path)
{
    struct stat info
    {
    };
    // lstat rejects a symbolic link even when its target would qualify. Mode 0700 passes; 0750
    // leaves 050 under the mask and fails.
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

CInstanceChecker::CInstanceChecker(const QString& name, const QString& directory)
    : m_strName(name), m_strKey(MakeKey(name)),
      m_strDirectory(directory.isEmpty() ? RuntimeDirectory() : directory)
{
}

CInstanceChecker::~CInstanceChecker()
{
    // The server closes while the run lock is still held, so a successor cannot create its socket
    // before this one has been cleaned up.
    m_server.reset();
    ReleaseStartLock();
    if (m_runLockFd >= 0) {
        ::close(m_runLockFd);
    }
}

QString CInstanceChecker::LockPath() const
{
    return m_strDirectory + QLatin1Char('/') + m_strKey + QStringLiteral(".lock");
}

QString CInstanceChecker::RunPath() const
{
    return m_strDirectory + QLatin1Char('/') + m_strKey + QStringLiteral(".run");
}

QString CInstanceChecker::SocketPath() const
{
    return m_strDirectory + QLatin1Char('/') + m_strKey + QStringLiteral(".sock");
}

namespace {

// The argument of a wake request line: empty (not null) for the plain request, null for a
// line that is not one of ours.
QByteArray ArgumentOf(const QByteArray& line)
{
    if (line == CInstanceChecker::kWakeRequest) {
        return QByteArray("");
    }
    if (!line.startsWith("0x800B ") || !line.endsWith('\n')) {
        return QByteArray();
    }
    const QByteArray argument = line.mid(7, line.size() - 8);
    if (argument.isEmpty() || argument.size() > CInstanceChecker::kMaxArgument) {
        return QByteArray();
    }
    for (const char c : argument) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
        if (!plain) {
            return QByteArray();
        }
    }
    return argument;
}

} // namespace

QString CInstanceChecker::RuntimeDirectory()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateDirectory(runtime)) {
        return QFile::decodeName(runtime);
    }
    const QString own =
        QDir::tempPath() + QStringLiteral("/quorvel-") + QString::number(::geteuid());
    const QByteArray native = QFile::encodeName(own);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return QString();
    }
    // Someone else may have made it first, to read or redirect our socket: refuse it then.
    return IsPrivateDirectory(native) ? own : QString();
}

QString CInstanceChecker::MakeKey(const QString& name)
{
    // One instance per display session: an X display, or a Wayland compositor's socket
    // (whose name Qt defaults as libwayland does).
    QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    if (session_kind::IsWayland()) {
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        display =
            QStringLiteral("wayland_") +
            (wayland.isEmpty() ? QStringLiteral("wayland-0") : QString::fromLocal8Bit(wayland));
    }
    QString key = name + QLatin1Char('-') + UserName() + QLatin1Char('-') + display;
    for (QChar& c : key) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') &&
            c != QLatin1Char('.')) {
            c = QLatin1Char('_');
        }
    }
    return key;
}

bool CInstanceChecker::TakeStartLock()
{
    // Opening the file again would create a second lock owner, and the blocking flock would then
    // wait forever for our own first one.
    if (m_startLockFd >= 0) {
        return true;
    }
    if (m_strDirectory.isEmpty()) {
        return false;
    }
    const int fd = OpenLockFile(LockPath());
    if (fd < 0) {
        return false;
    }
    if (!Lock(fd, LOCK_EX)) {
        ::close(fd);
        return false;
    }
    m_startLockFd = fd;
    return true;
}

void CInstanceChecker::ReleaseStartLock()
{
    if (m_startLockFd >= 0) {
        ::close(m_startLockFd); // closing the only descriptor drops the flock
        m_startLockFd = -1;
    }
}

bool CInstanceChecker::IsRunning() const
{
    if (m_runLockFd >= 0) {
        return true;
    }
    if (m_strDirectory.isEmpty()) {
        return false;
    }
    const int fd = OpenLockFile(RunPath());
    if (fd < 0) {
        return false;
    }
    // A shared lock that cannot be had means the running instance holds its exclusive one.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool CInstanceChecker::PublishMainWindow(std::function<void()> onWake)
{
    return PublishMainWindow([onWake = std::move(onWake)](const QByteArray&) {
        if (onWake) {
            onWake();
        }
    });
}

bool CInstanceChecker::PublishMainWindow(std::function<void(const QByteArray&)> onWake)
{
    if (m_runLockFd >= 0 || m_strDirectory.isEmpty()) {
        return false;
    }
    const int fd = OpenLockFile(RunPath());
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false; // another instance runs
    }
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the run lock, so whatever socket file is there was left by an instance that
    // has ended.
    QLocalServer::removeServer(SocketPath());
    if (!server->listen(SocketPath())) {
        ::close(fd);
        return false;
    }
    m_runLockFd = fd;
    m_onWake = std::move(onWake);
    m_server = std::move(server);
    connect(m_server.get(), &QLocalServer::newConnection, this, &CInstanceChecker::OnNewConnection);
    ReleaseStartLock();
    return true;
}

void CInstanceChecker::OnNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) {
                    socket->abort(); // not one of ours
                }
                return;
            }
            const QByteArray argument = ArgumentOf(socket->readLine());
            if (argument.isNull()) {
                socket->abort();
                return;
            }
            // The handler may run modal loops (a capture opens from it); the socket can go
            // away meanwhile.
            QPointer<QLocalSocket> guard(socket);
            if (m_onWake) {
                m_onWake(argument);
            }
            if (guard) {
                guard->write(kWakeAnswer);
                guard->flush();
                guard->disconnectFromServer();
            }
        });
    }
}

bool CInstanceChecker::WakeRunningInstance(const QByteArray& argument)
{
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    bool answered = false;
    if (socket.waitForConnected(5000)) {
        if (argument.isEmpty()) {
            socket.write(kWakeRequest);
        } else {
            socket.write(QByteArrayLiteral("0x800B ") + argument + '\n');
        }
        socket.flush();
        // The running instance answers once it has handled the request, which may include
        // opening a capture: wait for it without limit, as long as it stays connected.
        while (socket.state() == QLocalSocket::ConnectedState && !socket.canReadLine()) {
            socket.waitForReadyRead(-1);
        }
        answered = socket.canReadLine() && socket.readLine() == kWakeAnswer;
    }
    ReleaseStartLock();
    return answered;
}
