/*
 * Removes and restores Xfce's PrintScreen command by running the xfconf-query tool. Detect() reads
 * the command into m_command, which Plan() shows and Take() saves as JSON before the property is
 * gone. GiveBack() reads only that JSON, so it also works on a new object.
 */
#include "platform/keybinding/xfce_key_takeover.h"

#include "platform/keybinding/desktop_command.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kChannel = QStringLiteral("xfce4-keyboard-shortcuts");
const QString kProperty = QStringLiteral("/commands/custom/Print");

} // namespace

XfceKeyTakeover::XfceKeyTakeover(QString xfconfQuery) : m_tool(std::move(xfconfQuery)) {}

bool XfceKeyTakeover::Detect()
{
    // Only the custom set counts: it is the one the settings daemon grabs (it copies the
    // defaults there when it first runs).
    const keybinding::CommandResult result = keybinding::RunCommand(
        m_tool, {QStringLiteral("-c"), kChannel, QStringLiteral("-p"), kProperty});
    // The exit status decides, not the text: xfconf-query fails when the property does not exist.
    // Clearing the command then keeps an older value from showing up in Plan().
    m_command = result.exitCode == 0 ? result.output : QString();
    return result.exitCode == 0;
}

QString XfceKeyTakeover::Plan() const
{
    return QStringLiteral("In Xfce's keyboard shortcuts (settings channel %1, property %2), "
                          "Quorvel will remove the PrintScreen shortcut, which now runs \"%3\". "
                          "Switching \"Open on PrintScreen Key\" off puts it back.")
        .arg(kChannel, kProperty, m_command);
}

// Reads the property again right before removing it, so the kept value is the current one even if
// the user changed the shortcut after the plan was shown.
std::optional<QString> XfceKeyTakeover::Take()
{
    if (!Detect()) {
        return std::nullopt;
    }
    const QString value = m_command;
    const keybinding::CommandResult removed =
        keybinding::RunCommand(m_tool, {QStringLiteral("-c"), kChannel, QStringLiteral("-p"),
                                        kProperty, QStringLiteral("-r")});
    // Without a successful removal no record is returned, so the caller has nothing to give back.
    if (removed.exitCode != 0) {
        return std::nullopt;
    }
    QJsonObject kept{{QStringLiteral("property"), kProperty}, {QStringLiteral("value"), value}};
    return QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
}

bool XfceKeyTakeover::GiveBack(const QString& kept)
{
    const QJsonObject saved = QJsonDocument::fromJson(kept.toUtf8()).object();
    const QString property = saved.value(QStringLiteral("property")).toString();
    // Only the property that Take() removes is ever written. Text that is not valid JSON yields an
    // empty name and is refused here as well.
    if (property != kProperty) {
        return false;
    }
    // -n creates the property again with its old type and value.
    const keybinding::CommandResult restored = keybinding::RunCommand(
        m_tool, {QStringLiteral("-c"), kChannel, QStringLiteral("-p"), property,
                 QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("string"),
                 QStringLiteral("-s"), saved.value(QStringLiteral("value")).toString()});
    return restored.exitCode == 0;
}
