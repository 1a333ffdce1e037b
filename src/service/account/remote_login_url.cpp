#include "service/account/remote_login_url.h"

#include "service/inet_comm.h"
#include "service/xml_document.h"
#include "settings/profile_keys.h"

#include <QUrl>
#include <algorithm>

namespace {

bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool IsHostNameCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || IsAsciiDigit(c) ||
           c == QLatin1Char('-') || c == QLatin1Char('.');
}

bool IsPortNumber(const QString& text)
{
    bool number = false;
    return !text.isEmpty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), IsAsciiDigit) && text.toUShort(&number) != 0 &&
           number;
}

// An address literal has no subdomains: "1.127.0.0.1" is not a host under "127.0.0.1".
bool IsAddressLiteral(const QString& host)
{
    return host.contains(QLatin1Char(':')) || std::all_of(host.begin(), host.end(), [](QChar c) {
               return c == QLatin1Char('.') || IsAsciiDigit(c);
           });
}

// Splits "host" or "host:port" (the service names its TLS port there when it is not 443)
// and says whether the host is `serviceHost` or lies under it. The domain goes into the
// address unescaped, so anything but a plain host name (a "/", "@", "?", a second port)
// would let the answer choose another site: such a domain is refused whole.
bool IsServiceDomain(const QString& domain, const QString& serviceHost, bool& hasPort)
{
    QString host = domain.toLower();
    const QString service = serviceHost.toLower();
    hasPort = false;
    if (host.startsWith(QLatin1Char('['))) {
        // An IPv6 literal, "[::1]" or "[::1]:8443".
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0) {
            return false;
        }
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')) || !IsPortNumber(rest.mid(1))) {
                return false;
            }
            hasPort = true;
        }
        const QString literal = host.mid(1, close - 1);
        return literal == service || QLatin1Char('[') + literal + QLatin1Char(']') == service;
    }
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        if (!IsPortNumber(host.mid(colon + 1))) {
            return false;
        }
        host.truncate(colon);
        hasPort = true;
    }
    if (host.isEmpty() || service.isEmpty() ||
        !std::all_of(host.begin(), host.end(), IsHostNameCharacter) ||
        host.startsWith(QLatin1Char('.')) || host.contains(QStringLiteral(".."))) {
        return false;
    }
    if (host == service) {
        return true;
    }
    return !IsAddressLiteral(service) && host.endsWith(QLatin1Char('.') + service);
}

} // namespace

QString GetRemoteLoginUrl(CInetComm* comm, const QString& page)
{
    QString answer;
    if (comm->XmlRequest(HttpVerb::Get, QStringLiteral("personal/remote_login_code.xml"), QString(),
                         answer) != 0) {
        return QString();
    }
    XmlDocument doc;
    doc.LoadXml(answer);
    const QString code =
        GetNodeText(doc.SelectSingle(QStringLiteral("remote-login-code")), nullptr);
    const QString domain = GetNodeText(
        SelectChild(doc.SelectSingle(QStringLiteral("account")), QStringLiteral("full-domain")),
        nullptr);

    // The code signs the browser in: it goes only to the service the program talks to.
    bool domainHasPort = false;
    if (!IsServiceDomain(domain, comm->ConfiguredHost(), domainHasPort)) {
        return QString();
    }

    // The site is always https; only a port other than the two standard ones is named, and
    // not a second time when the service's domain already names the port of its site.
    QString url = QStringLiteral("https://") + domain;
    const int port = settings::ReadInt(*comm->Context().profile, settings::kServerPort);
    if (port != 80 && port != 443 && !domainHasPort) {
        url += QString::asprintf(":%d", port);
    }
    url += QStringLiteral("/sessions/new?remote_login_code=") + code;
    if (page.startsWith(QLatin1Char('/'))) {
        url +=
            QStringLiteral("&return_to=") + QString::fromLatin1(QUrl::toPercentEncoding(page, "/"));
    }
    return url;
}
