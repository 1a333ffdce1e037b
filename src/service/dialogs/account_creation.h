#pragma once

#include <QString>

// The account operation behind the sign-up dialog: creating an account on the web service.
// The account operations implement it; tests give a scripted one.
class IAccountCreation
{
public:
    virtual ~IAccountCreation() = default;

    // Creates the account (on a service connection of its own, made for this one call).
    // Returns an empty text on success, otherwise the text to show the user: the service's
    // error lines, each ending in a line feed, or the operation's own connection message.
    virtual QString CreateAccount(const QString& login, const QString& email,
                                  const QString& password) = 0;
};
