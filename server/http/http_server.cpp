/*
 * Runs the HTTP service on a libmicrohttpd thread pool. For each request OnUri creates a Pending,
 * OnRequest fills it from the head and asks the handler for an Admission, later calls feed the
 * body to the sink, and the finished answer goes through Finished and Queue; OnCompleted frees the
 * Pending. Beside the pool, a watchdog thread reads the Tracked record of each registered
 * connection and shuts sockets that send their head or body too slowly. Impl holds that registry,
 * and its mutex keeps a record alive while the watchdog looks at it.
 */
#include "http/http_server.h"

#include "http/text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <microhttpd.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace qs {

namespace {

// GnuTLS applies this from left to right: all protocol versions are taken out of the NORMAL set,
// then 1.3 and 1.2 are put back.
const char kTlsPriorities[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

// The steady clock is used so that a change of the system time cannot cut connections or extend
// their deadlines.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the watchdog knows of one connection. The pool threads write it, the watchdog reads.
struct Tracked
{
    int fd = -1;
    std::atomic<int> phase{0}; // 0: waiting for a head, 1: reading a body, 2: answering
    std::atomic<std::int64_t> headDeadline{0};
    std::atomic<std::int64_t> bodyStart{0};
    std::atomic<std::uint64_t> bodyBytes{0};
    bool cut = false; // under the registry's lock
};

} // namespace

// The mutex guards `connections`, `stopping` and the `cut` flag of each record. The callbacks
// receive a pointer to this object, so it must outlive the daemon.
struct HttpServer::Impl
{
    HttpServer* owner = nullptr;
    MHD_Daemon* daemon = nullptr;
    std::mutex mutex;
    std::unordered_set<Tracked*> connections;
    std::condition_variable wake;
    bool stopping = false;
    std::thread watchdog;

    // Cuts what is too slow: a shut-down socket ends in the connection's own thread.
    void Watch()
    {
        const HttpServerOptions& o = owner->Options();
        std::unique_lock lock(mutex);
        while (!stopping) {
            // The wait gives up the lock, so connections can come and go between passes. An early
            // wake-up merely causes an extra pass.
            wake.wait_for(lock, std::chrono::milliseconds(250));
            const std::int64_t now = NowMs();
            // The lock is held for the whole pass: OnConnection has to wait before it can remove
            // and delete a record.
            for (Tracked* t : connections) {
                if (t->cut) {
                    continue;
                }
                bool slow = false;
                if (t->phase.load() == 0) {
                    slow = now > t->headDeadline.load();
                } else if (t->phase.load() == 1) {
                    // After the grace time the average rate counts. With 10 seconds of grace and a
                    // minimum of 1000 bytes per second, a body 15 seconds old must have brought
                    // 5000 bytes.
                    const std::int64_t ms = now - t->bodyStart.load() - o.bodyGraceSeconds * 1000;
                    slow = ms > 0 && t->bodyBytes.load() < static_cast<std::uint64_t>(ms) *
                                                               o.minBodyBytesPerSecond / 1000;
                }
                if (slow) {
                    // The record stays registered until the connection closes; the flag keeps
                    // later passes from shutting the socket again.
                    t->cut = true;
                    shutdown(t->fd, SHUT_RDWR);
                }
            }
        }
    }
};

namespace {

// What one request collects across the calls of the access handler.
struct Pending
{
    Request request;
    Admission admission;
    std::size_t received = 0;
    bool tooLarge = false;
    bool started = false;
};

Tracked* TrackedOf(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Tracked*>(info->socket_context) : nullptr;
}

void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                  MHD_ConnectionNotificationCode code)
{
    auto* impl = static_cast<HttpServer::Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        auto* t = new Tracked;
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        // Without a socket number there is nothing to shut, so such a connection is not
        // registered. It still gets a record, which is deleted when it closes.
        t->fd = info ? info->connect_fd : -1;
        t->headDeadline = NowMs() + impl->owner->Options().headSeconds * 1000;
        *socketContext = t;
        if (t->fd >= 0) {
            std::lock_guard lock(impl->mutex);
            impl->connections.insert(t);
        }
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        auto* t = static_cast<Tracked*>(*socketContext);
        {
            // Before the socket is closed, so the watchdog never shuts a reused number.
            std::lock_guard lock(impl->mutex);
            impl->connections.erase(t);
        }
        // Once out of the registry the record is out of the watchdog's reach, so it can be deleted
        // without the lock.
        delete t;
        *socketContext = nullptr;
    }
}

