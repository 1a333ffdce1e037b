#pragma once

#include "service/proxy_credentials_prompt.h"
#include "ui/template_dialog.h"

class AcceleratorTarget;
class QLineEdit;

// The dialog that asks for a proxy's user name and password after a 407.
class CProxyCredentialsDlg : public CTemplateDialog
{
    Q_OBJECT

public:
    static constexpr int IDD = 160;
    static constexpr int kUserEdit = 1001;
    static constexpr int kPasswordEdit = 1002;

    explicit CProxyCredentialsDlg(QWidget* parent = nullptr);

    QString User() const;
    QString Password() const;
    void SetUser(const QString& user);

private:
    QLineEdit* m_editUser;
    QLineEdit* m_editPassword;
};

// The service client's proxy prompt: the dialog above, owned by the window that is the
// accelerator target when the proxy asks (the desktop when there is none).
class CDialogProxyPrompt : public IProxyCredentialsPrompt
{
public:
    explicit CDialogProxyPrompt(AcceleratorTarget& owner) : m_owner(owner) {}

    bool AskProxyCredentials(QString& user, QString& password) override;

private:
    AcceleratorTarget& m_owner;
};
