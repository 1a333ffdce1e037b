#include "platform/profile/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

namespace {

QString Path(const QString& section, const QString& key)
{
    return section + QLatin1Char('/') + key;
}

// A value of the expected type, or an invalid QVariant when it is absent or the file
// holds something else under that name (a list, a byte array where text belongs, ...).
QVariant ReadTyped(const QString& file, const QString& section, const QString& key,
                   QMetaType::Type type)
{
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

bool Write(const QString& file, const QString& section, const QString& key, const QVariant* value)
{
    KeepPrivate(file);
    QSettings settings(file, QSettings::IniFormat);
    // A file that does not parse is left as it is: writing through QSettings would
    // replace it with only the part that could be read.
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
