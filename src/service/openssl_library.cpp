#include "service/openssl_library.h"

#include <QtGlobal>
#include <dlfcn.h>
#include <mutex>

const OpenSslLibrary& OpenSsl()
{
    static OpenSslLibrary lib;
    static std::once_flag once;
    std::call_once(once, [] {
        // The run-time name of the OpenSSL 3 ABI that the headers describe. Never closed:
        // OpenSSL keeps handlers of its own until the process ends.
        void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            qWarning("The encryption library could not be loaded: %s", dlerror());
            return;
        }
        bool found = true;
#define QUORVEL_OPENSSL_FIND(name)                                                                 \
    lib.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                         \
    found = found && lib.name != nullptr;
        QUORVEL_OPENSSL_FUNCTIONS(QUORVEL_OPENSSL_FIND)
#undef QUORVEL_OPENSSL_FIND
        if (!found) {
            qWarning("The encryption library is not the one this program was built for.");
        }
        lib.ready = found;
    });
    return lib;
}
