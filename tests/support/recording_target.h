#pragma once

#include "ui/command_target.h"

#include <QList>

// Takes every command and records its id, in the order they came.
class RecordingTarget : public ICommandTarget
{
public:
    bool OnCommand(int id) override
    {
        commands << id;
        return true;
    }

    QList<int> commands;
};
