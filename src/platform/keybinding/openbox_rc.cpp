/*
 * Finds the PrintScreen bindings with an XML reader but cuts and inserts them by character offset
 * in the original text, since writing the XML out anew would lose the layout. ScanKeyboard()
 * supplies the offsets for both removal and insertion, and they hold only for the exact string
 * that was scanned. A text that does not parse is handed back unchanged.
 */
#include "platform/keybinding/openbox_rc.h"

#include <QList>
#include <QStringList>
#include <QXmlStreamReader>
#include <utility>

namespace openbox_rc {

namespace {

// Grows [start, end) over the indentation before it and the line end after it, so that a
// binding that had lines of its own leaves no blank lines behind.
std::pair<qsizetype, qsizetype> WholeLines(const QString& rc, qsizetype start, qsizetype end)
{
    qsizetype s = start;
    while (s > 0 && (rc[s - 1] == QLatin1Char(' ') || rc[s - 1] == QLatin1Char('\t'))) {
        --s;
    }
    // Something else stands before the binding on its line, so the spaces between them stay.
    if (s > 0 && rc[s - 1] != QLatin1Char('\n')) {
        s = start;
    }
    qsizetype e = end;
    while (e < rc.size() && (rc[e] == QLatin1Char(' ') || rc[e] == QLatin1Char('\t'))) {
        ++e;
    }
    // The line end goes only when nothing but blanks follows the binding; otherwise the cut stops
    // right at its closing tag.
    if (e < rc.size() && rc[e] == QLatin1Char('\n')) {
        ++e;
    } else {
        e = end;
    }
    return {s, e};
}

struct Scan
{
    QList<std::pair<qsizetype, qsizetype>> bindings; // offsets of <keybind key="Print">
    qsizetype keyboardEnd = -1;                      // offset of </keyboard>
    bool ok = false;
};

// Keeps the names of the open elements in `path`, so depth 3 means root, keyboard, keybind. A
// Print key nested deeper, as in a key chain, is therefore not matched, nor is one with a modifier
// such as "C-Print", because the attribute must equal "Print".
Scan ScanKeyboard(const QString& rc)
{
    Scan scan;
    QXmlStreamReader reader(rc);
    QStringList path;
    qsizetype bindingStart = -1;
    int bindingDepth = -1;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // The reader stands just past the tag it read; a tag holds no other '<'.
        const qsizetype before = rc.lastIndexOf(QLatin1Char('<'), reader.characterOffset() - 1);
        if (token == QXmlStreamReader::StartElement) {
            path << reader.name().toString();
            if (bindingStart < 0 && path.size() == 3 && path[1] == QLatin1String("keyboard") &&
                path[2] == QLatin1String("keybind") &&
                reader.attributes().value(QLatin1String("key")) == QLatin1String("Print")) {
                bindingStart = before;
                bindingDepth = static_cast<int>(path.size());
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // The depth tells the binding's own end tag from those of the actions inside it. The
            // offset after that tag makes the range half-open.
            if (bindingStart >= 0 && path.size() == bindingDepth) {
                scan.bindings.append({bindingStart, reader.characterOffset()});
                bindingStart = -1;
            }
            if (path.size() == 2 && path[1] == QLatin1String("keyboard")) {
                scan.keyboardEnd = before;
            }
            // Popped only after the checks above, which need the closing element still on the
            // path.
            path.removeLast();
        }
    }
    // An error can come after some bindings were already recorded, so callers must look at `ok`
    // before they use the offsets.
    scan.ok = !reader.hasError();
    return scan;
}

} // namespace

Cut RemovePrintBindings(const QString& rc)
{
    Cut cut{rc, QString()};
    const Scan scan = ScanKeyboard(rc);
    if (!scan.ok || scan.bindings.isEmpty()) {
        return cut;
    }
    // From the last to the first, so that the earlier offsets stay right.
    for (qsizetype i = scan.bindings.size() - 1; i >= 0; --i) {
        const auto [start, end] = WholeLines(rc, scan.bindings[i].first, scan.bindings[i].second);
        QString binding = rc.mid(start, end - start);
        // A binding that shared its line gets a line end of its own, so that several kept bindings
        // do not run together.
        if (!binding.endsWith(QLatin1Char('\n'))) {
            binding += QLatin1Char('\n');
        }
        // The loop runs backwards, so prepending brings the bindings back into file order.
        cut.removed.prepend(binding);
        cut.text.remove(start, end - start);
    }
    return cut;
}

QString InsertBindings(const QString& rc, const QString& bindings)
{
    const Scan scan = ScanKeyboard(rc);
    if (!scan.ok || scan.keyboardEnd < 0 || bindings.isEmpty()) {
        return rc;
    }
    // At the start of the line of </keyboard> when it has one of its own.
    qsizetype at = scan.keyboardEnd;
    while (at > 0 && (rc[at - 1] == QLatin1Char(' ') || rc[at - 1] == QLatin1Char('\t'))) {
        --at;
    }
    // With "<a/>  </keyboard>" the walk back stops at '>', so the bindings go directly before the
    // tag. With the tag alone on an indented line they go before its indentation, which keeps that
    // line intact.
    if (at > 0 && rc[at - 1] != QLatin1Char('\n')) {
        return QString(rc).insert(scan.keyboardEnd, bindings);
    }
    return QString(rc).insert(at, bindings);
}

// The kept text may hold several bindings and so has no single root; the <r> wrapper makes it
// parse. An Execute action with the command "scrot" gives: runs "scrot". Other actions give their
// name, and the parts are joined with commas. An empty text gives an empty result, for which
// Plan() has its own wording.
QString DescribeBindings(const QString& bindings)
{
    QStringList parts;
    QXmlStreamReader reader(QStringLiteral("<r>") + bindings + QStringLiteral("</r>"));
    QString action;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (reader.name() == QLatin1String("action")) {
            action = reader.attributes().value(QLatin1String("name")).toString();
            // Execute itself is not listed, as its command says more; `action` remembers it until
            // that command element comes.
            if (action.compare(QLatin1String("Execute"), Qt::CaseInsensitive) != 0) {
                parts << action;
            }
        } else if ((reader.name() == QLatin1String("command") ||
                    reader.name() == QLatin1String("execute")) &&
                   action.compare(QLatin1String("Execute"), Qt::CaseInsensitive) == 0) {
            parts << QStringLiteral("runs \"%1\"").arg(reader.readElementText().trimmed());
        }
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace openbox_rc
