#include "app/marrowby_app.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    CMarrowbyApp app;
    const int status = app.InitInstance(argc, argv);
    if (app.HandedOver()) {
        // A start that only woke the resident instance ends here, without tearing down the
        // toolkit or the libraries after main: that teardown was seen to hang now and then on
        // the test desktop, and whoever waits for this process (a shortcut, a script,
        // `quorvel --capture`) would wait with it. It holds nothing that needs an orderly end.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
