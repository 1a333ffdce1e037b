/*
 * Builds a fixed-size dialog from a template, runs its initialisation on the first show and places
 * it once.
 */
#include "ui/template_dialog.h"

#include <QScreen>
#include <QShowEvent>

namespace {

constexpr int kTemplateFontPoints = 8;

} // namespace

CTemplateDialog::CTemplateDialog(const Template& form, QWidget* parent)
    : QDialog(parent), m_nTemplateId(form.id), m_bCentred(form.centred),
      m_units(CDialogUnits::TemplateFont(kTemplateFontPoints))
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (form.topmost) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    setWindowFlags(flags);
    setWindowTitle(form.title);
    setFont(CDialogUnits::TemplateFont(kTemplateFontPoints));
    setFixedSize(m_units.Size(form.units.width(), form.units.height()));
}

void CTemplateDialog::showEvent(QShowEvent* event)
{
    // Spontaneous events come from the window system, such as a restore after minimising, and
    // neither initialise nor place the dialog.
    if (!m_bInitialised && !event->spontaneous()) {
        m_bInitialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
    if (m_bCentred && !event->spontaneous() && screen() && !testAttribute(Qt::WA_Moved)) {
        // The frame, title bar included, is centred. A dialog moved before its first show already
        // has WA_Moved and stays put.
        QRect frame = frameGeometry();
        frame.moveCenter(screen()->availableGeometry().center());
        move(frame.topLeft());
        setAttribute(Qt::WA_Moved); // placed once; a second show keeps the user's position
    }
}
