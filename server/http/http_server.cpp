/*
 * Bridges libmicrohttpd's callbacks to a single handler call per complete request. OnUri creates
 * the request's context, OnRequest is called repeatedly to fill it with headers and body, and
 * OnCompleted deletes it. The last OnRequest call runs the handler and Queue turns its answer into
 * a library response. Start and Stop bound the life of the daemon whose threads make these calls.
 */
#include "http/http_server.h"

#include "http/text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qs {

// Passed to the daemon as its callback argument, so it must stay at the same address while the
// daemon runs.
struct HttpServer::Impl
{
    HttpServer* owner = nullptr;
    MHD_Daemon* daemon = nullptr;
};

namespace {

// What one request collects across the calls of the access handler.
struct Pending
{
    Request request;
    std::size_t limit = 0;
    // Stays set once the body has passed the limit, so that later chunks are dropped as well.
    bool tooLarge = false;
    // Tells the first OnRequest call from later ones; the context pointer cannot, because OnUri
    // has already set it.
    bool started = false;
};

// HTTP header names ignore case, so they are stored in lower case for lookups. Returning MHD_YES
// continues the iteration, and repeated headers are kept in order.
MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* request = static_cast<Request*>(cls);
    request->headers.emplace_back(Lower(key ? key : ""), value ? value : "");
    return MHD_YES;
}

