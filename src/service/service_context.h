#pragma once

#include "platform/http/http_limits.h"
#include "platform/http/proxy_credential_store.h"
#include "service/service_host.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IMessages;
class IProxyCredentialsPrompt;
class ISignInPrompt;
class Profile;

// What a service client works with, handed in by whoever creates one. Cheap to copy, so
// that a client can be replaced by a fresh one with the same collaborators.
struct ServiceContext
{
    Profile* profile = nullptr;                     // required
    IMessages* messages = nullptr;                  // required: "Error Code is %i"
    ISignInPrompt* signIn = nullptr;                // null: every sign-in counts as cancelled
    IProxyCredentialsPrompt* proxyPrompt = nullptr; // null: a 407 is not answered

    std::vector<ServiceHost> hosts = BuiltInHosts();
    // Whether the computer has a network connection; the platform's answer by default.
    std::function<bool()> hasNetwork;
    HttpLimits limits;
    // Address mappings for the HTTP client (see HttpSessionOptions::connectTo).
    std::vector<std::string> connectTo;
    // Proxy credentials the user entered, shared by every client made from this context or
    // a copy of it (the replacement after a credentials reset, the sign-up's own client),
    // so that a proxy asks once per session.
    std::shared_ptr<ProxyCredentialStore> proxyCredentials =
        std::make_shared<ProxyCredentialStore>();
};
