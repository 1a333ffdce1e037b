#pragma once

#include "platform/notify/balloon_notifier.h"
#include "platform/notify/dbus_notifier.h"
#include "platform/notify/notifier.h"

#include <functional>

class QSystemTrayIcon;

// The program's notifier: the desktop's notification service when the session bus has one,
// the tray icon's balloon otherwise, and the balloon too when the service refuses a message.
// Chosen at each message, so a notification service that starts later is used from then on.
// QUORVEL_NOTIFY=balloon keeps to the balloon (for a desktop whose service misbehaves).
class CDesktopNotifier : public INotifier
{
public:
    explicit CDesktopNotifier(std::function<QSystemTrayIcon*()> trayIcon);
    ~CDesktopNotifier() override;

    bool Notify(const Message& message) override;
    void CloseLast() override;

    // Which of the two showed the last message.
    enum class Channel
    {
        None,
        Service,
        Balloon,
    };
    Channel LastChannel() const { return m_last; }

private:
    CDBusNotifier m_service;
    CBalloonNotifier m_balloon;
    Channel m_last = Channel::None;
    bool m_bBalloonOnly = false;
};
