#include "app/marrowby_app.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char* argv[])
{
#ifdef __GLIBC__
    // Frame-sized blocks (a flattened capture, the encoder's bands) come from mmap and go back
    // to the system when freed. Left to itself the allocator raises this threshold to 32 MB
    // after the first such block is freed, and its trim threshold with it, so that the idle
    // program kept tens of megabytes of freed frames in the threads' arenas.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    CMarrowbyApp app;
    return app.InitInstance(argc, argv);
}
