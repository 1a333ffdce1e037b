/*
 * Sends messages to the notification service over D-Bus without waiting, and ties the answers and
 * signals that come back to the right message. Notify numbers each message; its answer brings the
 * id under which the action handler is stored, and OnActionInvoked looks handlers up by that id.
 * Signals and answers can cross, so an early action or close request is kept until the answer is
 * in.
 */
#include "platform/notify/dbus_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>
#include <algorithm>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The key a service sends when the notification itself was clicked. None is offered (Xfce's
// service would show it as a second button), but a service may send it all the same.
const QString kDefaultAction = QStringLiteral("default");

} // namespace

CDBusNotifier::CDBusNotifier(QObject* parent) : QObject(parent) {}

CDBusNotifier::~CDBusNotifier() = default;

bool CDBusNotifier::IsAvailable()
{
    // The bus lookups below wait for the daemon's reply, so the result is reused until a failed
    // Notify call clears m_bKnown.
    if (m_bKnown) {
        return m_bAvailable;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    m_bAvailable = false;
    if (daemon) {
        // A service that the bus starts on demand counts as well: the first message wakes it.
        m_bAvailable = daemon->isServiceRegistered(kService).value() ||
                       daemon->activatableServiceNames().value().contains(kService);
    }
    m_bKnown = true;
    return m_bAvailable;
}

void CDBusNotifier::ListenToService()
{
    if (m_bListening) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    m_bListening = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                               SLOT(OnActionInvoked(uint, QString))) &&
                   bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"),
                               this, SLOT(OnNotificationClosed(uint, uint)));
}

bool CDBusNotifier::Notify(const Message& message)
{
    if (!IsAvailable()) {
        return false;
    }
    ListenToService();

    QStringList actions;
    // The service takes a flat list with keys and labels in turn: the pair ("open", "Open")
    // becomes two neighbouring entries.
    for (const auto& [key, label] : message.actions) {
        actions << key << label;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The uint(0) asks for a new notification instead of replacing one, and -1 leaves the time to
    // the service: a timeoutMs of 0 goes out as -1, 5000 as 5000.
    call << QStringLiteral("Quorvel") << uint(0) << QStringLiteral("dialog-information")
         << message.title << message.body << actions << QVariantMap()
         << (message.timeoutMs > 0 ? message.timeoutMs : -1);

    const quint64 sequence = ++m_sequence;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    const Message sent = message;
    const QString firstKey = message.actions.isEmpty() ? QString() : message.actions.first().first;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, sequence, sent, firstKey] {
                watcher->deleteLater();
                // Answers may come out of order: with 2 answered before 1, the maximum stays 2.
                m_answered = std::max(m_answered, sequence);
                const QDBusPendingReply<uint> reply = *watcher;
                if (reply.isError()) {
                    // The service went away or refused: ask the bus again next time.
                    m_bKnown = false;
                    if (m_onFailure) {
                        m_onFailure(sent);
                    }
                    return;
                }
                const uint id = reply.value();
                if (sequence == m_sequence) {
                    m_lastId = id;
                }
                if (sent.onAction) {
                    const auto handler = sent.onAction;
                    m_actions.insert(id, [handler, firstKey](const QString& key) {
                        handler(key == kDefaultAction ? firstKey : key);
                    });
                    // The click came before the id was known; it is delivered now that the handler
                    // is stored. The key is copied first because clear() invalidates the iterator.
                    if (const auto early = m_early.constFind(id); early != m_early.constEnd()) {
                        const QString key = early.value();
                        m_early.clear();
                        OnActionInvoked(id, key);
                    }
                }
                if (m_closeWhenAnswered == sequence) {
                    m_closeWhenAnswered = 0;
                    CloseLast();
                }
            });
    return true;
}

void CDBusNotifier::CloseLast()
{
    if (m_lastId == 0) {
        if (m_answered != m_sequence) {
            // For a first message m_sequence is 1 and m_answered 0, so 1 is stored here; the
            // answer numbered 1 sets m_lastId and then calls this method again.
            m_closeWhenAnswered = m_sequence; // its id is still on its way
        }
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("CloseNotification"));
    call << m_lastId;
    QDBusConnection::sessionBus().asyncCall(call);
    m_lastId = 0;
}

void CDBusNotifier::OnActionInvoked(uint id, const QString& key)
{
    const auto found = m_actions.constFind(id);
    if (found == m_actions.constEnd()) {
        // Another program's notification, or one of ours whose id is still on its way.
        if (m_answered != m_sequence) {
            // Signals for other programs' notifications can land here too, so the store is
            // bounded: the check precedes the insert, so it reaches 17 entries, and the next one
            // starts it afresh.
            if (m_early.size() > 16) {
                m_early.clear();
            }
            m_early.insert(id, key);
        }
        return;
    }
    // Copied, since the handler may change m_actions while it runs.
    const auto handler = found.value();
    handler(key);
}

void CDBusNotifier::OnNotificationClosed(uint id, uint)
{
    m_actions.remove(id);
    if (id == m_lastId) {
        m_lastId = 0;
    }
}
