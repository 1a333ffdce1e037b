/*
 * Writes and reads desktop entry files, keeping two layers of escaping apart. A caller first
 * quotes each argument with QuoteExecArgument, then WriteEntry applies the string escapes to the
 * whole command line. Reading goes through ReadValue, which undoes only the string layer, so
 * ReadExec returns the command line with its quotes and argument escapes still in place.
 */
#include "platform/autostart/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace autostart {
namespace {

// Escapes of the desktop entry "string" value type.
QString EscapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString UnescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept; this check also keeps the
        // read of the next character within the string.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            // Unknown escapes pass through with their backslash, so no text is lost.
            out += c;
            out += next;
        }
    }
    return out;
}

} // namespace

QString EntryDir(const QString& configDir)
{
    return configDir + QStringLiteral("/autostart");
}

// The argument a$b 5% becomes "a\$b 5%%"; WriteEntry then doubles the backslash, so the file holds
// "a\\$b 5%%".
QString QuoteExecArgument(const QString& argument)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
        }
        // "%" starts a field code ("%f", "%u", ...) even inside quotes; "%%" is a "%".
        if (c == QLatin1Char('%')) {
            out += QLatin1Char('%');
        }
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

bool WriteEntry(const QString& filePath, const QString& name, const QString& exec)
{
    if (!QDir().mkpath(QFileInfo(filePath).absolutePath())) {
        return false;
    }
    // The text goes to a temporary file that replaces the entry only on commit, so a failed write
    // leaves an existing entry as it was.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    QTextStream out(&file);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << EscapeValue(name) << '\n'
        << "Exec=" << EscapeValue(exec) << '\n'
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    // The stream buffers its text, so it must be flushed before its status means anything and
    // before the file is committed.
    out.flush();
    return out.status() == QTextStream::Ok && file.commit();
}

bool RemoveEntry(const QString& filePath)
{
    return QFile::remove(filePath);
}

std::optional<QString> ReadExec(const QString& filePath)
{
    return ReadValue(filePath, QStringLiteral("Exec"));
}

// A missing file or key yields an empty optional, which equals neither string, so such an entry
// does not count as switched off.
bool IsSwitchedOff(const QString& filePath)
{
    // Booleans of desktop entries are exactly "true" or "false".
    return ReadValue(filePath, QStringLiteral("Hidden")) == QStringLiteral("true") ||
           ReadValue(filePath, QStringLiteral("X-GNOME-Autostart-enabled")) ==
               QStringLiteral("false");
}

// Returns the first match in the main group. Keys are compared whole and case-sensitively, so
// "Name[de]" does not answer a request for "Name", nor does a commented-out "#Exec".
std::optional<QString> ReadValue(const QString& filePath, const QString& key)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    QTextStream in(&file);
    bool inMainGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header turns matching off, so an Exec key belonging to a desktop
            // action is not taken for the entry's own.
            inMainGroup = line.trimmed() == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) {
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == key) {
            // Trimming comes before unescaping, so a leading or trailing space written as \s
            // survives.
            return UnescapeValue(line.mid(eq + 1).trimmed());
        }
    }
    return std::nullopt;
}

QString CurrentExecutablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

} // namespace autostart
