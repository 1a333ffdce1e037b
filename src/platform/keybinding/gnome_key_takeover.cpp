/*
 * Moves PrintScreen from the shell's screenshot key to a custom keybinding that runs the capture
 * command, with one gsettings process for each read or write. Detect reads the current screenshot
 * keys into m_screenshotKeys, which Plan turns into text for the user and Take uses as the state
 * to keep. Take returns that state as JSON, and GiveBack works from this text and the current
 * settings alone, so it needs no earlier Detect on the same object.
 */
#include "platform/keybinding/gnome_key_takeover.h"

#include "platform/keybinding/desktop_command.h"
#include "platform/keybinding/gvariant_strings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

namespace {

const QString kShellKeys = QStringLiteral("org.gnome.shell.keybindings");
const QString kScreenshotKey = QStringLiteral("show-screenshot-ui");
const QString kMediaKeys = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString kCustomList = QStringLiteral("custom-keybindings");
const QString kCustomSchema =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
const QString kPrint = QStringLiteral("Print");

// Keys as the user reads them: "Print, <Super>s", or "no key".
QString KeysForUser(const QStringList& keys)
{
    return keys.isEmpty() ? QStringLiteral("no key") : keys.join(QStringLiteral(", "));
}

// The custom keybinding schema has no fixed path, so gsettings has to be given the schema and the
// path joined by a colon.
QString CustomSchemaAtPath()
{
    return kCustomSchema + QLatin1Char(':') + GnomeKeyTakeover::CustomPath();
}

} // namespace

GnomeKeyTakeover::GnomeKeyTakeover(QStringList captureCommand, QString gsettings)
    : m_captureCommand(std::move(captureCommand)), m_tool(std::move(gsettings))
{
}

QString GnomeKeyTakeover::CustomPath()
{
    return QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"
                          "quorvel-capture/");
}

// A failed read gives a null string, while an empty array still gives the text "@as []"; callers
// can therefore tell a missing schema or key from an empty list.
QString GnomeKeyTakeover::Get(const QString& schema, const QString& key) const
{
    const keybinding::CommandResult result =
        keybinding::RunCommand(m_tool, {QStringLiteral("get"), schema, key});
    return result.exitCode == 0 ? result.output : QString();
}

bool GnomeKeyTakeover::Set(const QString& schema, const QString& key, const QString& value) const
{
    return keybinding::RunCommand(m_tool, {QStringLiteral("set"), schema, key, value}).exitCode ==
           0;
}

QString GnomeKeyTakeover::CommandLine() const
{
    // The settings daemon splits the command as a shell would: quote each word.
    QStringList words;
    for (const QString& word : m_captureCommand) {
        QString quoted = word;
        // Inside single quotes a shell takes no escapes, so each quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'. FormatString later adds a
        // second, separate layer of escaping for gsettings.
        quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        words << (word.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9_./=-]")))
                      ? QLatin1Char('\'') + quoted + QLatin1Char('\'')
                      : word);
    }
    return words.join(QLatin1Char(' '));
}

// Refreshes m_screenshotKeys even when the answer is false. A failed read parses to an empty list,
// which has no PrintScreen in it. The list of custom keybindings may well be empty: only a read
// that returns no text at all counts as missing.
bool GnomeKeyTakeover::Detect()
{
    m_screenshotKeys = keybinding::ParseStringArray(Get(kShellKeys, kScreenshotKey));
    // Both schemas must be there: the custom keybinding is what gives the key to us.
    return m_screenshotKeys.contains(kPrint) && !Get(kMediaKeys, kCustomList).isEmpty();
}

// Describes the keys found by the last Detect, so that has to run first. With only Print bound,
// the text says the screenshot key becomes "no key" instead of "Print".
QString GnomeKeyTakeover::Plan() const
{
    QStringList rest = m_screenshotKeys;
    rest.removeAll(kPrint);
    return QStringLiteral("In GNOME's keyboard settings Quorvel will change two things: the "
                          "screenshot key (%1 %2) becomes \"%3\" instead of \"%4\", and a custom "
                          "shortcut \"Quorvel capture\" (%5) runs \"%6\" on PrintScreen. "
                          "Switching \"Open on PrintScreen Key\" off puts the screenshot key "
                          "back and removes the custom shortcut.")
        .arg(kShellKeys, kScreenshotKey, KeysForUser(rest), KeysForUser(m_screenshotKeys),
             CustomPath(), CommandLine());
}

