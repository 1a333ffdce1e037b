/*
 * Takes PrintScreen from the action that holds it in KDE's shortcut service and later gives it
 * back, through blocking D-Bus calls. Detect asks the service which action owns the key and stores
 * its identifying strings in m_action, which Plan and Take use. Take returns the action and its
 * full key list as JSON, from which GiveBack works without m_action.
 */
#include "platform/keybinding/kde_key_takeover.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

namespace {

// Qt::Key_Print, the code the shortcut service keeps for a bare PrintScreen.
constexpr int kPrintKey = 0x01000009;

// A call to the shortcut service, bounded in time: a service that hangs must not freeze us.
QDBusMessage Call(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
        QStringLiteral("org.kde.KGlobalAccel"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

bool SetShortcut(const QStringList& action, const QList<int>& keys)
{
    // An error or a timeout comes back as a message of another type, so only a real reply counts
    // as success.
    return Call(QStringLiteral("setForeignShortcut"),
                {QVariant::fromValue(action), QVariant::fromValue(keys)})
               .type() == QDBusMessage::ReplyMessage;
}

} // namespace

bool KdeKeyTakeover::Detect()
{
    // Cleared first, so a failed detection leaves no action from an earlier one behind.
    m_action.clear();
    const QDBusReply<QStringList> reply = Call(QStringLiteral("action"), {kPrintKey});
    if (!reply.isValid() || reply.value().size() < 2) {
        return false;
    }
    m_action = reply.value();
    return true;
}

QString KdeKeyTakeover::Plan() const
{
    // The display texts are taken from entries 2 and 3; a shorter list falls back to the
    // identifiers in entries 0 and 1.
    const QString component = m_action.value(2, m_action.value(0));
    const QString action = m_action.value(3, m_action.value(1));
    return QStringLiteral("In KDE's global shortcuts, Quorvel will take PrintScreen from the "
                          "action \"%1\" of \"%2\"; its other shortcuts stay. Switching \"Open "
                          "on PrintScreen Key\" off gives PrintScreen back to it.")
        .arg(action, component);
}

std::optional<QString> KdeKeyTakeover::Take()
{
    if (!Detect()) {
        return std::nullopt;
    }
    const QDBusReply<QList<int>> current =
        Call(QStringLiteral("shortcut"), {QVariant::fromValue(m_action)});
    if (!current.isValid()) {
        return std::nullopt;
    }
    QList<int> keys = current.value();
    // Only PrintScreen is taken out of this copy; the full list in keys is what gets kept for
    // GiveBack.
    QList<int> rest = keys;
    rest.removeAll(kPrintKey);
    if (!SetShortcut(m_action, rest)) {
        return std::nullopt;
    }
    QJsonArray keyArray;
    for (int key : keys) {
        keyArray.append(key);
    }
    QJsonObject kept{{QStringLiteral("action"), QJsonArray::fromStringList(m_action)},
                     {QStringLiteral("keys"), keyArray}};
    return QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
}

bool KdeKeyTakeover::GiveBack(const QString& kept)
{
    const QJsonObject saved = QJsonDocument::fromJson(kept.toUtf8()).object();
    const QStringList action = saved.value(QStringLiteral("action")).toVariant().toStringList();
    // Unreadable text ends up here as an empty list, and nothing is sent to the service.
    if (action.size() < 2) {
        return false;
    }
    QList<int> keys;
    for (const QJsonValue& key : saved.value(QStringLiteral("keys")).toArray()) {
        keys << key.toInt();
    }
    // The saved list still contains PrintScreen, so setting it whole returns the key to the
    // action.
    return SetShortcut(action, keys);
}
