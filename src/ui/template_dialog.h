#pragma once

#include "ui/dialog_units.h"

#include <QDialog>

// A dialog laid out from a template: its font (the template's "MS Shell Dlg" size), the
// client size in dialog units, a title bar with a close button and no other buttons, and an
// initialisation step that runs once, when the dialog is first shown (after the caller has
// set the members it reads).
class CTemplateDialog : public QDialog
{
    Q_OBJECT

public:
    struct Template
    {
        int id;
        QString title;
        QSize units;
        bool centred; // in the screen's work area, else where the window system puts it
        bool topmost;
    };

    CTemplateDialog(const Template& form, QWidget* parent);

    int TemplateId() const { return m_nTemplateId; }
    const CDialogUnits& Units() const { return m_units; }

protected:
    // Runs once, before the dialog first appears.
    virtual void OnInitDialog() {}

    void showEvent(QShowEvent* event) override;

private:
    int m_nTemplateId;
    bool m_bCentred;
    bool m_bInitialised = false;
    CDialogUnits m_units;
};