std::optional<QString> GnomeKeyTakeover::Take()
{
    // Reads the keys again, since they may have changed after the user was shown the plan.
    if (!Detect()) {
        return std::nullopt;
    }
    const QStringList before = m_screenshotKeys;
    const QString customBefore = Get(kMediaKeys, kCustomList);
    QStringList customs = keybinding::ParseStringArray(customBefore);

    QStringList rest = before;
    rest.removeAll(kPrint);
    const QString custom = CustomSchemaAtPath();
    // The values go in before the path is listed, so the settings daemon never finds a listed
    // entry that is still empty. The first failure skips all later writes.
    bool ok = Set(custom, QStringLiteral("name"),
                  keybinding::FormatString(QStringLiteral("Quorvel capture"))) &&
              Set(custom, QStringLiteral("command"), keybinding::FormatString(CommandLine())) &&
              Set(custom, QStringLiteral("binding"), keybinding::FormatString(kPrint));
    // Remembered from before the path is added: GiveBack removes the custom keybinding only if
    // this call listed it.
    const bool listed = customs.contains(CustomPath());
    if (ok && !listed) {
        customs << CustomPath();
        ok = Set(kMediaKeys, kCustomList, keybinding::FormatStringArray(customs));
    }
    // The shell gives up PrintScreen last, once the custom keybinding is complete; if an earlier
    // step fails, the screenshot key has not been touched.
    ok = ok && Set(kShellKeys, kScreenshotKey, keybinding::FormatStringArray(rest));
    // With Print alone bound and our path not yet listed, the kept text is
    // {"listed":false,"screenshot":["Print"]}.
    QJsonObject kept{{QStringLiteral("screenshot"), QJsonArray::fromStringList(before)},
                     {QStringLiteral("listed"), listed}};
    const QString keptText = QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
    if (!ok) {
        // Half a change is undone at once.
        GiveBack(keptText);
        return std::nullopt;
    }
    return keptText;
}

bool GnomeKeyTakeover::GiveBack(const QString& kept)
{
    // Text that cannot be parsed gives an empty object: the screenshot key is then left alone, but
    // "listed" reads as false and the custom keybinding is still removed.
    const QJsonObject saved = QJsonDocument::fromJson(kept.toUtf8()).object();
    bool ok = true;
    // PrintScreen goes back into the screenshot key beside whatever the user set there since.
    QStringList keys = keybinding::ParseStringArray(Get(kShellKeys, kScreenshotKey));
    const QStringList before = saved.value(QStringLiteral("screenshot")).toVariant().toStringList();
    if (before.contains(kPrint) && !keys.contains(kPrint)) {
        // The old position is capped by the present length: if Print was at index 1 and the list
        // is now empty, it goes in at min(1, 0) = 0.
        keys.insert(std::min<qsizetype>(before.indexOf(kPrint), keys.size()), kPrint);
        // The call stands before "&& ok" here and below, so one failed step does not keep the
        // remaining ones from running.
        ok = Set(kShellKeys, kScreenshotKey, keybinding::FormatStringArray(keys)) && ok;
    }
    if (!saved.value(QStringLiteral("listed")).toBool()) {
        QStringList customs = keybinding::ParseStringArray(Get(kMediaKeys, kCustomList));
        if (customs.removeAll(CustomPath()) > 0) {
            ok = Set(kMediaKeys, kCustomList, keybinding::FormatStringArray(customs)) && ok;
        }
        for (const QString& key :
             {QStringLiteral("name"), QStringLiteral("command"), QStringLiteral("binding")}) {
            ok =
                keybinding::RunCommand(m_tool, {QStringLiteral("reset"), CustomSchemaAtPath(), key})
                        .exitCode == 0 &&
                ok;
        }
    }
    return ok;
}
