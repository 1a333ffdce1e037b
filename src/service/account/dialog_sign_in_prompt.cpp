#include "service/account/dialog_sign_in_prompt.h"

#include "platform/shell/open_url.h"
#include "service/account/remote_login_url.h"
#include "service/account/service_account_creation.h"
#include "service/credentials.h"
#include "service/dialogs/login_dlg.h"
#include "service/inet_comm.h"
#include "service/service_pages.h"
#include "ui/messages.h"

int PromptSignIn(CInetComm* comm, const QString& user, const QString& password, QWidget* parent)
{
    const ServiceContext& context = comm->Context();
    CServiceAccountCreation accounts(context);
    CLoginDlg dialog(*context.messages, accounts, parent);
    dialog.m_strUser = user;
    dialog.m_strPassword = password;
    dialog.m_strForgotPasswordUrl = ServicePageUrl(*context.profile, ServicePage::ForgotPassword);
    dialog.m_strHelpUrl = ServicePageUrl(*context.profile, ServicePage::Forum);
    if (dialog.exec() != QDialog::Accepted) {
        return 3;
    }
    // A sign-in whose credentials cannot be kept would fail at once and ask again, three
    // times, before the user is told that the internet is down. Say why once and stop as
    // if cancelled, so that nothing else is shown.
    const StoreResult stored =
        StoreCredentials(*context.profile, dialog.m_strUser, dialog.m_strPassword);
    if (stored != StoreResult::Stored) {
        context.messages->Show(StoreFailureText(stored, *context.profile),
                               QStringLiteral("Quorvel"), IMessages::Icon::Error,
                               IMessages::Buttons::Ok);
        return 3;
    }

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
