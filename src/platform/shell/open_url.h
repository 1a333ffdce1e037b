#pragma once

#include <QString>
#include <chrono>

// Opening an address in the user's preferred program (the desktop's "open" of an address).
namespace shell {

// Results keep the numbering of the Windows shell's ShellExecute, which callers and their
// messages are keyed by: above 32 the address was handed to a program; 32 and below say
// why it was not. Only some of these can come out of OpenUrl, the rest complete the set.
enum OpenResult : int
{
    kOutOfResources = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kAccessDenied = 5,
    kOutOfMemory = 8,
    kBadFormat = 11,
    kSharingViolation = 26,
    kAssociationIncomplete = 27,
    kDdeTimeout = 28,
    kDdeFailed = 29,
    kDdeBusy = 30,
    kNoAssociation = 31,
    kDllNotFound = 32,
    kOpened = 42,
};

// How long OpenUrl waits for xdg-open to report. Some desktops run the browser in the
// foreground of xdg-open, so a program still running after this long has been started.
inline constexpr std::chrono::milliseconds kOpenerWait{5000};

// Runs xdg-open (found on PATH) with the address as its only argument, without a shell, and
// judges the outcome by its exit status:
//   exit 0                                   -> kOpened
//   exit 1 (bad arguments), 2 (no such file) -> kFileNotFound
//   exit 3 (no program for the address)      -> kNoAssociation
//   exit 4 (the program failed), any other   -> kAssociationIncomplete
//   killed by a signal                       -> kOutOfResources
//   xdg-open not on PATH                     -> kNoAssociation
//   xdg-open found but it cannot be run      -> kBadFormat
//   still running after `wait`               -> kOpened (it is left running)
// Blocks the calling thread for at most `wait`.
int OpenUrl(const QString& url, std::chrono::milliseconds wait = kOpenerWait);

} // namespace shell
