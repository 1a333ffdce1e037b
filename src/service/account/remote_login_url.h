#pragma once

#include <QString>

class CInetComm;

// The address that opens the service's web site already signed in: a one-time code from
// the service on the account's own domain. Empty when the code could not be fetched.
QString GetRemoteLoginUrl(CInetComm* comm);
