#include "service/account/create_account.h"

#include "platform/http/http_request.h"
#include "service/account/capped_answer.h"
#include "service/inet_comm.h"
#include "service/xml_document.h"

#include <memory>
#include <string>

namespace {

const char kUnreachable[] = "There were problems contacting the server.";
const char kNotSent[] = "There were problems contacting the server.2";
const char kSignUpPath[] = "/signup/create?plan=Free";
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr int kTlsPort = 443;

// The declaration, then the "user" element with its four children and no whitespace.
QByteArray SignUpBody(const QString& login, const QString& email, const QString& password)
{
    XmlDocument doc;
    doc.CreateWithRoot(QStringLiteral("user"));
    const XmlNode root = doc.GetRoot();
    const QString fields[][2] = {{QStringLiteral("login"), login},
                                 {QStringLiteral("email"), email},
                                 {QStringLiteral("password"), password},
                                 {QStringLiteral("password_confirmation"), password}};
    for (const auto& [name, text] : fields) {
        const XmlNode element = doc.CreateElement(name);
        SetNodeText(element, text);
        AppendChild(root, element);
    }
    return QByteArray(kDeclaration) + GetXml(root).toUtf8();
}

// Each "error" child of the answer's root element, followed by a line feed.
QString ErrorLines(const QString& answer)
{
    XmlDocument doc;
    doc.LoadXml(answer);
    const XmlNodeList errors = doc.SelectNodes(QStringLiteral("error"));
    QString lines;
    for (int i = 0; i < ListLength(errors); ++i) {
        lines += GetNodeText(ListItem(errors, i), nullptr) + QLatin1Char('\n');
    }
    return lines;
}

} // namespace

QString CreateAccount(CInetComm* comm, const QString& login, const QString& email,
                      const QString& password)
{
    comm->CloseConnection();
    // No credentials: the account does not exist yet.
    if (comm->ProbeServer(comm->ConfiguredHost(), kTlsPort, QString(), QString(), false) != 1) {
        return QString::fromLatin1(kUnreachable);
    }

    std::unique_ptr<HttpRequest> request =
        comm->OpenRequest(HttpVerb::Post, QString::fromLatin1(kSignUpPath));
    if (!request) {
        comm->CloseConnection();
        return QString::fromLatin1(kNotSent);
    }
    const QByteArray body = SignUpBody(login, email, password);
    request->AddRequestHeaders("Content-Type: text/xml; charset=utf-8\nContent-Length:" +
                               std::to_string(body.size()));
    if (!request->Send(std::string_view(body.constData(), static_cast<std::size_t>(body.size())))) {
        request.reset();
        comm->CloseConnection();
        return QString::fromLatin1(kNotSent);
    }
    const int status = request->Status();
    const QString answer = ReadCappedAnswer(*request);
    request.reset();
    comm->CloseConnection();

    const QString errors = ErrorLines(answer);
    // The "error" elements decide. A refusal that names no reason must not pass for a new
    // account, or the user would be told they are signed in with one that does not exist.
    if (errors.isEmpty() && (status < 200 || status >= 400)) {
        return QString::fromLatin1(kUnreachable);
    }
    return errors;
}
