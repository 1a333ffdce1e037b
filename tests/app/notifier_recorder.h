#pragma once

#include "platform/notify/notifier.h"

#include <QList>

// Records what is said about the key instead of showing it; a test chooses an action itself.
class NotifierRecorder : public INotifier
{
public:
    // Only what is said about the PrintScreen key is kept: the shell's start-up hint and
    // its no-tray notice, which the shell's own tests cover, go through the same notifier.
    bool Notify(const Message& message) override
    {
        if (message.title.contains(QLatin1String("PrintScreen"))) {
            shown.append(message);
        }
        return true;
    }
    void CloseLast() override { ++closed; }

    QList<Message> shown;
    int closed = 0;
};
