#pragma once

#include "ui/template_dialog.h"

#include <QFont>
#include <QString>

class IAccountCreation;
class IMessages;
class QLabel;
class QLineEdit;

// "Account Creation": asks for a user name, e-mail address and password, creates the account
// at once and, on success, hands the new credentials back to the sign-in dialog.
class CCreateAccountDlg : public CTemplateDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 430
    };

    CCreateAccountDlg(IMessages& messages, IAccountCreation& accounts, QWidget* parent = nullptr);

    // Out, after OK: the new account's credentials, and whether the user wants to set up
    // the social links now.
    QString m_strPassword;
    QString m_strUser;
    bool m_bSetUpSocialLinks = false;

protected:
    void OnInitDialog() override;
    // The "Sign Up" button.
    void OnOK();

private:
    IMessages& m_messages;
    IAccountCreation& m_accounts;

    QLineEdit* m_editUser;
    QLineEdit* m_editEmail;
    QLineEdit* m_editPassword;
    QLineEdit* m_editConfirmation;
    QLabel* m_title;
    QLabel* m_problems;
    QLabel* m_passwordHint;
    QLabel* m_userHint;
    QFont m_titleFont;
    QFont m_hintFont;
};
