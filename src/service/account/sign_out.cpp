/*
 * Sends an HTTP DELETE through the client's ordinary XML request path.
 */
#include "service/account/sign_out.h"

#include "service/inet_comm.h"

void SignOut(CInetComm* comm)
{
    QString ignored;
    comm->XmlRequest(HttpVerb::Delete, QStringLiteral("/logout"), QString(), ignored);
}
