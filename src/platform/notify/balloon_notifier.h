#pragma once

#include "platform/notify/notifier.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>

class QSystemTrayIcon;

// Messages as the tray icon's balloon, for desktops without a notification service. The
// balloon has no buttons: a click on it runs the message's first action.
class CBalloonNotifier : public QObject, public INotifier
{
    Q_OBJECT

public:
    static constexpr int kDefaultTimeoutMs = 10000;

    // `icon` gives the tray icon to show the balloon at (null while there is none).
    explicit CBalloonNotifier(std::function<QSystemTrayIcon*()> icon, QObject* parent = nullptr);
    ~CBalloonNotifier() override;

    // False when there is no icon, or no tray shows it.
    bool Notify(const Message& message) override;
    // Nothing once the balloon's time is over, or when it is not Qt's own balloon window:
    // taking it down means showing an empty message, which a notification service behind
    // Qt's StatusNotifierItem would show as one.
    void CloseLast() override;

    // Whether Qt's own balloon window (what an XEmbed tray gets) is on the screen.
    static bool OwnBalloonShown();

private:
    std::function<QSystemTrayIcon*()> m_icon;
    QPointer<QSystemTrayIcon> m_shownAt; // the icon the last balloon belongs to
    QElapsedTimer m_shown;
    int m_nShownFor = 0;
    QMetaObject::Connection m_click;
};
