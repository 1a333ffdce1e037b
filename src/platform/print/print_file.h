#pragma once

#include <QString>
#include <chrono>

// Printing an image file on the user's default printer through the system's print service
// (CUPS), by handing the file to `lp`.
namespace print {

inline constexpr std::chrono::milliseconds kSubmitWait{30000};

// True when the print service queued a job for the file. False with `reason` set to what
// went wrong, in the print service's own words where it gave any (no default printer, an
// unknown queue, an unreadable file), or when `lp` is missing or did not answer in `wait`.
bool PrintFile(const QString& path, QString* reason, std::chrono::milliseconds wait = kSubmitWait);

} // namespace print
