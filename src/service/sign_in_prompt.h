#pragma once

#include <QString>

class CInetComm;

// Asks the user to sign in. The program's implementation shows the sign-in dialog
// pre-filled with `user` and `password`, stores what the user confirms (StoreCredentials)
// and returns 0, or returns 3 when the user cancels. Tests answer it themselves.
class ISignInPrompt
{
public:
    virtual ~ISignInPrompt() = default;
    virtual int PromptSignIn(CInetComm* comm, const QString& user, const QString& password) = 0;
};
