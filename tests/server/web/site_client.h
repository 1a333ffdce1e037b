#pragma once

#include "server/raw_client.h"

#include <regex>
#include <string>

// A browser's side of the site's forms over raw TLS requests: it keeps the cookies the
// site sets (the CSRF cookie and the session) and sends them back.
class SiteClient
{
public:
    struct Page
    {
        int status = 0;
        std::string text;
    };

    explicit SiteClient(int httpsPort) : m_port(httpsPort) {}

    Page Get(const std::string& target)
    {
        return Send("GET " + target + " HTTP/1.0\r\nHost: localhost\r\nCookie: " + m_cookies +
                    "\r\n\r\n");
    }
    Page Post(const std::string& target, const std::string& form)
    {
        return Send("POST " + target + " HTTP/1.0\r\nHost: localhost\r\nCookie: " + m_cookies +
                    "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(form.size()) + "\r\n\r\n" + form);
    }
    // The CSRF token the forms carry (after any page has set the cookie).
    std::string Csrf()
    {
        if (m_csrf.empty()) {
            m_csrf = FieldOf(Get("/sessions/new").text, "csrf");
        }
        return m_csrf;
    }
    // Signs in with the form; the answer's status (303 when signed in).
    int SignIn(const std::string& login, const std::string& password)
    {
        return Post("/sessions", "login=" + login + "&password=" + password + "&csrf=" + Csrf())
            .status;
    }

    const std::string& Cookies() const { return m_cookies; }

    static std::string FieldOf(const std::string& page, const std::string& name)
    {
        std::smatch m;
        const std::regex re("name=\"" + name + "\" value=\"([^\"]*)\"");
        return std::regex_search(page, m, re) ? m[1].str() : std::string();
    }

private:
    Page Send(const std::string& bytes)
    {
        RawClient c(m_port, true);
        c.Send(bytes);
        Page p;
        p.text = c.ReadAnswer();
        p.status = RawClient::StatusOf(p.text);
        for (const char* name : {"qv_csrf", "qv_session"}) {
            std::smatch m;
            const std::regex re(std::string("Set-Cookie: ") + name + "=([0-9a-f]*)");
            if (std::regex_search(p.text, m, re)) {
                Keep(name, m[1].str());
            }
        }
        return p;
    }
    void Keep(const std::string& name, const std::string& value)
    {
        std::string kept =
            std::regex_replace(m_cookies, std::regex("(^|; )" + name + "=[0-9a-f]*"), "");
        if (kept.rfind("; ", 0) == 0) {
            kept.erase(0, 2);
        }
        if (!value.empty()) {
            kept += (kept.empty() ? "" : "; ") + name + "=" + value;
        }
        m_cookies = kept;
    }

    int m_port;
    std::string m_cookies;
    std::string m_csrf;
};
