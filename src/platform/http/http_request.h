#pragma once

#include "platform/http/http_connection.h"
#include "platform/http/http_verb.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class HttpBodySource;

// One request on a connection. Headers and credentials are set first, then the request
// is sent (the whole answer is received during the send), then its status and body are
// read. A request may be sent again, for example after the proxy asked for credentials.
//
// Credentials: the user name and password set here are kept by the connection; the
// server's challenge is answered with them: over TLS in the scheme it asks for (Basic,
// Digest, ...), on plain HTTP only with Digest, so the password never crosses plain HTTP
// (a Basic challenge there stays a 401). A later request on the same connection that sets
// none authenticates with the ones the connection already knows. Proxy credentials are
// kept by the session for that proxy and used by every later connection through it.
//
// Time: a send ends by HttpLimits (the total time, longer for a large body; a stall). It
// blocks its caller, but the transfer runs on a thread of its own while the application's
// thread keeps serving its events, so the program stays responsive; see HttpConnection for
// what happens when such an event sends on, or closes, the same connection.
//
// A POST reaches the server at most once per send: where the HTTP client would silently
// send it again on a fresh connection (a kept-alive one died before any answer), the send
// fails as a transport failure instead. Other requests may be sent again that way.
class HttpRequest
{
public:
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Header lines separated by LF (CR LF is accepted too). A line is added only when the
    // request has no header of that name yet; lines are sent exactly as given.
    void AddRequestHeaders(std::string_view lines);

    void SetUserName(const std::string& user);
    void SetPassword(const std::string& password);
    void SetProxyCredentials(const std::string& user, const std::string& password);

    // Sends the request with `body` (may be empty). False on a transport failure: no
    // connection, TLS refused, connection dropped, stall, or an answer beyond the limits.
    bool Send(std::string_view body = {});

    // Sends the request with a body of exactly `length` bytes pulled from `source`, under
    // a fixed Content-Length (never chunked). The caller adds the Content-Length header
    // when it wants its own spelling of it; otherwise the layer announces `length`.
    bool SendStream(HttpBodySource& source, std::uint64_t length);

    // The status of the last answer; 0 when nothing was received.
    int Status() const { return m_status; }
    // The value of the last answer's first header of that name (case-insensitive), blanks
    // around it trimmed; empty when it has none.
    std::string ResponseHeader(std::string_view name) const;
    // Whether the last send handed the whole body (or the request without one) to the
    // connection: a send that fails after this may have reached the server and been acted
    // on; one that fails before it cannot have been.
    bool WentOut() const { return m_bWentOut; }

    // Copies up to `size` bytes of the answer's body that have not been read yet; 0 at
    // the end.
    std::size_t Read(char* buffer, std::size_t size);

private:
    friend class HttpConnection;
    HttpRequest(std::shared_ptr<HttpConnection::Handle> connection, HttpVerb verb, std::string url,
                std::uint32_t flags);

    bool HasHeader(std::string_view name) const;
    bool Perform(HttpBodySource* source, std::uint64_t length);

    std::shared_ptr<HttpConnection::Handle> m_connection;
    HttpVerb m_verb;
    std::string m_url;
    std::uint32_t m_flags;
    std::vector<std::string> m_headers;
    int m_status = 0;
    std::string m_answer;
    std::size_t m_readPos = 0;
    std::vector<std::string> m_answerHeaders; // of the last answer, as received
    bool m_bWentOut = false;
    // Credentials to hand to the connection when the request is sent (not before: the
    // connection may be busy with another request until then).
    std::optional<std::string> m_user;
    std::optional<std::string> m_password;
    std::optional<std::pair<std::string, std::string>> m_proxy;
};
