#pragma once

#include <QFont>

class CDialogUnits;
class QLabel;
class QLineEdit;
class QRect;
class QString;
class QWidget;

// Controls and looks shared by the sign-in and sign-up dialogs.
namespace account_dialog_style {

// Control id of the notice text area in both templates.
inline constexpr int kNoticeId = 1070;
// Control id of the title in both templates.
inline constexpr int kTitleId = 1071;

// The program's icon at the top left and the dialog's title beside it.
QLabel* AddHead(QWidget* dialog, const CDialogUnits& du, const QString& title,
                const QRect& titleUnits);
// An edit field with its label, whose mnemonic moves the focus to the field.
QLineEdit* AddField(QWidget* dialog, const CDialogUnits& du, const QString& label,
                    const QRect& labelUnits, int id, const QRect& units, bool password = false);
// The notice (kNoticeId), set up as below.
QLabel* AddNotice(QWidget* dialog, const CDialogUnits& du, const QString& text, const QRect& units);

// The notice: a sunken, wrapping text area in red, hidden until there is something to say.
void SetUpNotice(QLabel* notice);

// A bold copy of a font (weight 700), for the dialogs' titles.
QFont BoldCopy(const QFont& font);

} // namespace account_dialog_style
