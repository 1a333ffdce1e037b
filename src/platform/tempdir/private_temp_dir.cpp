/*
 * Finds or creates a per-user directory and writes files whose last path component may not be a
 * link. The directory is checked through an open descriptor, so the owner and mode tested belong
 * to the same directory that is changed. Failures come back as an empty path or false, with the
 * reason put into the optional error string.
 */
#include "platform/tempdir/private_temp_dir.h"

#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tempdir {

namespace {

const char kDirName[] = "quorvel-images";

void SetError(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
}

QString SystemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString BaseDir()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // A relative value would depend on the current directory, so it is passed over for the cache
    // location, just like an unset one.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(runtime))) {
        return QString::fromLocal8Bit(runtime);
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

} // namespace

QString PrivateTempDir(QString* error)
{
    const QString base = BaseDir();
    if (base.isEmpty() || !QDir().mkpath(base)) {
        SetError(error, QStringLiteral("no directory for temporary files"));
        return {};
    }
    const QString path = QDir(base).filePath(QString::fromLatin1(kDirName));
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is no error yet: the open and fstat below decide whether it will do.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        SetError(error, path + QStringLiteral(": ") + SystemReason(errno));
        return {};
    }
    // Opened without following a link, so the checks and the chmod below are about the
    // directory itself and not about whatever a link might point at.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, path + QStringLiteral(": ") + SystemReason(errno));
        return {};
    }
    struct stat st
    {
    };
    const bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // A directory found with mode 0755 is tightened here to 0700; one already at 0700 needs no
    // fchmod. The test of the owner comes first, so a directory of another user is never changed.
    const bool privateMode = ours && ((st.st_mode & 0777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    if (!ours || !privateMode) {
        SetError(error, path + QStringLiteral(": not a private directory of this user"));
        return {};
    }
    return path;
}

bool WriteFileNoFollow(const QString& path, std::string_view bytes, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetError(error, SystemReason(errno));
        return false;
    }
    std::size_t done = 0;
    // A write may take only part of the data: of 10 bytes it may take 4, and the next round sends
    // the other 6 from offset 4.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that returns 0 sets no errno, so a full disk is reported in its place.
            const int code = n < 0 ? errno : ENOSPC;
            ::close(fd);
            SetError(error, SystemReason(code));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so success waits for it.
    if (::close(fd) != 0) {
        SetError(error, SystemReason(errno));
        return false;
    }
    return true;
}

} // namespace tempdir
