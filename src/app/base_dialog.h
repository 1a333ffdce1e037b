#pragma once

#include "service/project.h"

#include <QDialog>
#include <memory>

class AcceleratorTarget;
class CInetComm;

// The program's main window without the editor: it carries the PrintScreen key, the
// notification-area icon and its menu commands, the web-service client, the project list,
// the single-instance guard and the update countdown. Each of those duties lives in a unit
// of its own that this window composes; the editor window (CFullScreenDlg) derives from it.
//
// What the editor window relies on (the rest is this class's own business):
//   StartCapture()        the update countdown; the editor's override calls it first
//   m_bUpdating           set when the last countdown step started the update client
//   m_pComm, m_projects   the service client and the project list
//   OnOK(), OnCancel()    overridden by the editor (close the editor, hide to the tray)
//   OnLogIntoWebsite()    the menu command; the toolbar's settings button uses it too
//   HideToTray(), RestoreFromTray()
//   Accelerators()        the target that accelerator keys go to
class CBaseDialog : public QDialog
{
    Q_OBJECT

public:
    ~CBaseDialog() override;

    virtual void StartCapture();
    void OnLogIntoWebsite();

protected:
    explicit CBaseDialog(QWidget* parent = nullptr);

    void HideToTray();
    void RestoreFromTray();
    AcceleratorTarget& Accelerators();

    std::unique_ptr<CInetComm> m_pComm;
    ProjectList m_projects;
    int m_nUpdateCountdown = 0;
    bool m_bUpdating = false;
};
