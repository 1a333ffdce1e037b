#pragma once

#include "platform/notify/notifier.h"

#include <QList>

// Records every notification instead of showing it; a test chooses an action itself.
class NotifierRecorder : public INotifier
{
public:
    bool Notify(const Message& message) override
    {
        shown.append(message);
        return true;
    }
    void CloseLast() override { ++closed; }

    QList<Message> shown;
    int closed = 0;
};
