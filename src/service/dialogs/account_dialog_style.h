#pragma once

#include <QFont>

class QLabel;

// Looks shared by the sign-in and sign-up dialogs.
namespace account_dialog_style {

// Control id of the notice text area in both templates.
inline constexpr int kNoticeId = 1070;
// Control id of the title in both templates.
inline constexpr int kTitleId = 1071;

// The notice: a sunken, wrapping text area in red, hidden until there is something to say.
void SetUpNotice(QLabel* notice);

// A bold copy of a font (weight 700), for the dialogs' titles.
QFont BoldCopy(const QFont& font);

} // namespace account_dialog_style
