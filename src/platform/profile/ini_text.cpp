#include "platform/profile/ini_text.h"

#include "platform/profile/whole_file.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace ini_text {

namespace {

// Where scratch folders go: a folder in memory where there is one (the user's runtime
// folder, else /dev/shm), since QSettings flushes every file it writes and a flush to a
// disk costs more than the rest of a write.
QString ScratchTemplate()
{
    static const QString folder = [] {
        for (const QString& candidate :
             {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/dev/shm")}) {
            if (!candidate.isEmpty() &&
                ::access(QFile::encodeName(candidate).constData(), W_OK | X_OK) == 0) {
                return candidate;
            }
        }
        return QDir::tempPath();
    }();
    return folder + QStringLiteral("/quorvel-profile-XXXXXX");
}

// A file of its own in a private temporary folder (mode 0700, gone with the object): the
// profile holds the encrypted credentials.
class Scratch
{
public:
    Scratch() : m_dir(ScratchTemplate()) {}

    bool Write(const QByteArray& text, QString& problem)
    {
        if (!m_dir.isValid()) {
            problem = m_dir.errorString();
            return false;
        }
        // A scratch copy never needs to outlive the process: no flush to the disk.
        return whole_file::WriteNew(Path(), text, problem, whole_file::Flush::No);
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

namespace {

// Where `line` stands in `text` as a whole line in [from, to), or -1. (memmem: a profile
// may be megabytes, and this runs at every write.)
qsizetype FindLine(const QByteArray& text, const QByteArray& line, qsizetype from, qsizetype to)
{
    const char* begin = text.constData();
    for (qsizetype at = from; at < to;) {
        const void* hit =
            memmem(begin + at, size_t(to - at), line.constData(), size_t(line.size()));
        if (!hit) {
            return -1;
        }
        at = static_cast<const char*>(hit) - begin;
        if (at == 0 || begin[at - 1] == '\n') {
            return at;
        }
        ++at;
    }
    return -1;
}

// Whether QSettings writes `part` (a section, a name, a text value) as it stands: letters,
// digits and "-_." need no escape, quotes or "@" mark in its INI spelling.
bool Plain(QStringView part)
{
    return !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'_' || c == u'.';
    });
}

// The entry alone, spelled by QSettings: "[section]\nname=value\n". A plain section, name
// and text (every number the program stores) are spelled here; anything else is spelled by
// QSettings itself on a scratch copy.
std::optional<QByteArray> Entry(const QString& key, const QVariant& value, QString& problem)
{
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    const QStringView section = QStringView(key).left(slash);
    const QStringView name = QStringView(key).mid(slash + 1);
    // "General" is the section of names without one, so QSettings spells a real section
    // of that name otherwise.
    if (slash > 0 && Plain(section) && Plain(name) &&
        section.compare(u"General", Qt::CaseInsensitive) != 0 &&
        value.typeId() == QMetaType::QString && Plain(value.toString())) {
        return '[' + section.toLatin1() + "]\n" + name.toLatin1() + '=' +
               value.toString().toLatin1() + '\n';
    }
    Scratch scratch;
    if (!scratch.Write(QByteArray(), problem)) {
        return std::nullopt;
    }
    {
        QSettings settings(scratch.Path(), QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            problem = QStringLiteral("the temporary copy could not be written");
            return std::nullopt;
        }
    }
    std::optional<QByteArray> entry = scratch.Read(problem);
    if (!entry) {
        return std::nullopt;
    }
    // A copy that the disk cut short lacks its last line or its end of line.
    const QList<QByteArray> lines = entry->split('\n');
    if (lines.size() != 3 || !lines[2].isEmpty() || !lines[0].startsWith('[') ||
        !lines[0].endsWith(']') || !lines[1].contains('=')) {
        problem = QStringLiteral("the new text did not read back as it was written");
        return std::nullopt;
    }
    return entry;
}

} // namespace

std::optional<QByteArray> WithEntry(const QByteArray& text, const Parsed& parsed,
                                    const QString& key, const QVariant* value, bool ownSpelling,
                                    QString& problem)
{
    // A removal needs only the spelling of the section and the name.
    const QVariant spelled = value ? *value : QVariant(QStringLiteral("x"));
    const std::optional<QByteArray> entry = Entry(key, spelled, problem);
    if (!entry) {
        return std::nullopt;
    }
    const QList<QByteArray> lines = entry->split('\n');
    const QByteArray header = lines[0] + '\n';
    const QByteArray name = lines[1].left(lines[1].indexOf('=') + 1);
    const QByteArray line = lines[1] + '\n';
    const bool stored = parsed.values.contains(key);

    // The section must stand once at most, and the name once at most within it, where the
    // parse says it does: anything else is left to a whole rewrite.
    problem.clear();
    const qsizetype section = FindLine(text, header, 0, text.size());
    if (section >= 0 && FindLine(text, header, section + 1, text.size()) >= 0) {
        return std::nullopt;
    }
    QByteArray result;
    qsizetype from = text.size(); // the part of `text` that changes: [from, to)
    qsizetype to = text.size();
    QByteArray put; // what stands there instead
    if (section < 0) {
        if (stored || !value) {
            return std::nullopt;
        }
        // A new section at the end, after a blank line as QSettings sets sections apart.
        put = (text.isEmpty()          ? QByteArray()
               : text.endsWith("\n\n") ? QByteArray()
               : text.endsWith('\n')   ? QByteArray("\n")
                                       : QByteArray("\n\n")) +
              header + line;
    } else {
        const qsizetype body = section + header.size();
        qsizetype end = FindLine(text, "[", body, text.size());
        end = end < 0 ? text.size() : end;
        const qsizetype at = FindLine(text, name, body, end);
        if ((at >= 0) != stored || (at >= 0 && FindLine(text, name, at + 1, end) >= 0)) {
            return std::nullopt;
        }
        if (at >= 0) {
            const qsizetype lineEnd = text.indexOf('\n', at);
            if (lineEnd < 0 || text[lineEnd - 1] == '\\') {
                return std::nullopt;
            }
            from = at;
            to = lineEnd + 1;
            put = value ? line : QByteArray();
        } else {
            // A new name goes first in its section.
            from = to = body;
            put = line;
        }
        if (!ownSpelling) {
            // A text from elsewhere may spell a name in a way of its own (escapes, blanks, a
            // continued line): the section alone must read as before but for that value.
            const QByteArray before = text.mid(section, end - section);
            const QByteArray after = before.left(from - section) + put + before.mid(to - section);
            const Parsed old = Parse(before, QString());
            Parsed expected = old;
            if (value) {
                expected.values.insert(key, *value);
            } else {
                expected.values.remove(key);
            }
            const Parsed now = Parse(after, QString());
            if (old.damaged || now.damaged || old.values.contains(key) != stored ||
                old.values.value(key) != parsed.values.value(key) ||
                now.values != expected.values) {
                return std::nullopt;
            }
        }
    }
    result.reserve(text.size() + put.size());
    result.append(text.constData(), from);
    result.append(put);
    result.append(text.constData() + to, text.size() - to);
    return result;
}

} // namespace ini_text
