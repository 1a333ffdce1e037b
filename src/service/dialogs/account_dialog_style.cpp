/*
 * Applies the account dialogs' common looks to a label or font passed in; the red comes from the
 * label's own palette, and BoldCopy leaves its argument unchanged.
 */
#include "service/dialogs/account_dialog_style.h"

#include <QLabel>

namespace account_dialog_style {

void SetUpNotice(QLabel* notice)
{
    notice->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    notice->setLineWidth(1);
    notice->setWordWrap(true);
    QPalette colours = notice->palette();
    colours.setColor(QPalette::WindowText, QColor(255, 0, 0));
    notice->setPalette(colours);
    notice->hide();
}

QFont BoldCopy(const QFont& font)
{
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    return bold;
}

} // namespace account_dialog_style
