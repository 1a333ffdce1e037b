#pragma once

// Internal to the HTTP layer: the libcurl objects behind its classes.

#include "platform/http/curl_api.h"
#include "platform/http/http_connection.h"
#include "platform/http/http_limits.h"
#include "platform/http/proxy_credential_store.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

// What the connections of one session share: the cookie store, with the locks libcurl
// asks for, since transfers run on threads of their own.
struct SharedCookies
{
    CURLSH* share = nullptr; // made with the session's first connection
    std::once_flag made;
    std::mutex locks[CURL_LOCK_DATA_LAST];

    ~SharedCookies() { curl_api::share_cleanup(share); }
};

// One connection's easy handle and what its requests need. Held by the connection and by
// each of its requests, so that a request that outlives its connection (closed while the
// request was waiting for the network) still finds a valid handle and fails cleanly.
struct HttpConnection::Handle
{
    std::shared_ptr<SharedCookies> cookies; // declared first: it outlives the easy handle
    CURL* easy = nullptr;
    std::string caFile;
    curl_slist* connectTo = nullptr;
    HttpLimits limits;
    std::shared_ptr<ProxyCredentialStore> proxyCredentials;

    // Only touched by the thread that makes the requests.
    bool busy = false;   // a transfer runs on it
    bool closed = false; // the connection is gone: nothing more is sent on it
    // Set by that thread, read by the transfer's own: ends a running transfer.
    std::atomic<bool> cancel{false};

    ~Handle()
    {
        curl_api::easy_cleanup(easy);
        curl_api::slist_free_all(connectTo);
    }
};
