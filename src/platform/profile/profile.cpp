#include "platform/profile/profile.h"

#include "platform/profile/ini_text.h"
#include "platform/profile/whole_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMetaType>
#include <QStandardPaths>
#include <QVariant>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a write waits for another process's write of the same profile.
constexpr int kLockWaitMs = 10000;

QString Path(const QString& section, const QString& key)
{
    return section + QLatin1Char('/') + key;
}

// The file's bytes; an absent file holds nothing. False (with the reason) when it exists
// but cannot be read: such a file is never replaced by one made without it.
bool ReadText(const QString& path, QByteArray& text, QString& problem)
{
    text.clear();
    QFile file(path);
    if (!file.exists()) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
        return false;
    }
    text = file.readAll();
    return true;
}

QString LockProblem(const QLockFile& lock)
{
    switch (lock.error()) {
    case QLockFile::LockFailedError:
        return QStringLiteral("another program kept it locked");
    case QLockFile::PermissionError:
        return QStringLiteral("its folder cannot be written");
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    return QStringLiteral("its lock file could not be made");
}

// Keeps a damaged profile, byte for byte and as private as the profile, under a name of
// its own beside it; the name, or empty with the reason.
QString KeepDamagedCopy(const QString& path, const QByteArray& text, QString& problem)
{
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0; n < 100; ++n) {
        const QString name = path + QStringLiteral(".damaged-") + stamp +
                             (n == 0 ? QString() : QLatin1Char('-') + QString::number(n));
        if (QFileInfo::exists(name)) {
            continue;
        }
        return whole_file::WriteNew(name, text, problem) ? name : QString();
    }
    problem = QStringLiteral("no free name for a copy of the damaged file");
    return {};
}

// Judged with the effective ids and capabilities, as the write itself will be (QFileInfo asks
// with the real ones).
bool WritableByThisProcess(const QString& path)
{
    return faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

void SayOnStandardError(const QString& text)
{
    qWarning("%s", qUtf8Printable(text));
}

// What identifies one state of the file without reading it: a write by rename makes a
// new inode, a write in place moves the times.
struct FileKey
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const FileKey&) const = default;
};

qint64 Nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileKey KeyOf(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return {};
    }
    return {true,
            info.st_dev,
            info.st_ino,
            info.st_size,
            Nanoseconds(info.st_mtim),
            Nanoseconds(info.st_ctim)};
}

qint64 NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

// File times move in steps of the kernel's clock tick (up to 10 ms): a change of the same
// size within the tick of the one seen keeps the key, so such a key is checked against
// the bytes until the tick has passed (as git treats a "racily clean" file).
constexpr qint64 kTimeStepNs = 20 * 1000000;

} // namespace

struct Profile::Shared
{
    std::mutex mutex;
    // The text last seen, its parse and the file state it was seen in. A read stats the
    // file and reads it again only when that state moved (or may have moved unseen).
    bool known = false;
    FileKey key;
    qint64 keySeenNs = 0;
    QByteArray text;
    ini_text::Parsed parsed;
    // The text is QSettings' own spelling (our write made it), so one line can be changed
    // in place of a whole rewrite.
    bool canonical = false;
    // Whether the failure of the last write has been said (one report per run of them).
    bool failureSaid = false;
    Report report = SayOnStandardError;

    bool KeyTrusted(const FileKey& now) const
    {
        return known && now == key &&
               keySeenNs - std::max(key.modifiedNs, key.changedNs) > kTimeStepNs;
    }

    void Remember(const FileKey& now, qint64 seenNs)
    {
        key = now;
        keySeenNs = seenNs;
        known = true;
    }

    // Brings the cache up to what `path` holds. False (with the reason) when the file
    // exists but cannot be read.
    bool FreshLocked(const QString& path, QString& problem)
    {
        const qint64 seen = NowNs();
        const FileKey now = KeyOf(path);
        if (KeyTrusted(now)) {
            return true;
        }
        QByteArray bytes;
        if (now.exists && !ReadText(path, bytes, problem)) {
            return false;
        }
        if (!known || bytes != text) {
            parsed = ini_text::Parse(bytes, path);
            text = bytes;
            canonical = false;
        }
        Remember(now, seen);
        return true;
    }

    // The stored value equals `value` (both absent when `value` is null), so a write would
    // change nothing.
    bool HoldsLocked(const QString& name, const QVariant* value) const
    {
        if (parsed.damaged) {
            return false;
        }
        const auto it = parsed.values.constFind(name);
        if (!value) {
            return it == parsed.values.cend();
        }
        return it != parsed.values.cend() && it->typeId() == value->typeId() && *it == *value;
    }
};

Profile::Profile() : Profile(DefaultConfigDir()) {}

Profile::Profile(const QString& configDir)
    : m_filePath(configDir + QStringLiteral("/Ornat Software/Quorvel.ini")),
      m_shared(std::make_shared<Shared>())
{
}

QString Profile::DefaultConfigDir()
{
    // GenericConfigLocation honours $XDG_CONFIG_HOME and falls back to ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

void Profile::SetReport(Report report)
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->report = report ? std::move(report) : Report(SayOnStandardError);
}

void Profile::Say(const QString& text) const
{
    Report report;
    {
        const std::lock_guard lock(m_shared->mutex);
        report = m_shared->report;
    }
    // Outside the lock: the report may read the profile.
    report(text);
}

