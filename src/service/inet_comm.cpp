#include "service/inet_comm.h"

#include "platform/http/http_connection.h"
#include "platform/http/http_request.h"
#include "platform/http/http_session.h"
#include "platform/http/network_state.h"
#include "platform/http/request_flags.h"
#include "platform/profile/profile.h"
#include "service/credentials.h"
#include "service/proxy_credentials_prompt.h"
#include "service/sign_in_prompt.h"
#include "settings/profile_keys.h"
#include "ui/messages.h"

namespace {

const char kApplicationName[] = "Quorvel";
const char kProbeProjectsPath[] = "summary/active_projects.xml";
const char kContentTypeXml[] = "Content-Type: text/xml; charset=utf-8";
constexpr int kMaxProbeSends = 3;
constexpr std::size_t kReadPiece = 2048;

enum Probe
{
    kTransportFailure = -1,
    kRefused = 0,
    kAccepted = 1
};

// Both headers travel in one string, separated by a line feed. The length is that of the UTF-8
// bytes, not of the characters: "é" counts as 2.
std::string XmlHeaders(qsizetype bodyLength)
{
    return std::string(kContentTypeXml) + "\nContent-Length:" + std::to_string(bodyLength);
}

HttpSessionOptions SessionOptions(const ServiceContext& context)
{
    HttpSessionOptions options;
    options.userAgent = kApplicationName;
    options.limits = context.limits;
    options.connectTo = context.connectTo;
    options.proxyCredentials = context.proxyCredentials;
    return options;
}

} // namespace

// The session options are built from m_context, not from the parameter, which has been moved from
// by then. This relies on m_context being declared before m_session.
CInetComm::CInetComm(ServiceContext context)
    : m_context(std::move(context)),
      m_session(std::make_unique<HttpSession>(SessionOptions(m_context)))
{
}

CInetComm::~CInetComm()
{
    CloseConnection();
}

void CInetComm::CloseConnection()
{
    m_pConnection.reset();
}

bool CInetComm::HasNetwork() const
{
    return m_context.hasNetwork ? m_context.hasNetwork() : http::HasNetworkConnection();
}

QString CInetComm::ConfiguredHost() const
{
    const QString fallback = m_context.hosts.empty() ? QString() : m_context.hosts.front().host;
    return m_context.profile->GetProfileString(QString::fromLatin1(settings::kServerName.section),
                                               QString::fromLatin1(settings::kServerName.key),
                                               fallback);
}

bool CInetComm::HasOwnHost() const
{
    return !m_context.profile
                ->GetProfileString(QString::fromLatin1(settings::kServerName.section),
                                   QString::fromLatin1(settings::kServerName.key), QString())
                .isEmpty();
}

void CInetComm::ShowErrorCode(int status)
{
    m_context.messages->Show(QString::asprintf("Error Code is %i", status),
                             QString::fromLatin1(kApplicationName), IMessages::Icon::None,
                             IMessages::Buttons::Ok);
}

int CInetComm::Connect()
{
    // Without a network only loopback is left; a service configured on this machine (a
    // local server, the tests' server) is still worth trying.
    if (!HasNetwork() && !http::IsLoopbackHost(ConfiguredHost().toStdString())) {
        return 1;
    }

    QString user;
    QString password;
    ReadCredentials(*m_context.profile, user, password);

    const auto promptSignIn = [this](const QString& u, const QString& p) {
        return m_context.signIn ? m_context.signIn->PromptSignIn(this, u, p) : 3;
    };
    if (user.isEmpty()) {
        if (promptSignIn(QString(), QString()) == 3) {
            return 3;
        }
        ReadCredentials(*m_context.profile, user, password);
    }

    const QString host = ConfiguredHost();
    const int port = settings::ReadInt(*m_context.profile, settings::kServerPort);
    const int probe = ProbeServer(host, port, user, password, true);
    if (port > 0 && probe == kAccepted) {
        return 0;
    }
    if (probe == kTransportFailure) {
        return 1;
    }

    // A service the user chose gets the corrected password, and only it: the built-in hosts
    // would be sent a password meant for another service, and their acceptance would
    // replace the user's own setting. A port of 0 or less never counts as success, so such a
    // setting is treated as none and mended by whichever built-in host accepts.
    const bool ownService = HasOwnHost() && port > 0;
    for (int pass = 0; pass < 3; ++pass) {
        if (promptSignIn(user, password) == 3) {
            return 3;
        }
        ReadCredentials(*m_context.profile, user, password);
        if (ownService) {
            if (ProbeServer(host, port, user, password, true) == kAccepted) {
                return 0;
            }
            continue;
        }
        for (const ServiceHost& entry : m_context.hosts) {
            if (ProbeServer(entry.host, entry.port, user, password, true) == kAccepted) {
                SaveServer(entry.host, entry.port);
                return 0;
            }
        }
    }
    return 2;
}