MHD_Result CollectArgument(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* request = static_cast<Request*>(cls);
    // An argument without "=" can arrive with a null value, from which a std::string must not be
    // built.
    request->query.emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

// Gives the numeric address without the port, or an empty string when the address is unavailable
// or of another family.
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

// Sends either a file or the in-memory body; a non-empty filePath takes precedence. If the file
// cannot be opened, a plain 404 replaces the answer's own status and headers.
MHD_Result Queue(MHD_Connection* connection, const Response& answer)
{
    MHD_Response* response = nullptr;
    if (!answer.filePath.empty()) {
        const int fd = open(answer.filePath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st = {};
        if (fd >= 0 && fstat(fd, &st) == 0) {
            // From here the response owns the descriptor, and libmicrohttpd closes it along with
            // the response.
            response = MHD_create_response_from_fd(static_cast<uint64_t>(st.st_size), fd);
        } else if (fd >= 0) {
            close(fd);
        }
        if (!response) {
            static const char missing[] = "Not found\n";
            response = MHD_create_response_from_buffer(
                sizeof missing - 1, const_cast<char*>(missing), MHD_RESPMEM_PERSISTENT);
            const MHD_Result r = MHD_queue_response(connection, 404, response);
            MHD_destroy_response(response);
            return r;
        }
    } else {
        // The body is copied because the answer is a temporary in OnRequest and is gone before the
        // library has finished sending.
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
    // Drops only our own reference; the connection keeps the queued response until it is sent.
    MHD_destroy_response(response);
    return result;
}

// libmicrohttpd hands over the request target as it arrived before it parses it; the
// return value becomes the request's context.
void* OnUri(void* cls, const char* uri, MHD_Connection*)
{
    // Keeps the raw target, with its query and escapes, which the access handler's `url` no longer
    // has.
    auto* pending = new Pending;
    pending->request.target = uri ? uri : "";
    (void)cls;
    return pending;
}

// The library calls this when a request ends, including one that was cut off, so the Pending from
// OnUri is released either way.
void OnCompleted(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode)
{
    delete static_cast<Pending*>(*context);
    *context = nullptr;
}

} // namespace

struct Dispatch
{
    // Called first with the headers alone, then once or more for each piece of body, and finally
    // with an upload size of zero. Returning MHD_NO closes the connection.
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
        if (!pending->started) {
            pending->started = true;
            Request& r = pending->request;
            r.method = method ? method : "";
            r.path = url ? url : "/";
            r.version = version ? version : "";
            r.tls = server.Tls();
            r.clientAddress = ClientAddress(connection);
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &CollectHeader, &r);
            MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &CollectArgument, &r);
            // Without a bodyLimit function the limit is 1 << 20, which is 1048576 bytes.
            pending->limit = server.m_options.bodyLimit ? server.m_options.bodyLimit(r.path)
                                                        : std::size_t(1) << 20;
            // Only an early refusal. A chunked body announces no length, so the limit is enforced
            // again as data arrives.
            const std::string length = r.Header("content-length");
            if (!length.empty()) {
                char* end = nullptr;
                const unsigned long long n = std::strtoull(length.c_str(), &end, 10);
                if (n > pending->limit) {
                    // Refused before a byte of the body is read; the connection closes.
                    return Queue(connection, Response::Text(413, "Request body too large\n")
                                                 .With("Connection", "close"));
                }
                // Room for what is announced, but never much before it has arrived.
                r.body.reserve(static_cast<std::size_t>(std::min<unsigned long long>(n, 1u << 20)));
            }
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            Request& r = pending->request;
            // With a limit of 100 and 90 bytes held, a chunk of 20 is too much. The flag is tested
            // first because the body is then emptied, and a later small chunk would otherwise seem
            // to fit.
            if (!pending->tooLarge && r.body.size() + *uploadSize <= pending->limit) {
                r.body.append(upload, *uploadSize);
            } else {
                // A body without a length that grows past the limit: read on, keep nothing.
                pending->tooLarge = true;
                r.body.clear();
                r.body.shrink_to_fit();
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        // The refusal waits until now because libmicrohttpd does not accept a response in the
        // middle of an upload.
        if (pending->tooLarge) {
            return Queue(
                connection,
                Response::Text(413, "Request body too large\n").With("Connection", "close"));
        }
        // Runs on the library's thread, so a slow handler also delays the other connections that
        // thread serves.
        return Queue(connection, server.m_handler(pending->request));
    }
};

HttpServer::HttpServer(HttpServerOptions options, Handler handler)
    : m_options(std::move(options)), m_handler(std::move(handler)), m_impl(std::make_unique<Impl>())
{
    m_impl->owner = this;
}

HttpServer::~HttpServer()
{
    // Must happen before the members go, since the daemon's threads use the options, the handler
    // and the Impl.
    Stop();
}

// Translates the options into libmicrohttpd's form, starts the daemon and records the port in use.
// On failure no daemon is left running and `error` holds the reason.
bool HttpServer::Start(std::string& error)
{
    sockaddr_storage bind = {};
    socklen_t bindSize = 0;
    unsigned flags =
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_TURBO | MHD_USE_ERROR_LOG;
    // A colon occurs in every numeric IPv6 address and in no IPv4 one. Host names fail below
    // because inet_pton does not resolve them.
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

    // At most 11 of the 16 entries are filled, counting the end marker. A new option must go
    // before MHD_OPTION_END, since the library stops reading there.
    MHD_OptionItem options[16];
    int n = 0;
    options[n++] = {MHD_OPTION_SOCK_ADDR, 0, &bind};
    options[n++] = {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(m_options.threads), nullptr};
    options[n++] = {MHD_OPTION_CONNECTION_TIMEOUT,
                    static_cast<intptr_t>(m_options.idleTimeoutSeconds), nullptr};
    options[n++] = {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(m_options.connectionLimit),
                    nullptr};
    options[n++] = {MHD_OPTION_PER_IP_CONNECTION_LIMIT,
                    static_cast<intptr_t>(m_options.perAddressLimit), nullptr};
    options[n++] = {MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                    static_cast<intptr_t>(m_options.headerMemory), nullptr};
    options[n++] = {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&OnUri), nullptr};
    options[n++] = {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&OnCompleted), nullptr};
    if (Tls()) {
        options[n++] = {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_options.certPem.c_str())};
        options[n++] = {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_options.keyPem.c_str())};
    }
    options[n++] = {MHD_OPTION_END, 0, nullptr};

    // The port argument is 0 because the socket address option already carries the port.
    m_impl->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Dispatch::OnRequest,
                                      m_impl.get(), MHD_OPTION_ARRAY, options, MHD_OPTION_END);
    if (!m_impl->daemon) {
        error = "cannot listen on " + m_options.address + " port " + std::to_string(m_options.port);
        return false;
    }
    // When port 0 was asked for, only the daemon knows which port the system chose.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_impl->daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info ? info->port : m_options.port;
    return true;
}

void HttpServer::Stop()
{
    if (m_impl && m_impl->daemon) {
        // Waits for the daemon's threads to finish. Clearing the pointer makes a second call, such
        // as the destructor's after an explicit Stop, do nothing.
        MHD_stop_daemon(m_impl->daemon);
        m_impl->daemon = nullptr;
    }
}

} // namespace qs
