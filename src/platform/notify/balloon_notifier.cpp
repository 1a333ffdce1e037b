/*
 * Shows a message as a balloon at the tray icon and runs one handler when it is clicked. Notify
 * asks the callback for the icon each time, swaps the click connection for the new message's and
 * starts a timer; CloseLast uses that timer and the remembered icon to decide whether there is
 * still a balloon to take down.
 */
#include "platform/notify/balloon_notifier.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>

CBalloonNotifier::CBalloonNotifier(std::function<QSystemTrayIcon*()> icon, QObject* parent)
    : QObject(parent), m_icon(std::move(icon))
{
}

CBalloonNotifier::~CBalloonNotifier()
{
    disconnect(m_click);
}

bool CBalloonNotifier::Notify(const Message& message)
{
    QSystemTrayIcon* icon = m_icon ? m_icon() : nullptr;
    if (!icon || !icon->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        return false;
    }
    // The icon outlives single messages, so without this a click on the new balloon would also run
    // the previous message's handler.
    disconnect(m_click);
    if (message.onAction && !message.actions.isEmpty()) {
        const auto handler = message.onAction;
        const QString key = message.actions.first().first;
        m_click = connect(icon, &QSystemTrayIcon::messageClicked, this, [this, handler, key] {
            // A message's handler runs once at most.
            disconnect(m_click);
            handler(key);
        });
    }
    m_shownAt = icon;
    m_nShownFor = message.timeoutMs > 0 ? message.timeoutMs : kDefaultTimeoutMs;
    m_shown.start();
    icon->showMessage(message.title, message.body, QSystemTrayIcon::Information, m_nShownFor);
    return true;
}

void CBalloonNotifier::CloseLast()
{
    disconnect(m_click);
    if (m_shownAt && m_shown.isValid() && !m_shown.hasExpired(m_nShownFor) && OwnBalloonShown()) {
        // A message without title and text takes the balloon down.
        m_shownAt->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
    }
    m_shownAt.clear();
    m_shown.invalidate();
}

bool CBalloonNotifier::OwnBalloonShown()
{
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && QByteArray(widget->metaObject()->className()) == "QBalloonTip") {
            return true;
        }
    }
    return false;
}
