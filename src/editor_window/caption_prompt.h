#pragma once

#include <QString>
#include <optional>

class QWidget;

// Asks the user for the caption that a social-network target posts with the picture. The
// program's implementation is the caption dialog; tests answer it themselves.
class ICaptionPrompt
{
public:
    virtual ~ICaptionPrompt() = default;

    // The text the user confirmed (possibly empty), or nothing when the user cancelled.
    // `parent` is the window the dialog belongs to.
    virtual std::optional<QString> AskCaption(QWidget* parent) = 0;
};
