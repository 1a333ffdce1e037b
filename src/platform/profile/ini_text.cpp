#include "platform/profile/ini_text.h"

#include "platform/profile/whole_file.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace ini_text {

namespace {

// A file of its own in a private temporary folder (mode 0700, gone with the object): the
// profile holds the encrypted credentials.
class Scratch
{
public:
    bool Write(const QByteArray& text, QString& problem)
    {
        if (!m_dir.isValid()) {
            problem = m_dir.errorString();
            return false;
        }
        return whole_file::WriteNew(Path(), text, problem);
    }

    std::optional<QByteArray> Read(QString& problem) const
    {
        QFile file(Path());
        if (!file.open(QIODevice::ReadOnly)) {
            problem = file.errorString();
            return std::nullopt;
        }
        return file.readAll();
    }

    QString Path() const { return m_dir.filePath(QStringLiteral("profile.ini")); }

private:
    QTemporaryDir m_dir;
};

Parsed ReadAll(const QSettings& settings)
{
    Parsed parsed;
    // allKeys() parses every section, which is where a line without "=" is found.
    for (const QString& key : settings.allKeys()) {
        parsed.values.insert(key, settings.value(key));
    }
    parsed.damaged = settings.status() == QSettings::FormatError;
    return parsed;
}

} // namespace

Parsed Parse(const QByteArray& text, const QString& path)
{
    if (text.isEmpty()) {
        return {};
    }
    Scratch scratch;
    QString problem;
    if (scratch.Write(text, problem)) {
        return ReadAll(QSettings(scratch.Path(), QSettings::IniFormat));
    }
    return ReadAll(QSettings(path, QSettings::IniFormat));
}

std::optional<QByteArray> WithValue(const QByteArray& text, const Parsed& parsed,
                                    const QString& key, const QVariant* value, QString& problem)
{
    Scratch scratch;
    // A damaged text would lose its unreadable lines anyway on the way through QSettings;
    // starting from nothing makes sure the result holds only what parses.
    if (!scratch.Write(parsed.damaged ? QByteArray() : text, problem)) {
        return std::nullopt;
    }
    {
        QSettings settings(scratch.Path(), QSettings::IniFormat);
        if (parsed.damaged) {
            for (auto it = parsed.values.cbegin(); it != parsed.values.cend(); ++it) {
                settings.setValue(it.key(), it.value());
            }
        }
        if (value) {
            settings.setValue(key, *value);
        } else {
            settings.remove(key);
        }
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            problem = QStringLiteral("the temporary copy could not be written");
            return std::nullopt;
        }
    }
    std::optional<QByteArray> result = scratch.Read(problem);
    if (!result) {
        return std::nullopt;
    }
    // QSettings counts a write that the disk cut short as done: the new text is used only
    // when it reads back as every value it was made of.
    QMap<QString, QVariant> expected = parsed.values;
    if (value) {
        expected.insert(key, *value);
    } else {
        expected.remove(key);
    }
    const Parsed check = Parse(*result, scratch.Path());
    if (check.damaged || check.values != expected) {
        problem = QStringLiteral("the new text did not read back as it was written");
        return std::nullopt;
    }
    return result;
}

} // namespace ini_text
