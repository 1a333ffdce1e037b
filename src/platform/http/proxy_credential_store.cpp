#include "platform/http/proxy_credential_store.h"

#include <cstdlib>

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

std::string ProxyCredentialStore::ProxyFor(const std::string& url)
{
    // libcurl reads only the lower-case http_proxy (the upper-case one can be set by a
    // CGI environment from a request header); every other name in either case.
    std::string proxy;
    if (url.starts_with("https://")) {
        proxy = Env("https_proxy");
        if (proxy.empty()) {
            proxy = Env("HTTPS_PROXY");
        }
    } else {
        proxy = Env("http_proxy");
    }
    if (proxy.empty()) {
        proxy = Env("all_proxy");
    }
    if (proxy.empty()) {
        proxy = Env("ALL_PROXY");
    }
    return proxy;
}
