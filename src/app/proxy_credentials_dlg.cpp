/*
 * Asks for proxy credentials in a modal dialog and returns them through the caller's strings. Each
 * request builds a new dialog, fills in the known user name, runs it and copies both fields out
 * only after OK. The constructor places the controls in dialog units and ties the two buttons to
 * accept and reject, which decide what exec returns.
 */
#include "app/proxy_credentials_dlg.h"

#include "ui/command_target.h"
#include "ui/dialog_controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace dialog_controls;

CProxyCredentialsDlg::CProxyCredentialsDlg(QWidget* parent)
    : CTemplateDialog({IDD, QStringLiteral("Proxy Sign In"), {186, 86}, true, true}, parent)
{
    const CDialogUnits& du = Units();
    AddStatic(this, du, kNoId,
              QStringLiteral("The proxy server asks for a user name and password."),
              {7, 7, 172, 8});
    QLabel* userLabel = AddStatic(this, du, kNoId, QStringLiteral("&User name"), {7, 22, 50, 8});
    m_editUser = AddEdit(this, du, kUserEdit, {60, 20, 119, 14});
    // The buddy makes the label's mnemonic work: Alt+U moves the focus to this edit, as Alt+P does
    // for the password.
    userLabel->setBuddy(m_editUser);
    QLabel* passwordLabel = AddStatic(this, du, kNoId, QStringLiteral("&Password"), {7, 42, 50, 8});
    m_editPassword = AddEdit(this, du, kPasswordEdit, {60, 40, 119, 14}, true);
    passwordLabel->setBuddy(m_editPassword);
    QPushButton* ok = AddButton(this, du, kIdOk, QStringLiteral("OK"), {75, 65, 50, 14}, true);
    QPushButton* cancel =
        AddButton(this, du, kIdCancel, QStringLiteral("Cancel"), {129, 65, 50, 14});
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString CProxyCredentialsDlg::User() const
{
    return m_editUser->text();
}

QString CProxyCredentialsDlg::Password() const
{
    return m_editPassword->text();
}

void CProxyCredentialsDlg::SetUser(const QString& user)
{
    m_editUser->setText(user);
}

bool CDialogProxyPrompt::AskProxyCredentials(QString& user, QString& password)
{
    // The owner window is looked up on each call, so the parent is whichever window is the target
    // at that moment.
    CProxyCredentialsDlg dialog(m_owner.Window());
    dialog.SetUser(user);
    if (dialog.exec() != QDialog::Accepted) {
        // After Cancel both strings still hold what the caller passed in.
        return false;
    }
    user = dialog.User();
    password = dialog.Password();
    return true;
}
