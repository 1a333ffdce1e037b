/*
 * Runs the free CreateAccount on a local client built from the kept context; the `::` keeps the
 * method from calling itself.
 */
#include "service/account/service_account_creation.h"

#include "service/account/create_account.h"
#include "service/inet_comm.h"

QString CServiceAccountCreation::CreateAccount(const QString& login, const QString& email,
                                               const QString& password)
{
    CInetComm comm(m_context);
    return ::CreateAccount(&comm, login, email, password);
}
