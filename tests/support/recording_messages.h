#pragma once

#include "ui/messages.h"

#include <QList>
#include <QString>

// Records every message instead of showing it, and answers with scripted results
// (IMessages::Ok when the script has run out).
class RecordingMessages : public IMessages
{
public:
    struct Shown
    {
        QString text;
        QString title;
        Icon icon;
        Buttons buttons;
    };

    int Show(const QString& text, const QString& title, Icon icon, Buttons buttons) override
    {
        shown.append({text, title, icon, buttons});
        return answers.isEmpty() ? IMessages::Ok : answers.takeFirst();
    }

    QList<Shown> shown;
    QList<int> answers;
};
