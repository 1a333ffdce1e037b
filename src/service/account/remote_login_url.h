#pragma once

#include <QString>

class CInetComm;

// The address that opens the service's web site already signed in: a one-time code from
// the service on the account's own domain. Empty when the code could not be fetched, or
// when the domain the service names is neither the host the program talks to nor a
// subdomain of it (the code must not be handed to another site).
QString GetRemoteLoginUrl(CInetComm* comm);
