#include "app/marrowby_app.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    CMarrowbyApp app;
    const int status = app.InitInstance(argc, argv);
    if (app.HandedOver()) {
        // A start that only woke the resident instance ends here, without the libraries'
        // teardown after main: that was seen to hang now and then on the test desktop (the
        // process had returned from main and did not end), and whoever waits for this
        // process (a shortcut, a script, `quorvel --capture`) would wait with it.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
