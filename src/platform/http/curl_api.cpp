/*
 * Loads libcurl at run time and forwards calls to it through a table of function pointers. The
 * first use of Loaded() opens the library, finds the symbols and initialises it; Ready() tells how
 * that went. The functions that create handles or lists return null when it failed, and those that
 * take a handle check it for null first. A non-null handle therefore means that the table is
 * filled.
 */
#include "platform/http/curl_api.h"

#include <QtGlobal>
#include <cstdarg>
#include <dlfcn.h>
#include <mutex>
#include <type_traits>

// Stops the build where the two types differ, such as a 32-bit target whose long has four bytes.
static_assert(std::is_same_v<curl_off_t, long>, "curl_api passes a curl_off_t as a long");

namespace curl_api {

namespace {

// The library's own entry points, found once it is loaded.
struct Library
{
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    CURLSH* (*share_init)() = nullptr;
    CURLSHcode (*share_cleanup)(CURLSH*) = nullptr;
    CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...) = nullptr;
    // Set only after all symbols were found and the global initialisation succeeded. A failed load
    // can leave some pointers filled, so test this and not a pointer.
    bool ready = false;
};

// The cast takes the signature on faith: the pointer's type in Library must match the library's
// function.
template <typename Function> bool Find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Threads that arrive during the first call wait for it to finish. A failure returns normally from
// the lambda, so it counts as done and is not tried again.
const Library& Loaded()
{
    static Library lib;
    static std::once_flag once;
    std::call_once(once, [] {
        // The name of the run-time library of the libcurl 4 ABI that the headers describe.
        // Never closed: libcurl and OpenSSL keep threads and handlers of their own.
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            qWarning("The network library could not be loaded: %s", dlerror());
            return;
        }
        // The chain stops at the first missing symbol, so dlerror() below still describes that
        // one.
        const bool found = Find(library, "curl_global_init", lib.global_init) &&
                           Find(library, "curl_easy_init", lib.easy_init) &&
                           Find(library, "curl_easy_cleanup", lib.easy_cleanup) &&
                           Find(library, "curl_easy_perform", lib.easy_perform) &&
                           Find(library, "curl_easy_setopt", lib.easy_setopt) &&
                           Find(library, "curl_easy_getinfo", lib.easy_getinfo) &&
                           Find(library, "curl_slist_append", lib.slist_append) &&
                           Find(library, "curl_slist_free_all", lib.slist_free_all) &&
                           Find(library, "curl_share_init", lib.share_init) &&
                           Find(library, "curl_share_cleanup", lib.share_cleanup) &&
                           Find(library, "curl_share_setopt", lib.share_setopt);
        if (!found) {
            qWarning("The network library is not the one this program was built for: %s",
                     dlerror());
            return;
        }
        lib.ready = lib.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!lib.ready) {
            qWarning("The network library could not be initialised.");
        }
    });
    return lib;
}

} // namespace

bool Ready()
{
    return Loaded().ready;
}

CURL* easy_init()
{
    return Ready() ? Loaded().easy_init() : nullptr;
}

void easy_cleanup(CURL* easy)
{
    if (easy) {
        Loaded().easy_cleanup(easy);
    }
}

CURLcode easy_perform(CURL* easy)
{
    return easy ? Loaded().easy_perform(easy) : CURLE_FAILED_INIT;
}

// A variadic function cannot hand its "..." on, so the argument is read with its type and passed
// again. CURLOPT_TIMEOUT (13) is read as a long, CURLOPT_URL (10002) as a pointer. The caller must
// pass that very type: a plain int for a long option is undefined behaviour.
CURLcode SetOption(CURL* easy, CURLoption option, ...)
{
    if (!easy) {
        return CURLE_FAILED_INIT;
    }
    // libcurl's own rule: the option's number says what its argument is.
    va_list arguments;
    va_start(arguments, option);
    CURLcode code = CURLE_OK;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        code = Loaded().easy_setopt(easy, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_OFF_T) {
        // Data and function pointers alike (the same size and passing on this platform).
        code = Loaded().easy_setopt(easy, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_BLOB) {
        code = Loaded().easy_setopt(easy, option, va_arg(arguments, curl_off_t));
    } else {
        code = Loaded().easy_setopt(easy, option, va_arg(arguments, void*));
    }
    // The branches store their result instead of returning, so that va_end() runs on each path.
    va_end(arguments);
    return code;
}

// The compiler cannot check `out`: it must point to the type that `info` calls for, as libcurl
// writes through it.
CURLcode easy_getinfo(CURL* easy, CURLINFO info, void* out)
{
    return easy ? Loaded().easy_getinfo(easy, info, out) : CURLE_FAILED_INIT;
}

// Null means failure and leaves the old list as it was, so keep the old pointer until the result
// is checked.
curl_slist* slist_append(curl_slist* list, const char* text)
{
    return Ready() ? Loaded().slist_append(list, text) : nullptr;
}

void slist_free_all(curl_slist* list)
{
    if (list) {
        Loaded().slist_free_all(list);
    }
}

CURLSH* share_init()
{
    return Ready() ? Loaded().share_init() : nullptr;
}

// libcurl will not free a share that an easy handle still uses, and its result is dropped here, so
// clean up the easy handles first.
void share_cleanup(CURLSH* share)
{
    if (share) {
        Loaded().share_cleanup(share);
    }
}

CURLSHcode share_setopt(CURLSH* share, CURLSHoption option, ...)
{
    if (!share) {
        return CURLSHE_INVALID;
    }
    va_list arguments;
    va_start(arguments, option);
    CURLSHcode code = CURLSHE_OK;
    // These two options take a number naming the kind of data to share; the others take a callback
    // or user pointer.
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
        code = Loaded().share_setopt(share, option, va_arg(arguments, int));
    } else {
        code = Loaded().share_setopt(share, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return code;
}

} // namespace curl_api
