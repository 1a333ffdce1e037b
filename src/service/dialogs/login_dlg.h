#pragma once

#include "ui/template_dialog.h"

#include <QFont>
#include <QString>

class CHyperLinkCommand;
class IAccountCreation;
class IMessages;
class QLabel;
class QLineEdit;

// "Login": asks for the user name and password of the web service. Its links lead to the
// sign-up dialog, the forgot-password page and the forum. It has no Cancel button: Escape
// and the title bar's close button cancel it.
class CLoginDlg : public CTemplateDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 429
    };

    // `accounts` creates accounts for the sign-up dialog. Both must outlive the dialog.
    CLoginDlg(IMessages& messages, IAccountCreation& accounts, QWidget* parent = nullptr);

    // In: the credentials to show (both set when the service refused them, which shows the
    // notice saying so). Out, after OK: what the user entered, or the new account's.
    QString m_strPassword;
    QString m_strUser;
    // Out, after OK: a new account was created and the user wants to set up social links.
    bool m_bSetUpSocialLinks = false;
    // In: the pages that "Forgot your password?" and "Help" open; the built-in service's
    // unless set (the service's own, see ServicePageUrl).
    QString m_strForgotPasswordUrl;
    QString m_strHelpUrl;

    // Runs the dialog modally; Accepted after "Sign In" or a successful sign-up.
    int exec() override;

protected:
    void OnInitDialog() override;
    // The "Sign In" button.
    void OnOK();
    // A click on one of the dialog's links.
    void OnHyperLinkCommand(CHyperLinkCommand* link);

private:
    IMessages& m_messages;
    IAccountCreation& m_accounts;

    QLineEdit* m_editUser;
    QLineEdit* m_editPassword;
    CHyperLinkCommand* m_signUpLink;
    CHyperLinkCommand* m_forgotLink;
    CHyperLinkCommand* m_helpLink;
    QLabel* m_title;
    QLabel* m_refused;
    QFont m_titleFont;
};
