// An executable that carries the file version given when it is built, for the update
// check's tests.
#include "platform/version/version_note.h"

QUORVEL_VERSION_NOTE(FIXTURE_A, FIXTURE_B, FIXTURE_C, FIXTURE_D);

int main()
{
    return 0;
}
