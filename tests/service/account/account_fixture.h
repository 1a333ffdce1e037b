#pragma once

#include "service/service_fixture.h"

#include <QtGlobal>
#include <string>

// The system's proxy settings would route the loopback requests elsewhere.
inline void DropProxyEnvironment()
{
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        qunsetenv(name);
    }
}

// Sends connections for "localhost" on `port` to the loopback server instead, so that
// operations bound to a fixed port (443 for the sign-up, 80 for the update host) reach it.
inline void MapLocalhostPort(ServiceContext& context, int port, const TestHttpServer& server)
{
    context.connectTo.push_back("localhost:" + std::to_string(port) +
                                ":127.0.0.1:" + std::to_string(server.Port()));
}

// Trusts the certificate of a TLS test server.
inline void TrustServer(ServiceFixture& f, const TestHttpServer& server)
{
    settings::WriteString(f.profile, settings::kServerCaFile, server.CaFile());
}

inline TestHttpServer::Answer AnswerWith(int status, std::string body = {})
{
    TestHttpServer::Answer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}