int CInetComm::ProbeServer(const QString& host, int port, const QString& user,
                           const QString& password, bool probeProjects)
{
    const std::string path = probeProjects ? kProbeProjectsPath : "/";

    // An open connection to the same host is accepted without sending anything, so the credentials
    // passed in are not tried again. One to another host is closed first, which keeps the client
    // to a single connection.
    if (m_pConnection) {
        // The port is not compared: an open connection to the host is taken as it is.
        if (m_pConnection->HostName() == host.toStdString()) {
            return kAccepted;
        }
        CloseConnection();
    }

    const QString caFile = settings::ReadString(*m_context.profile, settings::kServerCaFile);
    m_pConnection = m_session->OpenConnection(host.toStdString(), port, caFile.toStdString());
    if (!m_pConnection) {
        return kTransportFailure;
    }
    // The flags stay in the member after the probe because OpenRequest uses them for later
    // requests on this connection. Only port 443 adds kSecure.
    m_dwRequestFlags = http_flags::kReload | http_flags::kNoCacheWrite |
                       http_flags::kKeepConnection | http_flags::kExistingConnect;
    if (port == 443) {
        m_dwRequestFlags |= http_flags::kSecure;
    }

    std::unique_ptr<HttpRequest> request =
        m_pConnection->OpenRequest(HttpVerb::Get, path, m_dwRequestFlags);
    request->AddRequestHeaders(XmlHeaders(0));
    const auto setCredentials = [&] {
        if (!user.isEmpty()) {
            request->SetUserName(user.toStdString());
        }
        if (!password.isEmpty()) {
            request->SetPassword(password.toStdString());
        }
    };
    setCredentials();

    int attempts = 0;
    // The request is destroyed before the connection it was opened on, and no failure leaves a
    // connection behind.
    const auto fail = [&](int result) {
        request.reset();
        CloseConnection();
        return result;
    };
    for (;;) {
        if (!request->Send()) {
            return fail(kTransportFailure);
        }
        const int status = request->Status();
        // Returning here destroys the probe's request but keeps the connection open for the
        // caller. A redirect and a 403 count as accepted too.
        if (status == 200 || status == 302 || status == 403) {
            return kAccepted;
        }
        if (status == 401) {
            // The stored credentials get one more chance; a second refusal is final.
            if (user.isEmpty() || attempts != 0) {
                return fail(kRefused);
            }
            setCredentials();
            attempts = 1;
        } else if (status == 407) {
            ++attempts;
            QString proxyUser;
            QString proxyPassword;
            if (!m_context.proxyPrompt ||
                !m_context.proxyPrompt->AskProxyCredentials(proxyUser, proxyPassword)) {
                return fail(kRefused);
            }
            request->SetProxyCredentials(proxyUser.toStdString(), proxyPassword.toStdString());
        } else {
            ShowErrorCode(status);
            return fail(kRefused);
        }
        // One counter covers both kinds of refusal. A 401 followed by two 407 answers brings it to
        // 3, so the third send is the last.
        if (attempts >= kMaxProbeSends) {
            return fail(kRefused);
        }
    }
}

int CInetComm::XmlRequest(HttpVerb verb, const QString& path, const QString& body,
                          QString& response)
{
    Extras none;
    return XmlRequest(verb, path, body, response, none);
}

int CInetComm::XmlRequest(HttpVerb verb, const QString& path, const QString& body,
                          QString& response, Extras& extras)
{
    extras.headerValue.clear();
    extras.wentOut = false;
    const int connected = Connect();
    if (connected != 0) {
        return connected;
    }
    std::unique_ptr<HttpRequest> request = OpenRequest(verb, path);
    if (!request) {
        return 2;
    }
    const QByteArray bytes = body.toUtf8();
    request->AddRequestHeaders(XmlHeaders(bytes.size()));
    if (!extras.headers.empty()) {
        request->AddRequestHeaders(extras.headers);
    }

    QString user;
    QString password;
    ReadCredentials(*m_context.profile, user, password);
    if (!user.isEmpty()) {
        request->SetUserName(user.toStdString());
    }
    if (!password.isEmpty()) {
        request->SetPassword(password.toStdString());
    }

    const bool sent =
        request->Send(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    extras.wentOut = request->WentOut();
    if (!sent) {
        return 2;
    }
    if (!extras.readHeader.empty()) {
        extras.headerValue = request->ResponseHeader(extras.readHeader);
    }
    if (request->Status() != 200) {
        return 4;
    }
    QByteArray answer;
    char piece[kReadPiece];
    while (const std::size_t n = request->Read(piece, sizeof piece)) {
        answer.append(piece, static_cast<qsizetype>(n));
    }
    const qsizetype nul = answer.indexOf('\0');
    if (nul >= 0) {
        answer.truncate(nul);
    }
    response = QString::fromUtf8(answer);
    return 0;
}

std::unique_ptr<HttpRequest> CInetComm::OpenRequest(HttpVerb verb, const QString& path)
{
    if (!m_pConnection) {
        return nullptr;
    }
    return m_pConnection->OpenRequest(verb, path.toStdString(), m_dwRequestFlags);
}

// Only the host name is compared with the first built-in entry. Connect calls this after a listed
// host accepts: the first entry clears both settings, while a later one stores its host and port.
void CInetComm::SaveServer(const QString& host, int port)
{
    Profile& profile = *m_context.profile;
    const QString defaultHost = m_context.hosts.empty() ? QString() : m_context.hosts.front().host;
    if (host != defaultHost) {
        settings::WriteString(profile, settings::kServerName, host);
        settings::WriteInt(profile, settings::kServerPort, port);
    } else {
        // Null strings delete both values, so that the defaults apply again.
        settings::WriteString(profile, settings::kServerName, QString());
        settings::WriteString(profile, settings::kServerPort, QString());
    }
}
