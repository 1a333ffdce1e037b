#pragma once

#include <QString>

class QWidget;

// Asks the user what becomes of a send to the service that failed and waits in the outbox.
// The program's implementation is a message box; tests answer it themselves.
class ISendFailurePrompt
{
public:
    enum class Choice
    {
        TryAgain,     // "Try Again": send it once more, from where it stopped
        KeepInOutbox, // "Keep in Outbox": the editor closes, the outbox sends it later
        BackToEditor  // "Back to Editor": the editor comes back with the picture
    };

    virtual ~ISendFailurePrompt() = default;

    // `text` says what went wrong.
    virtual Choice AskAfterFailure(QWidget* parent, const QString& text) = 0;
};
