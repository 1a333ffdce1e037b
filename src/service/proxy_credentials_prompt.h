#pragma once

#include <QString>

// Asks for the credentials of a proxy that answered a request with 407. Returns true when
// the user entered them and wants the request sent again (`user` and `password` then hold
// them), false to give up. The program's implementation is a modal dialog owned by its
// main window; tests answer it themselves.
class IProxyCredentialsPrompt
{
public:
    virtual ~IProxyCredentialsPrompt() = default;
    virtual bool AskProxyCredentials(QString& user, QString& password) = 0;
};
