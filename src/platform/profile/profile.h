#pragma once

#include <QByteArray>
#include <QString>

// The per-user settings profile: an INI file read and written through QSettings.
//
// Every call opens the file afresh, so a value changed by another process (or by hand)
// is seen at the next read and nothing is cached here. Reads never write the file.
//
// Access rules that callers rely on:
//  - an integer or string that is absent or cannot be read as that type gives the
//    caller's default;
//  - writing a null string (QString()) deletes the value, an empty one stores "";
//  - writing zero bytes leaves an empty binary value, which is not the same as none;
//  - reading an absent binary value fails, reading an empty one succeeds with 0 bytes;
//  - a file that does not parse reads as all defaults; the first write moves it aside,
//    whole, as "Quorvel.ini.damaged-<UTC time>" and starts a fresh profile.
class Profile
{
public:
    // The profile of the current user: $XDG_CONFIG_HOME (or ~/.config) +
    // "/Ornat Software/Quorvel.ini".
    Profile();
    // A profile kept in the given configuration directory (tests use a temporary one).
    explicit Profile(const QString& configDir);

    QString FilePath() const { return m_filePath; }

    int GetProfileInt(const QString& section, const QString& key, int defaultValue) const;
    bool WriteProfileInt(const QString& section, const QString& key, int value);

    QString GetProfileString(const QString& section, const QString& key,
                             const QString& defaultValue) const;
    bool WriteProfileString(const QString& section, const QString& key, const QString& value);

    // Returns false (and an empty array) when the value is absent or not binary.
    bool GetProfileBinary(const QString& section, const QString& key, QByteArray& bytes) const;
    bool WriteProfileBinary(const QString& section, const QString& key, const QByteArray& bytes);

    static QString DefaultConfigDir();

private:
    QString m_filePath;
};
