#pragma once

#include <QString>
#include <QStringList>

// Starting helper programs of ours (the update client) without a shell in between.
namespace shell {

// Runs `program` with `arguments` in `workingDirectory` and waits, without limit, until it
// ends. Its exit code; -1 when it could not be started or did not exit normally.
int RunAndWait(const QString& program, const QStringList& arguments,
               const QString& workingDirectory);

// Starts `program` and leaves it running on its own. False when it could not be started.
bool StartDetached(const QString& program, const QStringList& arguments,
                   const QString& workingDirectory);

} // namespace shell
