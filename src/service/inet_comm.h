#pragma once

#include "platform/http/http_verb.h"
#include "service/service_context.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

class HttpConnection;
class HttpRequest;
class HttpSession;

// The program's client of the web service: one HTTP session with at most one open
// connection, to the host that last accepted the user. Before each request it makes sure
// that the connection exists and that the stored credentials are accepted, asking the user
// to sign in when they are missing or refused. Everything blocks the calling thread.
//
// Service result codes: 0 success; 1 no network connection or the configured host cannot
// be reached; 2 sign-in attempts exhausted or the request could not be sent; 3 cancelled by
// the user; 4 the service answered with an unexpected HTTP status.
class CInetComm
{
public:
    explicit CInetComm(ServiceContext context);
    ~CInetComm();
    CInetComm(const CInetComm&) = delete;
    CInetComm& operator=(const CInetComm&) = delete;

    // Makes sure an accepted connection is open. A service result code.
    int Connect();
    // Opens a connection to one host and checks it with one GET of the project list (or
    // of "/"). 1 accepted (the connection stays open), 0 refused or an unexpected answer,
    // -1 transport failure; no connection is open after 0 and -1.
    int ProbeServer(const QString& host, int port, const QString& user, const QString& password,
                    bool probeProjects);
    // Connects, then sends `body` as UTF-8 XML to `path` with the stored credentials. On 0
    // `response` holds the answer (up to its first NUL byte); otherwise it is unchanged.
    int XmlRequest(HttpVerb verb, const QString& path, const QString& body, QString& response);

    // What a request may carry besides its body, and what it learns beyond the answer's
    // text: for a request that must reach the service exactly once however often it is
    // sent (see delivery/outbox).
    struct Extras
    {
        std::string headers;     // header lines to add, LF-separated
        std::string readHeader;  // an answer header to read back (its name)
        std::string headerValue; // out: that header's value, empty when absent
        // out: whether the request may have reached the service (it was handed over
        // whole), even when no answer came back.
        bool wentOut = false;
    };
    // XmlRequest with `extras`; otherwise the same.
    int XmlRequest(HttpVerb verb, const QString& path, const QString& body, QString& response,
                   Extras& extras);
    // Remembers the host that worked: written to the profile unless it is the default host,
    // whose values are deleted instead.
    void SaveServer(const QString& host, int port);

    // The open connection, null when there is none. Requests opened on it with
    // RequestFlags() (see OpenRequest) authenticate with what the connection learned from
    // the request before them, so the uploads that follow an item request need no
    // credentials of their own.
    HttpConnection* Connection() const { return m_pConnection.get(); }
    std::uint32_t RequestFlags() const { return m_dwRequestFlags; }
    // A request for `path` on the open connection with RequestFlags(); null without one.
    std::unique_ptr<HttpRequest> OpenRequest(HttpVerb verb, const QString& path);
    // Closes and deletes the connection, if any.
    void CloseConnection();

    const ServiceContext& Context() const { return m_context; }
    // The host of the "Server" "name" setting; the first built-in host when it is not set.
    QString ConfiguredHost() const;
    // Whether the profile names a host of its own (any host, the built-in one included);
    // without one the built-in hosts are the service.
    bool HasOwnHost() const;

private:
    bool HasNetwork() const;
    void ShowErrorCode(int status);

    ServiceContext m_context;
    std::unique_ptr<HttpSession> m_session;
    std::unique_ptr<HttpConnection> m_pConnection;
    std::uint32_t m_dwRequestFlags = 0;
};
