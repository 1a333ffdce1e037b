#pragma once

#include <QString>

class CInetComm;

// Creates an account on the web service: the "user" document goes to the sign-up page of
// the configured web host, always over TLS on port 443 (the password travels in the body).
// Returns an empty text on success, otherwise the text to show the user: the service's
// "error" lines, each followed by a line feed, or a fixed message when the service could
// not be reached or the request not sent. `comm` has no connection open afterwards.
QString CreateAccount(CInetComm* comm, const QString& login, const QString& email,
                      const QString& password);
