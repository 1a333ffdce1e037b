#include "platform/profile/profile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariant>
#include <map>
#include <mutex>

namespace {

QString Path(const QString& section, const QString& key)
{
    return section + QLatin1Char('/') + key;
}

bool Damaged(const QString& file);

// A value of the expected type, or an invalid QVariant when it is absent or the file
// holds something else under that name (a list, a byte array where text belongs, ...).
QVariant ReadTyped(const QString& file, const QString& section, const QString& key,
                   QMetaType::Type type)
{
    // A damaged file reads as all defaults, every time (QSettings reports its error only to
    // the first reader in a process).
    if (Damaged(file)) {
        return {};
    }
    const QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        return {};
    }
    const QVariant value = settings.value(Path(section, key));
    if (!value.isValid() || value.typeId() != type) {
        return {};
    }
    return value;
}

// The profile holds the stored credentials: like the user's own part of the registry, it is
// closed to the computer's other users. QSettings keeps the mode of the file it rewrites, so
// a file made (or narrowed) here before the first write never holds a value readable by others.
void KeepPrivate(const QString& file)
{
    constexpr QFileDevice::Permissions kOwnerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (QFileInfo::exists(file)) {
        QFile::setPermissions(file, kOwnerOnly);
        return;
    }
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile created(file);
    created.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly);
}

// Whether the file holds something that QSettings cannot parse. Judged on a private copy:
// QSettings keeps each file's parse per process and does not read an unchanged file
// again, so a second QSettings on a damaged file reports no error, and a write through it
// would replace the file with only the part that could be read.
bool ParseFails(const QString& file)
{
    QFile original(file);
    if (!original.exists() || !original.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = original.readAll();
    if (bytes.isEmpty()) {
        return false;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return false;
    }
    const QString copyPath = dir.filePath(QStringLiteral("check.ini"));
    QFile copy(copyPath);
    if (!copy.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        copy.write(bytes) != bytes.size()) {
        return false;
    }
    copy.close();
    const QSettings check(copyPath, QSettings::IniFormat);
    return check.status() == QSettings::FormatError;
}

// ParseFails, remembered per file for as long as its size and modification time stay the
// same (as QSettings remembers the parse), so that reads stay cheap.
bool Damaged(const QString& file)
{
    struct Seen
    {
        qint64 size = -1;
        QDateTime modified;
        bool damaged = false;
    };
    static std::mutex mutex;
    static std::map<QString, Seen> seen;
    const QFileInfo info(file);
    if (!info.exists()) {
        return false;
    }
    const std::lock_guard lock(mutex);
    Seen& entry = seen[info.absoluteFilePath()];
    if (entry.size != info.size() || entry.modified != info.lastModified()) {
        entry = {info.size(), info.lastModified(), ParseFails(file)};
    }
    return entry.damaged;
}

// Keeps a damaged profile, whole, beside the fresh one that replaces it: nothing in it is
// lost (a person can still read it), and the program keeps working with a profile that
// parses. The backup keeps the file's private mode.
bool MoveAside(const QString& file)
{
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString backup = file + QStringLiteral(".damaged-") + stamp;
    for (int n = 1; QFileInfo::exists(backup); ++n) {
        backup = file + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    }
    return QFile::rename(file, backup);
}

bool Write(const QString& file, const QString& section, const QString& key, const QVariant* value)
{
    KeepPrivate(file); // narrowed first, so that the backup below is private too
    if (Damaged(file)) {
        if (!MoveAside(file)) {
            return false;
        }
        KeepPrivate(file);
    }
    QSettings settings(file, QSettings::IniFormat);
    // Still unreadable (moved aside above, so only a race with another writer): left as it
    // is rather than replaced by the part that could be read.
    if (settings.status() != QSettings::NoError) {
        return false;
    }
    if (value) {
        settings.setValue(Path(section, key), *value);
    } else {
        settings.remove(Path(section, key));
    }
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

Profile::Profile() : Profile(DefaultConfigDir()) {}

Profile::Profile(const QString& configDir)
    : m_filePath(configDir + QStringLiteral("/Ornat Software/Quorvel.ini"))
{
}

QString Profile::DefaultConfigDir()
{
    // GenericConfigLocation honours $XDG_CONFIG_HOME and falls back to ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

int Profile::GetProfileInt(const QString& section, const QString& key, int defaultValue) const
{
    // INI files hold text: an integer is a string that parses completely as one.
    const QVariant value = ReadTyped(m_filePath, section, key, QMetaType::QString);
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? number : defaultValue;
}

bool Profile::WriteProfileInt(const QString& section, const QString& key, int value)
{
    const QVariant v(QString::number(value));
    return Write(m_filePath, section, key, &v);
}

QString Profile::GetProfileString(const QString& section, const QString& key,
                                  const QString& defaultValue) const
{
    const QVariant value = ReadTyped(m_filePath, section, key, QMetaType::QString);
    return value.isValid() ? value.toString() : defaultValue;
}

bool Profile::WriteProfileString(const QString& section, const QString& key, const QString& value)
{
    if (value.isNull()) {
        return Write(m_filePath, section, key, nullptr);
    }
    const QVariant v(value);
    return Write(m_filePath, section, key, &v);
}

bool Profile::GetProfileBinary(const QString& section, const QString& key, QByteArray& bytes) const
{
    const QVariant value = ReadTyped(m_filePath, section, key, QMetaType::QByteArray);
    bytes = value.toByteArray();
    return value.isValid();
}

bool Profile::WriteProfileBinary(const QString& section, const QString& key,
                                 const QByteArray& bytes)
{
    // QSettings stores an empty QByteArray as "@ByteArray()", which reads back as an
    // empty byte array: the value stays present with no bytes.
    const QVariant v(bytes.isNull() ? QByteArray("") : bytes);
    return Write(m_filePath, section, key, &v);
}