// A value of the expected type, or an invalid QVariant when it is absent or the file
// holds something else under that name (a list, a byte array where text belongs, ...).
QVariant Profile::Read(const QString& section, const QString& key, int type) const
{
    QString problem;
    const std::lock_guard lock(m_shared->mutex);
    if (!m_shared->FreshLocked(m_filePath, problem)) {
        return {};
    }
    const QVariant value = m_shared->parsed.values.value(Path(section, key));
    if (!value.isValid() || value.typeId() != type) {
        return {};
    }
    return value;
}

bool Profile::Write(const QString& section, const QString& key, const QVariant* value)
{
    QString problem;
    {
        // A value the file already holds is not written again: the file keeps its time and
        // inode, and the next read need not look at it afresh.
        const std::lock_guard lock(m_shared->mutex);
        if (m_shared->FreshLocked(m_filePath, problem) &&
            m_shared->HoldsLocked(Path(section, key), value)) {
            return true;
        }
    }
    QString damagedCopy;
    const bool written = WriteFile(Path(section, key), value, problem, damagedCopy);
    bool sayFailure = false;
    {
        const std::lock_guard lock(m_shared->mutex);
        sayFailure = !written && !m_shared->failureSaid;
        m_shared->failureSaid = !written;
    }
    if (sayFailure) {
        Say(QStringLiteral("The settings could not be saved to %1 (%2). The settings saved "
                           "before stay in use.")
                .arg(QDir::toNativeSeparators(m_filePath), problem));
    }
    if (!damagedCopy.isEmpty()) {
        Say(QStringLiteral("The settings file %1 was damaged. It was kept as %2; the settings "
                           "that could still be read were saved again.")
                .arg(QDir::toNativeSeparators(m_filePath), QDir::toNativeSeparators(damagedCopy)));
    }
    return written;
}

bool Profile::WriteFile(const QString& key, const QVariant* value, QString& problem,
                        QString& damagedCopy)
{
    if (!QDir().mkpath(QFileInfo(m_filePath).absolutePath())) {
        problem = QStringLiteral("its folder cannot be made");
        return false;
    }
    // The same lock file as QSettings takes, so that another instance's write (or an older
    // version of the program) is not lost between our read and our rename.
    QLockFile lock(m_filePath + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs)) {
        problem = LockProblem(lock);
        return false;
    }
    // A file made read-only by its owner is left as it is, as QSettings leaves it.
    if (QFileInfo::exists(m_filePath) && !WritableByThisProcess(m_filePath)) {
        problem = QStringLiteral("the file is read-only");
        return false;
    }
    const std::lock_guard guard(m_shared->mutex);
    Shared& shared = *m_shared;
    if (!shared.FreshLocked(m_filePath, problem)) {
        return false;
    }
    // Another process may have written the same value since the check before the lock.
    if (shared.HoldsLocked(key, value)) {
        return true;
    }
    // Only the key's own line changes (or is added, or goes). A text where that cannot be
    // done alone (a damaged one, a section or a name given twice) goes through a whole
    // rewrite by QSettings, which makes the text its own spelling from then on.
    std::optional<QByteArray> next;
    if (!shared.parsed.damaged) {
        next =
            ini_text::WithEntry(shared.text, shared.parsed, key, value, shared.canonical, problem);
        if (!next && !problem.isEmpty()) {
            return false;
        }
    }
    const bool rewritten = !next;
    if (rewritten) {
        next = ini_text::WithValue(shared.text, shared.parsed, key, value, problem);
    }
    if (!next) {
        return false;
    }
    QString copy;
    if (shared.parsed.damaged) {
        copy = KeepDamagedCopy(m_filePath, shared.text, problem);
        if (copy.isEmpty()) {
            return false;
        }
    }
    // The profile holds the stored credentials: like the user's own part of the registry, it
    // is closed to the computer's other users (whole_file makes it 0600).
    if (!whole_file::Replace(m_filePath, *next, problem)) {
        if (!copy.isEmpty()) {
            QFile::remove(copy);
        }
        return false;
    }
    damagedCopy = copy;
    const qint64 seen = NowNs();
    shared.Remember(KeyOf(m_filePath), seen);
    shared.text = *next;
    if (value) {
        shared.parsed.values.insert(key, *value);
    } else {
        shared.parsed.values.remove(key);
    }
    shared.parsed.damaged = false;
    shared.canonical = shared.canonical || rewritten;
    return true;
}

int Profile::GetProfileInt(const QString& section, const QString& key, int defaultValue) const
{
    // INI files hold text: an integer is a string that parses completely as one.
    const QVariant value = Read(section, key, QMetaType::QString);
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? number : defaultValue;
}

bool Profile::WriteProfileInt(const QString& section, const QString& key, int value)
{
    const QVariant v(QString::number(value));
    return Write(section, key, &v);
}

QString Profile::GetProfileString(const QString& section, const QString& key,
                                  const QString& defaultValue) const
{
    const QVariant value = Read(section, key, QMetaType::QString);
    return value.isValid() ? value.toString() : defaultValue;
}

bool Profile::WriteProfileString(const QString& section, const QString& key, const QString& value)
{
    if (value.isNull()) {
        return Write(section, key, nullptr);
    }
    const QVariant v(value);
    return Write(section, key, &v);
}

bool Profile::GetProfileBinary(const QString& section, const QString& key, QByteArray& bytes) const
{
    const QVariant value = Read(section, key, QMetaType::QByteArray);
    bytes = value.toByteArray();
    return value.isValid();
}

bool Profile::WriteProfileBinary(const QString& section, const QString& key,
                                 const QByteArray& bytes)
{
    // QSettings stores an empty QByteArray as "@ByteArray()", which reads back as an
    // empty byte array: the value stays present with no bytes.
    const QVariant v(bytes.isNull() ? QByteArray("") : bytes);
    return Write(section, key, &v);
}
