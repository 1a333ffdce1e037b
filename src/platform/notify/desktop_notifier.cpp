/*
 * Tries the notification service first and the tray balloon second, and remembers in m_last which
 * one took the message so that CloseLast goes to the same one.
 */
#include "platform/notify/desktop_notifier.h"

#include <QtGlobal>

CDesktopNotifier::CDesktopNotifier(std::function<QSystemTrayIcon*()> trayIcon)
    : m_balloon(std::move(trayIcon)),
      m_bBalloonOnly(qEnvironmentVariable("QUORVEL_NOTIFY") == QLatin1String("balloon"))
{
    // The channel is checked because a refusal arrives later: if a newer message has meanwhile
    // gone to the balloon, the old one must not push it aside.
    m_service.SetFailureHandler([this](const Message& message) {
        // The service said no after all: the user still gets the message.
        if (m_last == Channel::Service && m_balloon.Notify(message)) {
            m_last = Channel::Balloon;
        }
    });
}

CDesktopNotifier::~CDesktopNotifier() = default;

bool CDesktopNotifier::Notify(const Message& message)
{
    if (!m_bBalloonOnly && m_service.Notify(message)) {
        m_last = Channel::Service;
        return true;
    }
    if (m_balloon.Notify(message)) {
        m_last = Channel::Balloon;
        return true;
    }
    m_last = Channel::None;
    return false;
}

void CDesktopNotifier::CloseLast()
{
    switch (m_last) {
    case Channel::Service:
        m_service.CloseLast();
        break;
    case Channel::Balloon:
        m_balloon.CloseLast();
        break;
    case Channel::None:
        break;
    }
}
