#pragma once

#include <QString>

namespace screen {

// The base name of the process's executable: the target of /proc/PID/exe, or, where that
// link cannot be read (another user's process), the kernel's short name in /proc/PID/comm.
// Empty when the process does not exist.
QString ExecutableNameOfProcess(qint64 processId);

} // namespace screen
