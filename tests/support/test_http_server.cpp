/*
 * Runs a small HTTP/1.x server on the loopback address for tests, plain or over TLS with a
 * certificate it makes itself. One thread accepts connections and gives each its own worker, which
 * reads a request, has an answer chosen for it, sends that answer and repeats while the connection
 * may stay open. The settings, scripted answers, request log and list of open sockets are shared
 * between the test and the workers under one mutex. Shutdown depends on order: stop flag, wake
 * pipe, acceptor, open sockets, workers, and only then the listening socket.
 */
#include "support/test_http_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Used for header names, schemes and tokens, which HTTP compares without regard to case.
std::string Lower(std::string s)
{
    // The parameter is an unsigned char because std::tolower is undefined for negative values,
    // which a plain char holding a byte above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Strips blanks at both ends and a carriage return at the end: " 12 \r" gives b = 1 and e = 2, so
// substr(1, 2) returns "12".
std::string Trim(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(" \t");
    const std::size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Digest authentication hashes the hexadecimal text of earlier hashes, so the lower-case form that
// toHex() produces is part of the result, not just its presentation.
std::string Md5Hex(const std::string& s)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// The phrase is only for the status line. A status without a case here still gives a well-formed
// line, with the word "Status" as its phrase.
const char* Reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// key=value and key="value" pairs of an authentication header.
std::map<std::string, std::string> AuthParams(const std::string& text)
{
    std::map<std::string, std::string> params;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',')) {
            ++i;
        }
        // Each round takes one pair. For realm="a,b" the sign is at 5 and the quotes at 6 and 10,
        // so the value is substr(7, 3), "a,b", and the scan goes on at 11. A comma inside quotes
        // therefore does not split a value.
        const std::size_t eq = text.find('=', i);
        if (eq == std::string::npos) {
            break;
        }
        const std::string key = Lower(Trim(text.substr(i, eq - i)));
        i = eq + 1;
        std::string value;
        if (i < text.size() && text[i] == '"') {
            const std::size_t end = text.find('"', i + 1);
            value = text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            // A missing closing quote makes the rest of the text the value and ends the scan.
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            const std::size_t end = text.find(',', i);
            value = Trim(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
            i = end == std::string::npos ? text.size() : end;
        }
        // Keys are stored in lower case, and a repeated key keeps its last value.
        params[key] = value;
    }
    return params;
}

} // namespace

// The server's TLS context with its generated certificate.
struct TestHttpServer::Tls
{
    SSL_CTX* ctx = nullptr;
    // Holds the certificate file handed to the test and deletes it with this object, so the path
    // is good only while the server exists.
    QTemporaryDir dir;

    ~Tls() { SSL_CTX_free(ctx); }

    // Makes a key and a self-signed certificate, writes the certificate as PEM for the client to
    // trust, then loads both into ctx. Each stage runs only if the one before succeeded, and the
    // single exit frees the key and certificate on success and failure alike.
    bool Generate(QString& caFile)
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        bool ok = key && cert && dir.isValid();
        if (ok) {
            ASN1_INTEGER_set(X509_get_serialNumber(cert),
                             static_cast<long>(QRandomGenerator::global()->bounded(1, 1 << 30)));
            // X.509 versions count from zero, so 2 means version 3, the one that allows the
            // extensions added below.
            X509_set_version(cert, 2);
            // Validity starts an hour in the past, so a small clock difference does not make the
            // certificate "not yet valid"; it ends a day from now.
            X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
            X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
            X509_NAME* name = X509_get_subject_name(cert);
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                                       0);
            // Issuer and subject are the same name and the certificate is marked as a CA below, so
            // a client can use this one certificate as its trust root.
            X509_set_issuer_name(cert, name);
            X509_set_pubkey(cert, key);
            X509V3_CTX v3;
            X509V3_set_ctx_nodb(&v3);
            X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
            // The alternative names cover both ways of addressing the server, by host name and by
            // IP address; clients check these when verifying the host.
            for (const auto& [nid, value] :
                 {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                  std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
                  std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"}}) {
                X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
                ok = ok && ext && X509_add_ext(cert, ext, -1);
                // X509_add_ext stores a copy, so the extension is freed here whether or not it was
                // added.
                X509_EXTENSION_free(ext);
            }
            // Signing comes last because the signature covers all the fields and extensions set
            // before it.
            ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
        }
        if (ok) {
            caFile = dir.filePath(QStringLiteral("server-cert.pem"));
            FILE* f = std::fopen(caFile.toLocal8Bit().constData(), "w");
            ok = f && PEM_write_X509(f, cert);
            if (f) {
                std::fclose(f);
            }
        }
        if (ok) {
            ctx = SSL_CTX_new(TLS_server_method());
            ok = ctx && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                 SSL_CTX_use_PrivateKey(ctx, key) == 1;
        }
        // The context holds its own references to the certificate and key, so these can be
        // released even after success.
        X509_free(cert);
        EVP_PKEY_free(key);
        return ok;
    }
};

