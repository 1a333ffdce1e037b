#pragma once

#include <QString>

class CInetComm;

// The address that opens the service's web site already signed in: a one-time code from
// the service on the account's own domain. Empty when the code could not be fetched, or
// when the domain the service names is neither the host the program talks to nor a
// subdomain of it (the code must not be handed to another site). With `page` (a path on
// the site, such as an item's page) the service is asked to land there once signed in; a
// service that does not know the request lands on its own first page.
QString GetRemoteLoginUrl(CInetComm* comm, const QString& page = QString());
