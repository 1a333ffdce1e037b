/*
 * Points the client at the host named in the profile, fetches one document over port 80 and closes
 * the connection again. Each step runs only if the one before it succeeded.
 */
#include "service/account/update_location.h"

#include "platform/http/http_request.h"
#include "service/account/capped_answer.h"
#include "service/inet_comm.h"
#include "settings/profile_keys.h"

#include <memory>

QString GetUpdateLocation(CInetComm* comm)
{
    comm->CloseConnection();
    const Profile& profile = *comm->Context().profile;
    const QString host = settings::ReadString(profile, settings::kUpdateHost);
    if (comm->ProbeServer(host, 80, QString(), QString(), true) != 1) {
        return QString();
    }

    const QString path = settings::ReadString(profile, settings::kUpdateLocation);
    std::unique_ptr<HttpRequest> request = comm->OpenRequest(HttpVerb::Get, path);
    QString text;
    // The status is asked for only after a successful send; anything but 200 leaves `text` empty.
    if (request && request->Send() && request->Status() == 200) {
        text = ReadCappedAnswer(*request);
    }
    request.reset();
    comm->CloseConnection();
    return text;
}
