#pragma once

// Internal to the HTTP layer: the few libcurl calls it makes, through a libcurl that is
// loaded (dlopen) and initialised at the first of them, not at the program's start.
// libcurl brings the TLS, HTTP/2, LDAP, SSH and Kerberos libraries with it, about 10 MB
// of resident memory that a program idle in the tray would otherwise hold from its start
// (bench/README.md, bench_idle_memory).
//
// When libcurl cannot be loaded, handles come back null (a problem line is printed once),
// and the calls on null handles do nothing.

#include <curl/curl.h>
#include <type_traits>

namespace curl_api {

// Loads and initialises libcurl once; whether it is there.
bool Ready();

CURL* easy_init();
void easy_cleanup(CURL* easy);
CURLcode easy_perform(CURL* easy);
// The argument's type follows from the option's number, as libcurl reads it.
CURLcode SetOption(CURL* easy, CURLoption option, ...);

// In place of the type checks that libcurl's own curl_easy_setopt macro makes: an int or a
// bool where libcurl reads a long would be read with garbage in its upper half.
template <typename Value> CURLcode easy_setopt(CURL* easy, CURLoption option, Value value)
{
    static_assert(std::is_same_v<Value, long> || std::is_pointer_v<Value> ||
                      std::is_null_pointer_v<Value>,
                  "libcurl reads a long, a curl_off_t (a long here) or a pointer");
    return SetOption(easy, option, value);
}
// Every information is given back through a pointer.
CURLcode easy_getinfo(CURL* easy, CURLINFO info, void* out);

curl_slist* slist_append(curl_slist* list, const char* text);
void slist_free_all(curl_slist* list);

CURLSH* share_init();
void share_cleanup(CURLSH* share);
CURLSHcode share_setopt(CURLSH* share, CURLSHoption option, ...);

} // namespace curl_api
