#include "service/dialogs/login_dlg.h"

#include "service/dialogs/account_dialog_style.h"
#include "service/dialogs/create_account_dlg.h"
#include "settings/build_config.h"
#include "ui/dialog_controls.h"
#include "ui/hyper_link_command.h"
#include "ui/messages.h"

#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace dialog_controls;
using namespace account_dialog_style;

namespace {

enum ControlId
{
    kUserEdit = 1063,
    kPasswordEdit = 1064,
    kSignUpLink = 1065,
    kForgotLink = 1066,
    kHelpLink = 1067,
};

} // namespace

CLoginDlg::CLoginDlg(IMessages& messages, IAccountCreation& accounts, QWidget* parent)
    : CTemplateDialog({IDD, QStringLiteral("Login"), {150, 163}, true, true}, parent),
      m_messages(messages), m_accounts(accounts)
{
    const CDialogUnits& du = Units();
    const auto addLink = [&](int id, const QString& text, const QRect& units) {
        auto* link = new CHyperLinkCommand(messages, text, this);
        Place(link, id, units, du);
        connect(link, &CHyperLinkCommand::linkClicked, this, &CLoginDlg::OnHyperLinkCommand);
        return link;
    };

    m_title = AddHead(this, du, QStringLiteral("Welcome to Quorvel"), {33, 13, 110, 12});
    m_editUser = AddField(this, du, QStringLiteral("&Username"), {7, 31, 33, 8}, kUserEdit,
                          {7, 41, 136, 14});
    m_signUpLink =
        addLink(kSignUpLink, QStringLiteral("Don't have a Quorvel account?"), {7, 57, 136, 8});
    m_editPassword = AddField(this, du, QStringLiteral("&Password"), {7, 73, 32, 8}, kPasswordEdit,
                              {7, 85, 136, 14}, true);
    m_forgotLink = addLink(kForgotLink, QStringLiteral("Forgot your password?"), {7, 102, 75, 8});
    m_refused = AddNotice(
        this, du,
        QStringLiteral("It was not possible to login with the username and password provided."),
        {7, 115, 136, 21});
    m_helpLink = addLink(kHelpLink, QStringLiteral("Help"), {7, 148, 15, 8});
    QPushButton* signIn =
        AddButton(this, du, kIdOk, QStringLiteral("Sign In"), {93, 142, 50, 14}, true);
    connect(signIn, &QPushButton::clicked, this, &CLoginDlg::OnOK);
}

int CLoginDlg::exec()
{
    // QDialog's own modal run ends as soon as the window is hidden, but this dialog steps
    // aside while the sign-up dialog runs and must still be running afterwards. This run
    // ends only when the dialog is done, hidden or not.
    setResult(Rejected);
    // The modality has to be set before show(), since a change to a window already visible takes
    // effect only after it is hidden and shown again.
    setWindowModality(Qt::ApplicationModal);
    QEventLoop run;
    // accept() and reject() both emit finished, even while the dialog is hidden, but a plain
    // hide() does not. That lets a successful sign-up end this loop without the login window
    // coming back.
    connect(this, &QDialog::finished, &run, &QEventLoop::quit);
    show();
    run.exec(QEventLoop::DialogExec);
    return result();
}

void CLoginDlg::OnInitDialog()
{
    for (CHyperLinkCommand* link : {m_signUpLink, m_forgotLink, m_helpLink}) {
        link->Bind();
        link->SetUnderlineMode(CHyperLinkCommand::kUnderlineAlways);
    }
    m_forgotLink->SetLinkUrl(m_strForgotPasswordUrl.isEmpty()
                                 ? QString::fromUtf8(build_config::kForgotPasswordUrl)
                                 : m_strForgotPasswordUrl);
    m_helpLink->SetLinkUrl(m_strHelpUrl.isEmpty() ? QString::fromUtf8(build_config::kForumUrl)
                                                  : m_strHelpUrl);

    m_editUser->setText(m_strUser);
    m_editPassword->setText(m_strPassword);

    m_titleFont = BoldCopy(m_title->font());
    m_title->setFont(m_titleFont);

    if (!m_strUser.isEmpty() && !m_strPassword.isEmpty()) {
        m_refused->show();
    }
}

void CLoginDlg::OnOK()
{
    if (m_editUser->text().isEmpty()) {
        m_messages.Show(QStringLiteral("You must enter a username"),
                        QStringLiteral("Missing username"), IMessages::Icon::Exclamation,
                        IMessages::Buttons::Ok);
        return;
    }
    if (m_editPassword->text().isEmpty()) {
        m_messages.Show(QStringLiteral("You must enter a password"),
                        QStringLiteral("Missing password"), IMessages::Icon::Exclamation,
                        IMessages::Buttons::Ok);
        return;
    }
    // The members change only after both checks have passed, so an incomplete form leaves the
    // caller's values in place.
    m_strUser = m_editUser->text();
    m_strPassword = m_editPassword->text();
    accept();
}

void CLoginDlg::OnHyperLinkCommand(CHyperLinkCommand* link)
{
    if (link == m_signUpLink) {
        hide();
        CCreateAccountDlg signUp(m_messages, m_accounts, this);
        // The results are copied only after Accepted, because the sign-up dialog's members may
        // also hold input from a failed attempt. If it was cancelled, the login window is shown
        // again and its loop goes on.
        if (signUp.exec() == QDialog::Accepted) {
            m_strPassword = signUp.m_strPassword;
            m_strUser = signUp.m_strUser;
            m_bSetUpSocialLinks = signUp.m_bSetUpSocialLinks;
            accept();
        } else {
            show();
        }
        return;
    }
    if (link == m_forgotLink || link == m_helpLink) {
        link->FollowLink();
    }
    // Following the password or help link also closes the dialog, so exec() returns Rejected and
    // the caller sees the same result as a cancel.
    reject();
}