// Plain or TLS bytes of one connection.
class TestHttpServer::Io
{
public:
    // With a null context the connection is plain. Otherwise the handshake runs here, on the
    // worker's thread, so a slow client does not hold up the accepting of others. The descriptor
    // is borrowed: Serve() closes it after this object has gone.
    Io(int fd, SSL_CTX* ctx) : m_fd(fd)
    {
        if (ctx) {
            m_ssl = SSL_new(ctx);
            SSL_set_fd(m_ssl, fd);
            if (SSL_accept(m_ssl) != 1) {
                m_failed = true;
            }
        }
    }
    ~Io()
    {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
    }
    bool Failed() const { return m_failed; }
    bool IsTls() const { return m_ssl != nullptr; }

    // Returns the number of bytes read, or -1 for both an orderly end and an error; callers treat
    // the two alike and give up the connection.
    long Receive(char* buffer, std::size_t size)
    {
        if (m_ssl) {
            const int n = SSL_read(m_ssl, buffer, static_cast<int>(size));
            return n > 0 ? n : -1;
        }
        const ssize_t n = ::recv(m_fd, buffer, size, 0);
        return n > 0 ? static_cast<long>(n) : -1;
    }

    // Loops because a send may take only part of the data. A false result means that the
    // connection broke, possibly after some bytes went out.
    bool SendAll(const char* data, std::size_t size)
    {
        while (size > 0) {
            long n = 0;
            if (m_ssl) {
                // SSL_write takes an int length, so large data goes in pieces of at most 1 MiB.
                n = SSL_write(m_ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
            } else {
                // MSG_NOSIGNAL turns a vanished client into an error return; the TLS path has no
                // such flag and relies on the signal mask set in Serve().
                n = static_cast<long>(::send(m_fd, data, size, MSG_NOSIGNAL));
            }
            if (n <= 0) {
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
    SSL* m_ssl = nullptr;
    bool m_failed = false;
};

// Returns the first match, trimmed, as the parser stores values with the blank after the colon. An
// absent header and an empty one both give an empty string; HasHeader() tells them apart.
std::string TestHttpServer::Request::Header(const std::string& name) const
{
    const std::string wanted = Lower(name);
    for (const auto& [n, v] : headers) {
        if (Lower(n) == wanted) {
            return Trim(v);
        }
    }
    return {};
}

bool TestHttpServer::Request::HasHeader(const std::string& name) const
{
    const std::string wanted = Lower(name);
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return Lower(h.first) == wanted; });
}

// Any failure returns early, before m_listenFd and m_port are set and before the acceptor starts.
// The socket is already listening when the thread starts, so a client may connect as soon as the
// constructor returns.
TestHttpServer::TestHttpServer(bool tls, int port)
{
    // One nonce serves the whole life of the server, so a client may reuse its Digest challenge
    // across requests and connections.
    m_nonce = QByteArray::number(QRandomGenerator::global()->generate64(), 16).toStdString();
    if (tls) {
        m_tls = std::make_unique<Tls>();
        if (!m_tls->Generate(m_caFile)) {
            return;
        }
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port)); // 0: the system picks a free port
    socklen_t length = sizeof address;
    // A fixed port may still have old connections in TIME_WAIT from an earlier server; without
    // this option bind() could refuse it.
    if (fd >= 0 && port != 0) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    // getsockname() overwrites the address with the real one, which is how a port picked by the
    // system reaches m_port. The pipe must exist before the acceptor starts, because AcceptLoop()
    // polls its read end.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    m_listenFd = fd;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer()
{
    // The flag is set before the byte is written, so that the acceptor, once woken from its
    // endless poll, sees it and leaves its loop.
    m_stop = true;
    if (m_wake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }
    // Once the acceptor has been joined, no further worker or open socket can appear, so the lists
    // taken below are complete.
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    std::vector<std::thread> workers;
    {
        // Shutting the sockets down unblocks workers waiting in a read or write. The threads are
        // moved out and joined without the lock, since each worker needs m_mutex to finish.
        const std::lock_guard lock(m_mutex);
        for (const int fd : m_openFds) {
            ::shutdown(fd, SHUT_RDWR);
        }
        workers.swap(m_workers);
    }
    for (std::thread& t : workers) {
        t.join();
    }
    for (const int fd : {m_listenFd, m_wake[0], m_wake[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void TestHttpServer::RequireAuth(Scheme scheme, const std::string& user,
                                 const std::string& password)
{
    const std::lock_guard lock(m_mutex);
    m_scheme = scheme;
    m_user = user;
    m_password = password;
}

void TestHttpServer::RequireProxyAuth(const std::string& user, const std::string& password)
{
    const std::lock_guard lock(m_mutex);
    // Kept in the form the client sends: "a" and "b" become "a:b" and then "YTpi". Even two empty
    // strings leave the colon to encode, so after this call the check in Decide() is on.
    m_proxyCredentials = QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

// Queued answers are used once each, in order. A request refused for its credentials or answered
// by the responder does not use one up.
void TestHttpServer::Enqueue(Answer answer)
{
    const std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(answer));
}

void TestHttpServer::SetDefault(Answer answer)
{
    const std::lock_guard lock(m_mutex);
    m_default = std::move(answer);
}

std::vector<TestHttpServer::Request> TestHttpServer::Requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<int> TestHttpServer::RequestsPerConnection() const
{
    const std::lock_guard lock(m_mutex);
    return m_perConnection;
}

// Counts every accepted connection, including closed ones and those whose TLS handshake failed,
// because entries of m_perConnection are not removed.
int TestHttpServer::ConnectionCount() const
{
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_perConnection.size());
}

void TestHttpServer::AcceptLoop()
{
    while (!m_stop) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // The wake byte is never read, so the pipe stays readable and the loop goes straight back
        // to test m_stop.
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) {
            continue;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // The counter, the socket and the worker are registered under one lock. The new size
        // serves as the connection number, so numbers start at 1 and the counter sits at number -
        // 1.
        const std::lock_guard lock(m_mutex);
        m_perConnection.push_back(0);
        m_openFds.push_back(fd);
        const int connection = static_cast<int>(m_perConnection.size());
        m_workers.emplace_back([this, fd, connection] { Serve(fd, connection); });
    }
}

// Reads the scheme and credentials without locking; Decide() calls it with m_mutex held.
bool TestHttpServer::Authorised(const Request& request) const
{
    const std::string authorization = request.Header("Authorization");
    const std::size_t space = authorization.find(' ');
    const std::string scheme = Lower(authorization.substr(0, space));
    const std::string rest = space == std::string::npos ? "" : authorization.substr(space + 1);
    if (m_scheme == Scheme::Basic && scheme == "basic") {
        const QByteArray expected = QByteArray::fromStdString(m_user + ":" + m_password).toBase64();
        return Trim(rest) == expected.toStdString();
    }
    if (m_scheme == Scheme::Digest && scheme == "digest") {
        // A copy that can be changed, because operator[] adds an empty value for a parameter the
        // client left out; the comparisons below then deal with it like any other.
        auto p = AuthParams(rest);
        const std::string ha1 = Md5Hex(m_user + ":" + p["realm"] + ":" + m_password);
        const std::string ha2 = Md5Hex(request.method + ":" + p["uri"]);
        // Without a qop the response covers only the nonce; with one it also covers the request
        // counter and the client's own nonce.
        const std::string expected = p["qop"].empty()
                                         ? Md5Hex(ha1 + ":" + p["nonce"] + ":" + ha2)
                                         : Md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" +
                                                  p["cnonce"] + ":" + p["qop"] + ":" + ha2);
        // The uri must equal the request target, so a response computed for one address is not
        // accepted for another.
        return p["username"] == m_user && p["nonce"] == m_nonce && p["uri"] == request.target &&
               p["response"] == expected;
    }
    return false;
}

std::string TestHttpServer::Challenge() const
{
    if (m_scheme == Scheme::Basic) {
        return "Basic realm=\"quorvel\"";
    }
    return "Digest realm=\"quorvel\", qop=\"auth\", nonce=\"" + m_nonce + "\", algorithm=MD5";
}

void TestHttpServer::SetResponder(Responder responder)
{
    const std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

TestHttpServer::Answer TestHttpServer::Decide(Request& request)
{
    const std::lock_guard lock(m_mutex);
    // The order below sets the priority: proxy credentials, server credentials, responder, queue,
    // default. The responder runs with m_mutex held, so other connections wait for it.
    request.authorised = m_scheme == Scheme::None || Authorised(request);
    Answer answer;
    if (!m_proxyCredentials.empty() &&
        request.Header("Proxy-Authorization") != "Basic " + m_proxyCredentials) {
        request.authorised = false;
        answer.status = 407;
        answer.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"proxy\"");
    } else if (!request.authorised) {
        answer.status = 401;
        answer.headers.emplace_back("WWW-Authenticate", Challenge());
        answer.body = "refused";
    } else if (std::optional<Answer> given = m_responder ? m_responder(request) : std::nullopt) {
        answer = std::move(*given);
    } else if (!m_queue.empty()) {
        answer = std::move(m_queue.front());
        m_queue.pop_front();
    } else {
        answer = m_default;
    }
    // Recorded after the decision so that the copy carries the final `authorised` value; refused
    // requests are logged and counted too.
    m_requests.push_back(request);
    ++m_perConnection[static_cast<std::size_t>(request.connection - 1)];
    return answer;
}

void TestHttpServer::Serve(int fd, int connection)
{
    // OpenSSL writes with write(2): a client that has already gone (a TLS close_notify, an
    // answer it did not wait for) would raise SIGPIPE and end the whole test. Blocked in
    // this thread only, the write fails with EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    {
        // The inner block makes Io send its TLS goodbye and free its session before the socket is
        // closed at the end.
        Io io(fd, m_tls ? m_tls->ctx : nullptr);
        std::string buffer;
        char chunk[65536];
        bool open = !io.Failed();
        while (open && !m_stop) {
            // The head, up to the blank line.
            std::size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
                const long n = io.Receive(chunk, sizeof chunk);
                // An endless head is cut off once more than 1 MiB is buffered without a blank
                // line.
                if (n <= 0 || buffer.size() > (1u << 20)) {
                    open = false;
                    break;
                }
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            if (!open) {
                break;
            }
            Request request;
            request.connection = connection;
            request.tls = io.IsTls();
            request.head = buffer.substr(0, end);
            // Only the head and its blank line are removed; what remains is the start of the body
            // or of a following request.
            buffer.erase(0, end + 4);

            std::size_t lineEnd = request.head.find("\r\n");
            const std::string requestLine = request.head.substr(0, lineEnd);
            // Splitting at the first and last blank gives, for "GET /a HTTP/1.1", blanks at 3 and
            // 6 and the target substr(4, 2), "/a".
            const std::size_t s1 = requestLine.find(' ');
            const std::size_t s2 = requestLine.rfind(' ');
            request.method = requestLine.substr(0, s1);
            request.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
            request.version = requestLine.substr(s2 + 1);
            while (lineEnd != std::string::npos) {
                const std::size_t start = lineEnd + 2;
                lineEnd = request.head.find("\r\n", start);
                const std::string line = request.head.substr(start, lineEnd - start);
                const std::size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    request.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
                }
            }
            // Without a Content-Length the text is empty and the length 0, so the body is empty
            // and nothing more is read.
            const std::size_t length =
                std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10);
            const auto bodyStart = std::chrono::steady_clock::now();
            while (buffer.size() < length) {
                // Copied once per piece, so the test for zero and the divisions use the same
                // value, and a new rate takes effect in the middle of a body.
                const int rate = m_bodyReadRate;
                std::size_t want = sizeof chunk;
                if (rate > 0) {
                    // Read in pieces of 1/50 s, each once the rate allows it.
                    want = std::max<std::size_t>(
                        1, std::min(want, static_cast<std::size_t>(rate) / 50));
                    // At 5000 bytes per second, pieces are at most 100 bytes, and with 1000 bytes
                    // in hand the next read is due 200 ms after the start. Measuring from the
                    // start keeps delays from adding up.
                    const auto due =
                        bodyStart + std::chrono::microseconds(
                                        static_cast<long long>(buffer.size()) * 1000000 / rate);
                    std::this_thread::sleep_until(due);
                }
                const long n = io.Receive(chunk, want);
                if (n <= 0) {
                    open = false;
                    break;
                }
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            if (!open) {
                break;
            }
            request.body = buffer.substr(0, length);
            buffer.erase(0, length);
            // This server never takes chunked bodies: the client must announce lengths.
            const bool chunked = Lower(request.Header("Transfer-Encoding")) == "chunked";

            const Answer answer = Decide(request);
            // Sleeps in short steps so that a long stall does not hold up the destructor; 50 ms
            // becomes three steps, 60 ms.
            for (int waited = 0; waited < answer.stallMs && !m_stop; waited += 20) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            const std::string connectionHeader = Lower(request.Header("Connection"));
            // HTTP/1.1 connections persist unless the client says close; for other versions the
            // client must ask for keep-alive.
            bool keep = request.version == "HTTP/1.1" ? connectionHeader != "close"
                                                      : connectionHeader == "keep-alive";
            // The bytes of a chunked body are still unread or in the buffer and would be parsed as
            // the next request, so such a connection ends after its answer. A raw answer ends it
            // too.
            keep = keep && !answer.close && !chunked && answer.raw.empty();

            std::string bytes = answer.raw;
            if (bytes.empty()) {
                bytes = "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) +
                        "\r\n";
                for (const auto& [n, v] : answer.headers) {
                    bytes += n + ": " + v + "\r\n";
                }
                bytes += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
                bytes += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
                bytes += answer.body;
            }
            // The cut comes after Content-Length was written for the whole body, so a client that
            // got the full head can tell that the body is short.
            if (answer.dropAfter < bytes.size()) {
                bytes.resize(answer.dropAfter);
                keep = false;
            }
            if (answer.trickleBytesPerSecond > 0) {
                // A piece every 1/20 s, so the client sees bytes arrive all the time.
                const std::size_t piece = std::max<std::size_t>(
                    1, static_cast<std::size_t>(answer.trickleBytesPerSecond) / 20);
                bool sent = true;
                // At 100 bytes per second a piece is 5 bytes. The minimum of 1 set above keeps
                // this loop advancing at very low rates.
                for (std::size_t at = 0; at < bytes.size() && sent && !m_stop; at += piece) {
                    const std::size_t n = std::min(piece, bytes.size() - at);
                    sent = io.SendAll(bytes.data() + at, n);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                open = sent && keep;
            } else {
                open = io.SendAll(bytes.data(), bytes.size()) && keep;
            }
        }
    }
    // The entry is removed and the socket closed under the same lock, so the destructor cannot
    // shut down a descriptor number that the system has already given to something else.
    const std::lock_guard lock(m_mutex);
    m_openFds.erase(std::remove(m_openFds.begin(), m_openFds.end(), fd), m_openFds.end());
    ::close(fd);
}
