/*
 * Asks the service for a login code and builds from the answer a web address that carries it. Code
 * and domain come from the same XML document, the port from the profile.
 */
#include "service/account/remote_login_url.h"

#include "service/inet_comm.h"
#include "service/xml_document.h"
#include "settings/profile_keys.h"

QString GetRemoteLoginUrl(CInetComm* comm)
{
    QString answer;
    if (comm->XmlRequest(HttpVerb::Get, QStringLiteral("personal/remote_login_code.xml"), QString(),
                         answer) != 0) {
        // Any result but 0 ends here, before the answer is parsed.
        return QString();
    }
    XmlDocument doc;
    doc.LoadXml(answer);
    const QString code =
        GetNodeText(doc.SelectSingle(QStringLiteral("remote-login-code")), nullptr);
    const QString domain = GetNodeText(
        SelectChild(doc.SelectSingle(QStringLiteral("account")), QStringLiteral("full-domain")),
        nullptr);

    // The site is always https; only a port other than the two standard ones is named.
    QString url = QStringLiteral("https://") + domain;
    const int port = settings::ReadInt(*comm->Context().profile, settings::kServerPort);
    // With port 8443 the address goes on with ":8443"; with 80 or 443 nothing is added.
    if (port != 80 && port != 443) {
        url += QString::asprintf(":%d", port);
    }
    return url + QStringLiteral("/sessions/new?remote_login_code=") + code;
}
