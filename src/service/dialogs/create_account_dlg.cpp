#include "service/dialogs/create_account_dlg.h"

#include "service/dialogs/account_creation.h"
#include "service/dialogs/account_dialog_style.h"
#include "ui/dialog_controls.h"
#include "ui/messages.h"

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace dialog_controls;
using namespace account_dialog_style;

namespace {

enum ControlId
{
    kEmailEdit = 1047,
    kUserEdit = 1063,
    kPasswordEdit = 1064,
    kConfirmationEdit = 1069,
    kUserHint = 1072,
    kPasswordHint = 1073,
};

} // namespace

CCreateAccountDlg::CCreateAccountDlg(IMessages& messages, IAccountCreation& accounts,
                                     QWidget* parent)
    : CTemplateDialog({IDD, QStringLiteral("Account Creation"), {272, 193}, false, true}, parent),
      m_messages(messages), m_accounts(accounts)
{
    const CDialogUnits& du = Units();
    // Controls in the template's order, which is also the tab order.
    m_title = AddHead(this, du, QStringLiteral("Create an account for Quorvel"), {32, 12, 233, 13});
    // The ampersand stands last in the template: this label has no mnemonic.
    m_editUser = AddField(this, du, QStringLiteral("Username&"), {7, 31, 33, 8}, kUserEdit,
                          {102, 29, 163, 14});
    m_userHint = AddStatic(this, du, kUserHint, QStringLiteral("(Min 4 alphanumeric characters)"),
                           {102, 44, 103, 8});
    m_editEmail = AddField(this, du, QStringLiteral("&Email"), {7, 62, 17, 8}, kEmailEdit,
                           {102, 60, 163, 14});
    m_editPassword = AddField(this, du, QStringLiteral("&Password"), {7, 93, 32, 8}, kPasswordEdit,
                              {102, 91, 163, 14}, true);
    m_passwordHint =
        AddStatic(this, du, kPasswordHint, QStringLiteral("(Min 6 characters)"), {102, 108, 59, 8});
    m_editConfirmation = AddField(this, du, QStringLiteral("Password &Confirmation"),
                                  {7, 124, 74, 8}, kConfirmationEdit, {102, 122, 163, 14}, true);
    m_problems = AddNotice(this, du, QStringLiteral("All fields are required"), {7, 149, 143, 37});
    QPushButton* cancel =
        AddButton(this, du, kIdCancel, QStringLiteral("Cancel"), {159, 172, 50, 14});
    QPushButton* signUp =
        AddButton(this, du, kIdOk, QStringLiteral("Sign Up"), {215, 172, 50, 14}, true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(signUp, &QPushButton::clicked, this, &CCreateAccountDlg::OnOK);
}

void CCreateAccountDlg::OnInitDialog()
{
    m_titleFont = BoldCopy(m_title->font());
    m_title->setFont(m_titleFont);

    m_hintFont = m_passwordHint->font();
    m_hintFont.setItalic(true);
    // QFontInfo reports the size really in use, whereas QFont::pixelSize() is -1 for a font set in
    // points. Multiplying before the integer division keeps the fraction: 13 pixels give 117 / 10
    // = 11.
    m_hintFont.setPixelSize(QFontInfo(m_hintFont).pixelSize() * 9 / 10);
    m_userHint->setFont(m_hintFont);
    m_passwordHint->setFont(m_hintFont);
}

void CCreateAccountDlg::OnOK()
{
    // These two members are overwritten before the checks, so they also hold the input of a failed
    // attempt. They count as results only once the dialog is accepted.
    m_strUser = m_editUser->text();
    m_strPassword = m_editPassword->text();
    const QString email = m_editEmail->text();
    const QString confirmation = m_editConfirmation->text();
    m_problems->hide();

    // Only emptiness and equality are checked here; the lengths the hints state are the
    // service's to judge.
    QString problems;
    // The checks add up instead of stopping at the first failure. A wholly empty form gives three
    // lines, not four, because two empty passwords are equal.
    if (m_strUser.isEmpty()) {
        problems += QStringLiteral("Username required\n");
    }
    if (email.isEmpty()) {
        problems += QStringLiteral("You must enter a valid email address\n");
    }
    if (m_strPassword.isEmpty()) {
        problems += QStringLiteral("You must enter a password\n");
    }
    if (m_strPassword != confirmation) {
        problems += QStringLiteral("Your passwords must match\n");
    }
    // The service is called only when the local checks found nothing. Its error text lands in the
    // same string, so the one test below handles both kinds of failure.
    if (problems.isEmpty()) {
        problems = m_accounts.CreateAccount(m_strUser, email, m_strPassword);
    }
    if (!problems.isEmpty()) {
        m_problems->setText(problems);
        m_problems->show();
        return;
    }

    const int answer = m_messages.Show(
        QStringLiteral("Congratulations. You have created a new account and have been signed "
                       "in.  You can start using Quorvel now.\nWould you like to set up your "
                       "social links now?"),
        QStringLiteral("Account Created"), IMessages::Icon::Information, IMessages::Buttons::YesNo);
    // The account already exists here, so the dialog is accepted whatever the answer; anything but
    // Yes just leaves the social links for later.
    m_bSetUpSocialLinks = answer == IMessages::Yes;
    accept();
}
