#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>
#include <optional>

// The text of an INI profile, read and changed exactly as QSettings reads and writes it,
// but always through a private scratch copy, never through the profile's own path.
//
// QSettings keeps one parse per file path per process. Once a write to a path has failed,
// that cache holds the value that never reached the disk and reports an access error to
// every later QSettings on the path, and it parses a section only when a value of it is
// first asked for, so a line it cannot read is reported to one reader at most. A fresh
// path for every text avoids both.
namespace ini_text {

struct Parsed
{
    // Every value that could be read, by "section/key" as QSettings names it.
    QMap<QString, QVariant> values;
    // Some line could not be read: a section header without "]", a line without "=".
    bool damaged = false;
};

// `text` is what `path` holds. Only when no scratch copy can be written (no room for
// temporary files) is `path` itself read through QSettings, which is then right about the
// values but may miss damage it has already reported once.
Parsed Parse(const QByteArray& text, const QString& path);

// The text with `key` set to `*value`, or removed when `value` is null. A damaged text
// comes back rebuilt from every value that could be read, so that it parses whole. Empty,
// with `problem` saying why, when no scratch copy could be written.
std::optional<QByteArray> WithValue(const QByteArray& text, const Parsed& parsed,
                                    const QString& key, const QVariant* value, QString& problem);

// The text with `key` set to `*value` (or removed, when `value` is null) by changing,
// adding or removing its one line, everything else byte for byte as it was. `ownSpelling`
// says that QSettings wrote the text (sections and names spelled as it spells them); any
// other text has its section read again to make sure the line was the key's. Empty when
// that cannot be made sure of, or the text holds the section or the name more than once
// (a whole rewrite with WithValue is then needed), or, with `problem` saying why, when no
// scratch copy could be written.
std::optional<QByteArray> WithEntry(const QByteArray& text, const Parsed& parsed,
                                    const QString& key, const QVariant* value, bool ownSpelling,
                                    QString& problem);

} // namespace ini_text
