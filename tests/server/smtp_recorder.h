#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A small SMTP server on a loopback port that accepts every message and records it: the
// relay the service's reset mail goes to in tests. One connection at a time, plain SMTP
// (no STARTTLS, which the service does not ask of a relay on this machine).
class SmtpRecorder
{
public:
    struct Message
    {
        std::string from; // MAIL FROM's argument, as sent
        std::vector<std::string> to;
        std::string data; // everything between DATA and the final dot, dots unescaped
    };

    SmtpRecorder()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        // sin_port is still 0 here, so the kernel picks a free port and getsockname reads it back.
        // If a step fails, Port() stays 0.
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), size) == 0 &&
            listen(m_listen, 8) == 0 &&
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &size) == 0) {
            m_port = ntohs(addr.sin_port);
        }
        // Started last: m_port is set before the thread exists and never changes afterwards, so it
        // needs no lock.
        m_thread = std::thread([this] { Serve(); });
    }
    ~SmtpRecorder()
    {
        // The thread polls m_listen until it is joined, so the socket is closed only after that.
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }

    int Port() const { return m_port; }
    std::string Url() const { return "smtp://127.0.0.1:" + std::to_string(m_port); }
    std::vector<Message> Messages()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    void Serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The timeout makes the loop look at m_stop again about every 100 ms when nobody
            // connects.
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                Session(fd);
                close(fd);
            }
        }
    }

    // One line without its CRLF; false when the client went away.
    bool ReadLine(int fd, std::string& buffer, std::string& line)
    {
        // One read may bring several lines or part of one; what follows the first CRLF stays in
        // the caller's buffer for the next call.
        for (;;) {
            const std::size_t end = buffer.find("\r\n");
            if (end != std::string::npos) {
                line = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                return true;
            }
            pollfd p{fd, POLLIN, 0};
            // Five seconds of silence also end the session.
            if (m_stop || poll(&p, 1, 5000) <= 0) {
                return false;
            }
            char chunk[4096];
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0) {
                return false;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    static void Say(int fd, const std::string& text)
    {
        const std::string line = text + "\r\n";
        (void)!write(fd, line.data(), line.size());
    }

    void Session(int fd)
    {
        Say(fd, "220 recorder ESMTP");
        std::string buffer;
        std::string line;
        Message message;
        while (ReadLine(fd, buffer, line)) {
            const std::string verb = line.substr(0, 4);
            if (verb == "EHLO" || verb == "HELO") {
                Say(fd, "250 recorder");
            } else if (verb == "MAIL") {
                message = Message{};
                // "MAIL FROM:<a@b>" gives "<a@b>". Without a colon, npos + 1 wraps to 0 and the
                // whole line is kept.
                message.from = line.substr(line.find(':') + 1);
                Say(fd, "250 OK");
            } else if (verb == "RCPT") {
                message.to.push_back(line.substr(line.find(':') + 1));
                Say(fd, "250 OK");
            } else if (verb == "DATA") {
                Say(fd, "354 go on");
                while (ReadLine(fd, buffer, line) && line != ".") {
                    // A sent line "..x" is stored as ".x"; ReadLine cut the CRLF, so it is put
                    // back.
                    message.data += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\r\n";
                }
                {
                    // Recorded before the 250 reply, so a client that has the reply can count on
                    // Messages() holding its mail.
                    std::lock_guard lock(m_mutex);
                    m_messages.push_back(message);
                }
                Say(fd, "250 queued");
            } else if (verb == "QUIT") {
                Say(fd, "221 bye");
                return;
            } else {
                Say(fd, "250 OK"); // RSET, NOOP
            }
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Message> m_messages;
    std::thread m_thread;
};
