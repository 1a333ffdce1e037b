#pragma once

#include "platform/notify/notifier.h"

#include <QHash>
#include <QObject>
#include <functional>

// Notifications through the desktop's notification service, org.freedesktop.Notifications
// on the session bus. Nothing touches the bus before the first message; every call is
// asynchronous, so a slow or stuck service never holds the program up.
class CDBusNotifier : public QObject, public INotifier
{
    Q_OBJECT

public:
    explicit CDBusNotifier(QObject* parent = nullptr);
    ~CDBusNotifier() override;

    // Whether the session bus has the service, running or ready to be started by the bus.
    // Asked of the bus daemon at the first call and again after the service went away.
    bool IsAvailable();

    // Sends the message; false when the service is not available. A refusal that comes back
    // later goes to the failure handler.
    bool Notify(const Message& message) override;
    void CloseLast() override;

    // Runs with a message that the service refused after Notify returned true.
    void SetFailureHandler(std::function<void(const Message&)> handler)
    {
        m_onFailure = std::move(handler);
    }

    // The id the service gave the last message; 0 until it has answered.
    uint LastId() const { return m_lastId; }

private slots:
    // The service's signals (connected by name, so these must be slots).
    void OnActionInvoked(uint id, const QString& key);
    void OnNotificationClosed(uint id, uint reason);

private:
    void ListenToService();

    std::function<void(const Message&)> m_onFailure;
    // The action handlers of the notifications that are still open, by id.
    QHash<uint, std::function<void(const QString&)>> m_actions;
    // Actions whose signal came in before the answer that names their notification's id
    // (a quick click, or the two crossing on the bus), kept until that answer arrives.
    QHash<uint, QString> m_early;
    uint m_lastId = 0;
    // Sequence number of the last Notify; a CloseLast before its answer closes it on arrival.
    quint64 m_sequence = 0;
    quint64 m_answered = 0;
    quint64 m_closeWhenAnswered = 0;
    bool m_bKnown = false;
    bool m_bAvailable = false;
    bool m_bListening = false;
};
