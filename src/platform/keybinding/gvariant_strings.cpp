/*
 * Converts between string lists and their quoted text form. The parser drops each escaping
 * backslash and keeps the character after it, so what FormatStringArray writes reads back
 * unchanged.
 */
#include "platform/keybinding/gvariant_strings.h"

namespace keybinding {

QStringList ParseStringArray(const QString& text)
{
    QStringList strings;
    // Starting at the bracket skips a type prefix: in "@as []" it is found at index 4, and the
    // next character ends the list.
    int i = text.indexOf(QLatin1Char('['));
    if (i < 0) {
        return strings;
    }
    for (++i; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char(']')) {
            break;
        }
        if (c != QLatin1Char('\'') && c != QLatin1Char('"')) {
            continue;
        }
        const QChar quote = c;
        QString value;
        for (++i; i < text.size() && text[i] != quote; ++i) {
            if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
                ++i;
            }
            value += text[i];
        }
        strings << value;
    }
    return strings;
}

QString FormatString(const QString& string)
{
    QString escaped = string;
    // Backslashes are doubled first; done second, this would also double the ones added before
    // quotes.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString FormatStringArray(const QStringList& strings)
{
    if (strings.isEmpty()) {
        return QStringLiteral("@as []");
    }
    QStringList quoted;
    for (const QString& s : strings) {
        quoted << FormatString(s);
    }
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace keybinding