// Called once per header line; MHD_YES asks for the next. Names are stored in lower case, which is
// how the lookups in this file spell them, and repeated headers stay separate entries.
MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* request = static_cast<Request*>(cls);
    request->headers.emplace_back(Lower(key ? key : ""), value ? value : "");
    return MHD_YES;
}

// Argument names keep their case. An argument without a value is stored with an empty one, so "?a"
// and "?a=" look alike.
MHD_Result CollectArgument(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* request = static_cast<Request*>(cls);
    request->query.emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

std::string Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Gives the peer's address in numeric form, or an empty string when it is unknown or of another
// family. FromProxy compares this text literally with the configured proxies.
std::string ClientAddress(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* addr = info->client_addr;
    if (addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text,
                  sizeof text);
    } else if (addr->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

// Hands an answer to libmicrohttpd, from a file when `filePath` is set and otherwise from the
// body. MHD_NO makes the library drop the connection.
MHD_Result Queue(MHD_Connection* connection, const Response& answer)
{
    MHD_Response* response = nullptr;
    if (!answer.filePath.empty()) {
        const int fd = open(answer.filePath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st = {};
        if (fd >= 0 && fstat(fd, &st) == 0) {
            // From here on the response owns the descriptor and closes it when it is destroyed, so
            // it is closed by hand only where fstat failed.
            response = MHD_create_response_from_fd(static_cast<uint64_t>(st.st_size), fd);
        } else if (fd >= 0) {
            close(fd);
        }
        if (!response) {
            static const char missing[] = "Not found\n";
            // This 404 carries none of the answer's own headers or its content type, as they
            // describe the file that could not be opened. The text is static, so it need not be
            // copied.
            response = MHD_create_response_from_buffer(
                sizeof missing - 1, const_cast<char*>(missing), MHD_RESPMEM_PERSISTENT);
            const MHD_Result r = MHD_queue_response(connection, 404, response);
            MHD_destroy_response(response);
            return r;
        }
    } else {
        // The bytes are copied because the answer may be gone before the library has sent them.
        response = MHD_create_response_from_buffer(
            answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    }
    if (!response) {
        return MHD_NO;
    }
    if (!answer.contentType.empty()) {
        MHD_add_response_header(response, "Content-Type", answer.contentType.c_str());
    }
    for (const auto& [name, value] : answer.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    const MHD_Result result =
        MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    // This gives up our own reference; a queued response lives on until it has been sent.
    MHD_destroy_response(response);
    return result;
}

// libmicrohttpd hands over the request target as it arrived before it parses it; the
// return value becomes the request's context.
void* OnUri(void* cls, const char* uri, MHD_Connection*)
{
    auto* pending = new Pending;
    pending->request.target = uri ? uri : "";
    (void)cls;
    return pending;
}

// Runs also when a request breaks off midway; the sink is then destroyed without its Finish being
// called.
void OnCompleted(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode)
{
    delete static_cast<Pending*>(*context);
    *context = nullptr;
    // A kept connection: the next head is due within the idle time.
    if (Tracked* t = TrackedOf(connection)) {
        auto* impl = static_cast<HttpServer::Impl*>(cls);
        // The deadline is set before the phase. The other way round, the watchdog could see phase
        // 0 with the deadline of an earlier head and cut a healthy connection.
        t->headDeadline = NowMs() + impl->owner->Options().idleTimeoutSeconds * 1000;
        t->phase = 0;
    }
}

// Closes the connection, since the rest of the body may still be on its way and would be taken for
// the next request.
Response TooLarge()
{
    return Response::Text(413, "Request body too large\n").With("Connection", "close");
}

} // namespace

struct Dispatch
{
    // The library calls this several times per request: once with the head, then for each piece of
    // the body, and a last time with an upload size of 0. An answer may be queued in the first
    // call or the last.
    static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url,
                                const char* method, const char* version, const char* upload,
                                size_t* uploadSize, void** context)
    {
        auto* impl = static_cast<HttpServer::Impl*>(cls);
        HttpServer& server = *impl->owner;
        auto* pending = static_cast<Pending*>(*context);
        if (!pending) {
            return MHD_NO;
        }
        Tracked* tracked = TrackedOf(connection);
        if (!pending->started) {
            pending->started = true;
            if (tracked) {
                // Start time and byte count are reset before the phase changes, so the watchdog
                // does not judge this body by the figures of the previous one.
                tracked->bodyStart = NowMs();
                tracked->bodyBytes = 0;
                tracked->phase = 1;
            }
            Request& r = pending->request;
            r.method = method ? method : "";
            r.path = url ? url : "/";
            r.version = version ? version : "";
            r.tls = server.Tls();
            r.clientAddress = ClientAddress(connection);
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &CollectHeader, &r);
            MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &CollectArgument, &r);
            // Needs the headers and the peer address set above, and must run before the handler,
            // which would otherwise see the proxy as the client.
            server.FromProxy(r);
            pending->admission = server.m_handler(r);
            const bool hasBody = r.HasHeader("content-length") || r.HasHeader("transfer-encoding");
            if (pending->admission.answer) {
                // Answered from the head alone: a body that was announced stays unread and
                // the connection closes after the answer.
                Response& answer = *pending->admission.answer;
                // A length of 0 announces a body but leaves nothing unread, so the connection can
                // be kept.
                if (hasBody && r.Header("content-length") != "0") {
                    answer.With("Connection", "close");
                }
                return Queue(connection, server.Finished(r, answer));
            }
            const std::string length = r.Header("content-length");
            if (!length.empty()) {
                // Refuses an oversized body before any of it is read. A number too large for the
                // type becomes the largest value, which is still over any smaller limit. A chunked
                // body has no length and is measured as it arrives.
                const unsigned long long n = std::strtoull(length.c_str(), nullptr, 10);
                if (n > pending->admission.bodyLimit) {
                    return Queue(connection, server.Finished(pending->request, TooLarge()));
                }
            }
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            if (tracked) {
                // Discarded bytes count too, so a client sending an oversized body at a fair pace
                // is not cut before it gets its 413.
                tracked->bodyBytes += *uploadSize;
            }
            // Setting the upload size to 0 below reports the whole piece as used; otherwise the
            // library would offer the rest again. With a limit of 100, pieces of 60 and 40 bytes
            // pass, and one byte more makes the body too large.
            pending->received += *uploadSize;
            if (pending->received > pending->admission.bodyLimit) {
                // A body without a length that grows past the limit: read on, keep nothing.
                pending->tooLarge = true;
            } else if (!pending->tooLarge) {
                pending->admission.sink->Write(std::string_view(upload, *uploadSize));
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        // The body is complete, so the time the sink takes to answer must not count against the
        // client's sending rate.
        if (tracked) {
            tracked->phase = 2;
        }
        if (pending->tooLarge) {
            return Queue(connection, server.Finished(pending->request, TooLarge()));
        }
        return Queue(connection, server.Finished(pending->request, pending->admission.sink->Finish(
                                                                       pending->request)));
    }
};

HttpServer::HttpServer(HttpServerOptions options, Handler handler)
    : m_options(std::move(options)), m_handler(std::move(handler)), m_impl(std::make_unique<Impl>())
{
    // Impl keeps a pointer back to this object, which therefore has to stay at its address.
    m_impl->owner = this;
}

void HttpServer::FromProxy(Request& request) const
{
    const auto& trusted = m_options.trustedProxies;
    // Anyone can send forwarding headers, so they count only when the connection itself comes from
    // a listed proxy.
    if (std::find(trusted.begin(), trusted.end(), request.clientAddress) == trusted.end()) {
        return;
    }
    // The proxy appends the address it saw to whatever the client claimed: only the last
    // one is known.
    const std::string forwarded = request.Header("x-forwarded-for");
    const std::size_t comma = forwarded.rfind(',');
    // A header of "a, b" gives b. When it is missing or its last part is blank, the proxy's own
    // address stays.
    const std::string client =
        Trimmed(comma == std::string::npos ? forwarded : forwarded.substr(comma + 1));
    if (!client.empty()) {
        request.clientAddress = client;
    }
    // Replaces the value instead of adding to it: without the header the request counts as plain
    // HTTP, however the proxy connected to us.
    request.tls = Trimmed(request.Header("x-forwarded-proto")) == "https";
}

Response HttpServer::Finished(const Request& request, Response response) const
{
    // Browsers are told to come back over TLS only. Not for loopback names: a browser
    // keeps that per host name, for every port, and would turn every other local
    // development server on plain HTTP away.
    const std::string host = request.HostName();
    // A text of digits and dots is taken as a numeric address, and a leading bracket as an IPv6
    // one, whether loopback or not. The length test asks for a label before the 10 characters of
    // ".localhost". An empty host matches the digits test, so front() is not reached for it.
    const bool loopbackName =
        host == "localhost" || (host.size() > 10 && host.ends_with(".localhost")) ||
        host.find_first_not_of("0123456789.") == std::string::npos || host.front() == '[';
    // Tls() speaks of this server's own listener, not of what a proxy reported in `request.tls`.
    // The age is 365 days in seconds.
    if (Tls() && !loopbackName) {
        response.With("Strict-Transport-Security", "max-age=31536000");
    }
    return response;
}

// The watchdog and the pool threads use Impl, so they must have ended before it is destroyed.
HttpServer::~HttpServer()
{
    Stop();
}

// On failure `error` is set and no watchdog runs, so Stop has nothing to undo.
bool HttpServer::Start(std::string& error)
{
    sockaddr_storage bind = {};
    socklen_t bindSize = 0;
    unsigned flags =
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_TURBO | MHD_USE_ERROR_LOG;
    // A colon occurs only in IPv6 addresses. Host names are not resolved: inet_pton accepts
    // numeric text alone.
    if (m_options.address.find(':') != std::string::npos) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&bind);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(static_cast<uint16_t>(m_options.port));
        if (inet_pton(AF_INET6, m_options.address.c_str(), &a6->sin6_addr) != 1) {
            error = "not a numeric address: " + m_options.address;
            return false;
        }
        bindSize = sizeof *a6;
        flags |= MHD_USE_IPv6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&bind);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(static_cast<uint16_t>(m_options.port));
        if (inet_pton(AF_INET, m_options.address.c_str(), &a4->sin_addr) != 1) {
            error = "not a numeric address: " + m_options.address;
            return false;
        }
        bindSize = sizeof *a4;
    }
    (void)bindSize;
    if (Tls()) {
        flags |= MHD_USE_TLS;
    }

    // At most 13 of the 16 entries are used: 9 common ones, 3 for TLS and the end mark.
    MHD_OptionItem options[16];
    int n = 0;
    options[n++] = {MHD_OPTION_SOCK_ADDR, 0, &bind};
    options[n++] = {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(m_options.threads), nullptr};
    options[n++] = {MHD_OPTION_CONNECTION_TIMEOUT,
                    static_cast<intptr_t>(m_options.idleTimeoutSeconds), nullptr};
    options[n++] = {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(m_options.connectionLimit),
                    nullptr};
    // Behind a proxy all clients arrive from the same address and would share one limit, so 0
    // turns it off.
    options[n++] = {
        MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        static_cast<intptr_t>(m_options.trustedProxies.empty() ? m_options.perAddressLimit : 0),
        nullptr};
    options[n++] = {MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                    static_cast<intptr_t>(m_options.headerMemory), nullptr};
    options[n++] = {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&OnUri), nullptr};
    options[n++] = {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&OnCompleted),
                    m_impl.get()};
    options[n++] = {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&OnConnection),
                    m_impl.get()};
    if (Tls()) {
        options[n++] = {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_options.certPem.c_str())};
        options[n++] = {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_options.keyPem.c_str())};
        // TLS 1.0 and 1.1 rest on SHA-1 and MD5 and are deprecated (RFC 8996).
        options[n++] = {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)};
    }
    options[n++] = {MHD_OPTION_END, 0, nullptr};

    // The port argument is 0 because the socket address in the options already carries the port.
    m_impl->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Dispatch::OnRequest,
                                      m_impl.get(), MHD_OPTION_ARRAY, options, MHD_OPTION_END);
    if (!m_impl->daemon) {
        error = "cannot listen on " + m_options.address + " port " + std::to_string(m_options.port);
        return false;
    }
    // With a configured port of 0 the system picks one, so the real number is asked from the
    // daemon.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_impl->daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info ? info->port : m_options.port;
    // Reset so that the server can be started again after a Stop. Connections accepted before the
    // watchdog runs are already registered and get checked in its first pass.
    m_impl->stopping = false;
    m_impl->watchdog = std::thread([impl = m_impl.get()] { impl->Watch(); });
    return true;
}

// May be called twice, or without a successful Start: a joined thread and a null daemon are passed
// over.
void HttpServer::Stop()
{
    if (m_impl && m_impl->watchdog.joinable()) {
        {
            std::lock_guard lock(m_impl->mutex);
            // Set under the lock, so the change cannot fall between the watchdog's test and its
            // wait, where the wake-up would be lost.
            m_impl->stopping = true;
        }
        m_impl->wake.notify_all();
        m_impl->watchdog.join();
    }
    if (m_impl && m_impl->daemon) {
        // Waits for the pool threads and closes the remaining connections, which calls
        // OnConnection; the registry must still exist here.
        MHD_stop_daemon(m_impl->daemon);
        m_impl->daemon = nullptr;
    }
}

} // namespace qs
