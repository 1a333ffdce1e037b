#pragma once

#include <QString>

// The program's state folder: $XDG_STATE_HOME/quorvel, ~/.local/state/quorvel without it (or
// with a relative one, which the base directory rules say to ignore). What the user made
// and has not yet been delivered or thrown away lives below it: the outbox, the sessions.
QString ProgramStateFolder();
