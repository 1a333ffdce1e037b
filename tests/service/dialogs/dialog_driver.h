#pragma once

#include "service/dialogs/account_creation.h"

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QTimer>
#include <functional>

// Runs a dialog modally while `steps` act on it from inside its run, as a user would. A
// guard ends every dialog still open after ten seconds, so that a failed step ends the test
// instead of hanging it.
inline int RunModal(QDialog& dialog, const std::function<void()>& steps)
{
    QTimer::singleShot(0, &dialog, steps);
    QTimer::singleShot(10000, &dialog, [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* open = qobject_cast<QDialog*>(window); open && open->isVisible()) {
                open->reject();
            }
        }
    });
    return dialog.exec();
}

// Steps to run inside the modal run of a dialog that the next action opens.
inline void InNextDialog(const std::function<void()>& steps)
{
    QTimer::singleShot(0, steps);
}

// Answers every sign-up with a scripted text and records what it was asked.
class ScriptedAccountCreation : public IAccountCreation
{
public:
    struct Call
    {
        QString login;
        QString email;
        QString password;
    };

    QString CreateAccount(const QString& login, const QString& email,
                          const QString& password) override
    {
        calls.append({login, email, password});
        return answer;
    }

    QString answer;
    QList<Call> calls;
};
