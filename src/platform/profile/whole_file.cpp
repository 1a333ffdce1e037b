/*
 * Writes byte arrays through raw POSIX calls, so that a short write, a failed flush or a failed
 * close turns into false with a reason in `problem`. WriteNew and Replace each open a descriptor
 * and hand it to WriteAllAndClose, which closes it on every path; when that fails they unlink the
 * file they made. Neither calls SyncDirectory, so a caller that needs the new directory entry
 * itself on disk must do so afterwards.
 */
#include "platform/profile/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace whole_file {

namespace {

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of `bytes` to `fd`, flushes it to the disk (unless told not to) and closes it.
bool WriteAllAndClose(int fd, const QByteArray& bytes, QString& problem,
                      Flush flush = Flush::ToDisk)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 sets no errno, so it is reported as a full disk; retrying it could loop
        // forever.
        if (written <= 0) {
            problem = ErrorText(written < 0 ? errno : ENOSPC);
            ::close(fd);
            return false;
        }
        data += written;
        left -= written;
    }
    if (flush == Flush::ToDisk && ::fsync(fd) != 0) {
        problem = ErrorText(errno);
        ::close(fd);
        return false;
    }
    // Some file systems report a delayed write error only here. Linux has released the descriptor
    // even then, so it is not closed again.
    if (::close(fd) != 0) {
        problem = ErrorText(errno);
        return false;
    }
    return true;
}

} // namespace

bool WriteNew(const QString& path, const QByteArray& bytes, QString& problem, Flush flush)
{
    const QByteArray name = QFile::encodeName(path);
    // With O_EXCL an existing name, even a dangling symbolic link, fails with EEXIST and keeps its
    // content.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        problem = ErrorText(errno);
        return false;
    }
    if (!WriteAllAndClose(fd, bytes, problem, flush)) {
        ::unlink(name.constData());
        return false;
    }
    return true;
}

bool Replace(const QString& path, const QByteArray& bytes, QString& problem)
{
    const QFileInfo link(path);
    // Renaming over the link would turn it into a plain file. Using its target also puts the
    // temporary file in the target's folder, and a rename works only within one file system.
    const QString target = link.isSymLink() ? link.symLinkTarget() : path;
    QByteArray temporary = QFile::encodeName(target) + ".XXXXXX";
    // Fills in the X's in place, so `temporary` holds the real name from here on.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        problem = ErrorText(errno);
        return false;
    }
    // mkostemp makes the file 0600 already; said again so that it never depends on that.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        problem = ErrorText(errno);
        ::close(fd);
        ::unlink(temporary.constData());
        return false;
    }
    if (!WriteAllAndClose(fd, bytes, problem)) {
        ::unlink(temporary.constData());
        return false;
    }
    // The bytes were flushed before this step, so a crash cannot leave the final name on data that
    // never reached the disk.
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        problem = ErrorText(errno);
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

bool SyncDirectory(const QString& path, QString& problem)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        problem = ErrorText(errno);
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced) {
        problem = ErrorText(errno);
    }
    ::close(fd);
    return synced;
}

bool MakePrivateDirectory(const QString& path, QString& problem)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    // lstat does not follow a link, so a link to a directory fails the S_ISDIR test below.
    if (::lstat(name.constData(), &info) != 0) {
        if (errno != ENOENT) {
            problem = ErrorText(errno);
            return false;
        }
        if (!QDir().mkpath(path)) {
            problem = QStringLiteral("%1 cannot be created").arg(path);
            return false;
        }
        if (::lstat(name.constData(), &info) != 0) {
            problem = ErrorText(errno);
            return false;
        }
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        problem = QStringLiteral("%1 is not a directory of this user's own").arg(path);
        return false;
    }
    // The mask includes the setuid, setgid and sticky bits: 0755 and 02700 both become 0700.
    if ((info.st_mode & 07777) != S_IRWXU && ::chmod(name.constData(), S_IRWXU) != 0) {
        problem = ErrorText(errno);
        return false;
    }
    return true;
}

} // namespace whole_file
