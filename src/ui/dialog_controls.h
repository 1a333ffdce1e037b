#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

class CDialogUnits;
class QLabel;
class QLineEdit;
class QPushButton;

// Controls of a dialog built from a template. Each carries the template's control id as its
// object name, so that code and tests find it by the id the template gives it, and sits at
// the template's rectangle (in dialog units) converted for the dialog's font.
namespace dialog_controls {

inline constexpr int kNoId = -1;
// The ids of the OK and Cancel buttons.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// Sets the control's id (none for kNoId) and its rectangle.
void Place(QWidget* control, int id, const QRect& units, const CDialogUnits& du);

// A static text, aligned top left and on one line like a plain static control.
QLabel* AddStatic(QWidget* dialog, const CDialogUnits& du, int id, const QString& text,
                  const QRect& units);
// A single-line edit with a border; `password` hides what is typed.
QLineEdit* AddEdit(QWidget* dialog, const CDialogUnits& du, int id, const QRect& units,
                   bool password = false);
QPushButton* AddButton(QWidget* dialog, const CDialogUnits& du, int id, const QString& text,
                       const QRect& units, bool isDefault = false);
// The application's icon (resource 128) at the system's large icon size, at the
// rectangle's position.
QLabel* AddIcon(QWidget* dialog, const CDialogUnits& du, const QRect& units);

// The dialog's control with that id, or null; T narrows it to the control's class.
template <class T = QWidget> T* GetDlgItem(const QWidget* dialog, int id)
{
    return dialog->findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

} // namespace dialog_controls
