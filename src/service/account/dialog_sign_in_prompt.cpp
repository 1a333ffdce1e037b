#include "service/account/dialog_sign_in_prompt.h"

#include "platform/shell/open_url.h"
#include "service/account/remote_login_url.h"
#include "service/account/service_account_creation.h"
#include "service/credentials.h"
#include "service/dialogs/login_dlg.h"
#include "service/inet_comm.h"

int PromptSignIn(CInetComm* comm, const QString& user, const QString& password, QWidget* parent)
{
    const ServiceContext& context = comm->Context();
    CServiceAccountCreation accounts(context);
    CLoginDlg dialog(*context.messages, accounts, parent);
    dialog.m_strUser = user;
    dialog.m_strPassword = password;
    if (dialog.exec() != QDialog::Accepted) {
        return 3;
    }
    StoreCredentials(*context.profile, dialog.m_strUser, dialog.m_strPassword);

    if (dialog.m_bSetUpSocialLinks) {
        const QString url = GetRemoteLoginUrl(comm);
        if (!url.isEmpty()) {
            shell::OpenUrl(url);
        }
        return 3;
    }
    return 0;
}

int CDialogSignInPrompt::PromptSignIn(CInetComm* comm, const QString& user, const QString& password)
{
    return ::PromptSignIn(comm, user, password, m_parent);
}
