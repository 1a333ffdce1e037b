#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Desktop notifications: the desktop's notification service where there is one (over
// D-Bus), the tray icon's balloon otherwise. The shell and the editor tell the user things
// through this one interface, so tests can record what was said.
class INotifier
{
public:
    virtual ~INotifier() = default;

    struct Message
    {
        QString title;
        QString body;
        // Buttons of the notification as key/label pairs ("open", "Open"); the balloon
        // fallback shows none of them.
        QList<std::pair<QString, QString>> actions;
        // Runs in the program's event loop with the key of the action the user chose.
        std::function<void(const QString& key)> onAction;
        // 0: the desktop's own time; otherwise milliseconds.
        int timeoutMs = 0;
    };

    // Shows the message; false when neither a notification service nor a tray could.
    virtual bool Notify(const Message& message) = 0;
    // Takes back what the last Notify showed (a balloon or notification that is out of date).
    virtual void CloseLast() = 0;
};
