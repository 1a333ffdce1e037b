#pragma once

#include "service/dialogs/account_creation.h"
#include "service/service_context.h"

// Creates accounts for the sign-up dialog on a service client of its own, made for each
// call and gone afterwards, so that the caller's connection is left as it was.
class CServiceAccountCreation : public IAccountCreation
{
public:
    explicit CServiceAccountCreation(ServiceContext context) : m_context(std::move(context)) {}

    QString CreateAccount(const QString& login, const QString& email,
                          const QString& password) override;

private:
    ServiceContext m_context;
};
