#pragma once

// Internal to the HTTP layer: the libcurl objects behind its classes.

#include "platform/http/http_connection.h"

#include <curl/curl.h>
#include <string>

struct HttpConnection::Handle
{
    CURL* easy = nullptr;
    std::string caFile;
    curl_slist* connectTo = nullptr;

    ~Handle()
    {
        if (easy) {
            curl_easy_cleanup(easy);
        }
        curl_slist_free_all(connectTo);
    }
};
