#include "mail/smtp_mailer.h"

#include <cstring>
#include <ctime>
#include <curl/curl.h>
#include <openssl/rand.h>

namespace qs {

namespace {

constexpr long kTimeoutSeconds = 60;
constexpr std::size_t kMaxQueued = 1000;

// A header value on one line: a line break in it would start a header of its own.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += (c == '\r' || c == '\n') ? ' ' : c;
    }
    return out;
}

bool LocalRelay(const std::string& url)
{
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return false;
    }
    std::string host = url.substr(scheme + 3);
    if (const std::size_t at = host.rfind('@'); at != std::string::npos) {
        host = host.substr(at + 1);
    }
    host = host.substr(0, host.find('/'));
    for (const char* local : {"localhost", "127.0.0.1", "[::1]"}) {
        if (host == local || host.rfind(std::string(local) + ":", 0) == 0) {
            return true;
        }
    }
    return false;
}

struct Reader
{
    const std::string& data;
    std::size_t at = 0;
};

std::size_t ReadPart(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* r = static_cast<Reader*>(user);
    const std::size_t n = std::min(size * count, r->data.size() - r->at);
    std::memcpy(buffer, r->data.data() + r->at, n);
    r->at += n;
    return n;
}

} // namespace

SmtpMailer::SmtpMailer(std::string url, std::string from,
                       std::function<void(const std::string&)> log)
    : m_url(std::move(url)), m_from(std::move(from)), m_log(std::move(log))
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_thread = std::thread([this] { Run(); });
}

SmtpMailer::~SmtpMailer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SmtpMailer::Queue(Message message)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= kMaxQueued) {
            if (m_log) {
                m_log("mail to " + OneLine(message.to) + " dropped: too many waiting");
            }
            return;
        }
        m_queue.push_back(std::move(message));
    }
    m_wake.notify_one();
}

void SmtpMailer::Drain()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_stop || (m_queue.empty() && !m_busy); });
}

std::string SmtpMailer::Compose(const Message& m) const
{
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    unsigned char id[12];
    RAND_bytes(id, sizeof id);
    std::string idHex;
    for (unsigned char b : id) {
        idHex += "0123456789abcdef"[b >> 4];
        idHex += "0123456789abcdef"[b & 15];
    }
    const std::string domain = m_from.substr(m_from.find('@') + 1);
    std::string out = "Date: " + std::string(date) + "\r\nFrom: " + OneLine(m_from) +
                      "\r\nTo: " + OneLine(m.to) + "\r\nSubject: " + OneLine(m.subject) +
                      "\r\nMessage-ID: <" + idHex + "@" + OneLine(domain) +
                      ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8"
                      "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    // Bare line feeds become CRLF, as SMTP wants; libcurl escapes lines that start with a dot.
    for (std::size_t i = 0; i < m.text.size(); ++i) {
        if (m.text[i] == '\n' && (i == 0 || m.text[i - 1] != '\r')) {
            out += '\r';
        }
        out += m.text[i];
    }
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) {
        out += "\r\n";
    }
    return out;
}

bool SmtpMailer::Send(const Message& message, std::string& error) const
{
    CURL* curl = curl_easy_init();
    if (!curl) {
        error = "cannot start libcurl";
        return false;
    }
    const std::string data = Compose(message);
    Reader reader{data};
    curl_slist* rcpt = curl_slist_append(nullptr, ("<" + OneLine(message.to) + ">").c_str());
    const std::string from = "<" + OneLine(m_from) + ">";
    curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    if (m_url.rfind("smtp://", 0) == 0 && !LocalRelay(m_url)) {
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadPart);
    curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        error = curl_easy_strerror(rc);
        return false;
    }
    return true;
}

void SmtpMailer::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) {
            break; // a dead relay must not hold the service's exit
        }
        Message message = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        std::string error;
        if (!Send(message, error) && m_log) {
            m_log("mail to " + OneLine(message.to) + " failed: " + error);
        }
        lock.lock();
        m_busy = false;
        if (m_queue.empty()) {
            m_idle.notify_all();
        }
    }
    m_idle.notify_all();
}

} // namespace qs
