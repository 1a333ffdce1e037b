#pragma once

#include "service/sign_in_prompt.h"

#include <QString>

class CInetComm;
class QWidget;

// Shows the sign-in dialog pre-filled with `user` and `password` and stores what the user
// confirms, encrypted, before the service has seen it (the next probe judges it). Returns 0
// after a confirmed sign-in; 3 when the user cancelled, when the confirmed values could not
// be stored (after a message that says why), and also after a new account whose
// social links the user wants to set up now: the web site then opens signed in, and the
// operation that asked for the sign-in stops quietly. The dialog's sign-up uses a client of
// its own with `comm`'s collaborators; its message boxes are `comm`'s.
int PromptSignIn(CInetComm* comm, const QString& user = QString(),
                 const QString& password = QString(), QWidget* parent = nullptr);

// The program's sign-in prompt for the service client: the dialog above, owned by `parent`.
class CDialogSignInPrompt : public ISignInPrompt
{
public:
    explicit CDialogSignInPrompt(QWidget* parent = nullptr) : m_parent(parent) {}

    int PromptSignIn(CInetComm* comm, const QString& user, const QString& password) override;

private:
    QWidget* m_parent;
};
