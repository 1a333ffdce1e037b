#pragma once

#include <QString>
#include <QStringList>

// The desktops' own setting tools (xfconf-query, gsettings, openbox), run without a shell and
// with a time limit: a settings daemon that hangs must not freeze the program.
namespace keybinding {

struct CommandResult
{
    // -1 when the program could not be started, crashed or ran out of time.
    int exitCode = -1;
    QString output; // standard output, trailing new line removed
};

CommandResult RunCommand(const QString& program, const QStringList& arguments,
                         int timeoutMs = 5000);

} // namespace keybinding
