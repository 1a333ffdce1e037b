#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QVariant;

// The per-user settings profile: an INI file in the format of QSettings.
//
// Every read looks at the file afresh, so a value changed by another process (or by hand)
// is seen at the next read; only the parse of an unchanged text is kept. Reads never
// write the file, and a read always gives what the file on disk holds, whatever a write
// did before it.
//
// Access rules that callers rely on:
//  - an integer or string that is absent or cannot be read as that type gives the
//    caller's default;
//  - writing a null string (QString()) deletes the value, an empty one stores "";
//  - writing zero bytes leaves an empty binary value, which is not the same as none;
//  - reading an absent binary value fails, reading an empty one succeeds with 0 bytes;
//  - a write replaces the file whole or not at all (a full disk or a read-only folder
//    leaves it as it was); the first of a run of failed writes is reported;
//  - a damaged file (a line that cannot be read) still gives every value that can be
//    read; the first write keeps it, byte for byte, as "Quorvel.ini.damaged-<UTC time>",
//    writes those values back with the new one, and reports where the copy went.
//
// Copies of a Profile share what they know of the file and the reporting.
class Profile
{
public:
    // Takes one line of text for the user (the problem and the file it concerns).
    using Report = std::function<void(const QString& text)>;

    // The profile of the current user: $XDG_CONFIG_HOME (or ~/.config) +
    // "/Ornat Software/Quorvel.ini".
    Profile();
    // A profile kept in the given configuration directory (tests use a temporary one).
    explicit Profile(const QString& configDir);

    QString FilePath() const { return m_filePath; }

    // Where problems of the file are said; by default a warning line on standard error.
    // May be called from any thread that writes.
    void SetReport(Report report);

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
    struct Shared;

    QVariant Read(const QString& section, const QString& key, int type) const;
    bool Write(const QString& section, const QString& key, const QVariant* value);
    bool WriteFile(const QString& key, const QVariant* value, QString& problem,
                   QString& damagedCopy);
    void Say(const QString& text) const;

    QString m_filePath;
    std::shared_ptr<Shared> m_shared;
};
