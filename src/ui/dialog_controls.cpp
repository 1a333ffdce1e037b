/*
 * Builds the child controls of a template-based dialog. Each Add function creates one widget with
 * the dialog as its parent, so Qt deletes it with the dialog, and returns it for further setup.
 * Texts, edits and buttons go through Place, which names and positions them; the icon sets its own
 * geometry because its size is in pixels, and it gets no object name, so GetDlgItem cannot find
 * it.
 */
#include "ui/dialog_controls.h"

#include "ui/dialog_units.h"
#include "ui/gresource.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace dialog_controls {

namespace {

// Icons of dialog templates are shown at the system's large icon size.
constexpr int kIconSize = 32;

} // namespace

void Place(QWidget* control, int id, const QRect& units, const CDialogUnits& du)
{
    // GetDlgItem searches for this decimal name, so id 1 is found as "1".
    if (id != kNoId) {
        control->setObjectName(QString::number(id));
    }
    // With a horizontal base of 6, ten units become 15 pixels (10 * 6 / 4).
    control->setGeometry(du.Rect(units));
}

QLabel* AddStatic(QWidget* dialog, const CDialogUnits& du, int id, const QString& text,
                  const QRect& units)
{
    auto* label = new QLabel(text, dialog);
    // A static control shows its text as it stands, also text from outside (the service's
    // error lines): never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(label, id, units, du);
    return label;
}

QLineEdit* AddEdit(QWidget* dialog, const CDialogUnits& du, int id, const QRect& units,
                   bool password)
{
    auto* edit = new QLineEdit(dialog);
    if (password) {
        edit->setEchoMode(QLineEdit::Password);
    }
    Place(edit, id, units, du);
    return edit;
}

QPushButton* AddButton(QWidget* dialog, const CDialogUnits& du, int id, const QString& text,
                       const QRect& units, bool isDefault)
{
    auto* button = new QPushButton(text, dialog);
    button->setDefault(isDefault);
    Place(button, id, units, du);
    return button;
}

QLabel* AddIcon(QWidget* dialog, const CDialogUnits& du, const QRect& units)
{
    QIcon image;
    // QIcon holds both images and picks the better match for the size requested below.
    for (const QString& name : {QStringLiteral("128"), QStringLiteral("128-32")}) {
        image.addFile(GResource::PathOf(name, QStringLiteral("ICON")));
    }
    auto* icon = new QLabel(dialog);
    icon->setPixmap(image.pixmap(kIconSize, kIconSize));
    icon->setGeometry(du.X(units.x()), du.Y(units.y()), kIconSize, kIconSize);
    return icon;
}

} // namespace dialog_controls
