#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qs {

// Plain-text mail through an SMTP relay (libcurl), sent on a thread of its own so that
// a slow relay never holds a page. `smtp://` asks the relay for STARTTLS and refuses to
// go on without it, unless the relay is on this machine (localhost, 127.0.0.1, ::1);
// `smtps://` is TLS from the start. User and password, when the relay wants them, go in
// the address: smtp://user:password@host:587.
class SmtpMailer
{
public:
    struct Message
    {
        std::string to;
        std::string subject;
        std::string text;
    };

    SmtpMailer(std::string url, std::string from, std::function<void(const std::string&)> log);
    ~SmtpMailer();
    SmtpMailer(const SmtpMailer&) = delete;
    SmtpMailer& operator=(const SmtpMailer&) = delete;

    void Queue(Message message);
    // Waits until every queued message is sent or has failed.
    void Drain();

    // Sends one message now; false with the reason in `error`.
    bool Send(const Message& message, std::string& error) const;
    // The message as it goes over the wire: headers, a blank line and the text (CRLF).
    std::string Compose(const Message& message) const;

private:
    void Run();

    std::string m_url;
    std::string m_from;
    std::function<void(const std::string&)> m_log;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Message> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace qs
