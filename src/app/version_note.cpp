// The program's file version, written into its own executable (read back by the update
// check). It is the project's version: 1.5.0.0.
#include "platform/version/version_note.h"

QUORVEL_VERSION_NOTE(1, 5, 0, 0);
