#pragma once

#include "platform/notify/notifier.h"

#include <QList>

// Records every notification instead of showing it; `shows` says whether Notify succeeds.
class RecordingNotifier : public INotifier
{
public:
    bool Notify(const Message& message) override
    {
        sent.append(message);
        return shows;
    }
    void CloseLast() override { ++closes; }

    // The last message whose body contains `text`, or null.
    const Message* Find(const QString& text) const
    {
        for (auto it = sent.crbegin(); it != sent.crend(); ++it) {
            if (it->body.contains(text)) {
                return &*it;
            }
        }
        return nullptr;
    }

    QList<Message> sent;
    int closes = 0;
    bool shows = true;
};
