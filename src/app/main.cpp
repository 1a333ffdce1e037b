/*
 * Hands the process to CMarrowbyApp and returns its exit status.
 */
#include "app/marrowby_app.h"

int main(int argc, char* argv[])
{
    CMarrowbyApp app;
    return app.InitInstance(argc, argv);
}
