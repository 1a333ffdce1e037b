#pragma once

#include "delivery/outbox/outbox_scheduler.h"
#include "service/project.h"
#include "service/service_context.h"
#include "settings/run_at_startup.h"
#include "ui/command_target.h"

#include <QDialog>
#include <QIcon>
#include <QString>
#include <memory>
#include <vector>

class AcceleratorTarget;
class CAboutDlg;
class CInetComm;
class CInstanceChecker;
class COutboxStore;
class COutboxTray;
class CPrintKeyKeeper;
class CSystemTray;
class IHotKey;
class IKeyTakeover;
class IMessages;
class INotifier;
class IProxyCredentialsPrompt;
class ISignInPrompt;
class Profile;
class QEventLoop;
class QMenu;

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
//   ServiceLease          held around every call that borrows m_pComm or m_projects and
//                         may run a dialog (a send, a sign-in): "&Reset Credentials" waits
//                         for the last lease to end
//
// Life: DoModal() runs OnCreate() (the hot key), OnInitDialog() (publishing, the service
// client, the icon, the first-run steps, hiding into the tray) and then the resident loop
// until EndDialog(); OnDestroy() cleans up before DoModal() returns.
class QTimer;

class CBaseDialog : public QDialog, public ICommandTarget
{
    Q_OBJECT

public:
    // What the window works with. The application object makes them and keeps them alive
    // for as long as the window lives; tests hand in stand-ins.
    struct Collaborators
    {
        Profile* profile = nullptr;                // required
        AcceleratorTarget* accelerators = nullptr; // required
        IMessages* messages = nullptr;             // required: message boxes
        IHotKey* hotKey = nullptr;                 // null: the key is never taken
        // How this session's desktop can hand PrintScreen over to us (not owned); empty: the
        // user is told the command to bind instead.
        std::vector<IKeyTakeover*> keyTakeovers;
        // How often the key is tried again while another program holds it.
        int keyRetryMs = 60000;
        // In a Wayland session, how to bind the capture command on this desktop; empty
        // elsewhere.
        QString keyBindingHint;
        CInstanceChecker* instance = nullptr; // null: nothing is published
        // Null: the sign-in dialog, owned by this window.
        ISignInPrompt* signIn = nullptr;
        // Null: the proxy-credentials dialog, owned by the accelerator target window.
        IProxyCredentialsPrompt* proxyPrompt = nullptr;
        // Null: the desktop's notification service, else the icon's balloon (owned by
        // this window).
        INotifier* notifier = nullptr;
        // How long after the start a tray host may take to appear before the user is told
        // that the menu needs one.
        int trayHostWaitMs = 10000;
        // The length of one second of a delayed capture's countdown (tests shorten it).
        int countdownTickMs = 1000;
        // The start-up registration that "R&un on Startup" switches.
        settings::StartupRegistration startup = settings::StartupRegistration::ForThisProgram();
        // Hosts, limits and address mappings of the service client; the profile, message
        // boxes and prompts above are filled in.
        ServiceContext service;
        // Where the update client lives and which executable's version is ours; empty for
        // this program's own directory and file.
        QString programDirectory;
        QString ownExecutable;
        // Where sends to the service wait until they have gone; null: no outbox.
        COutboxStore* outbox = nullptr;
        COutboxScheduler::Timing outboxTiming;
    };

    // Menu 130's command ids.
    enum Command
    {
        kCmdAbout = 32773,
        kCmdExit = 32774,
        kCmdOpen = 32775,
        kCmdFullScreen = 32776,
        kCmdApplication = 32777,
        kCmdContent = 32779,
        kCmdResetCredentials = 32795,
        kCmdLogIntoWebsite = 32799,
        kCmdRunOnStartup = 32813,
        kCmdPrintScreenKey = 32827,
        kCmdCaptureIn3 = 32850,
        kCmdCaptureIn10 = 32851,
        kCmdReopenLast = 32870,
        kCmdClearRecent = 32871,
    };
    static constexpr int kTrayMenuId = 130;
    static constexpr int kAboutTemplate = 100;

    ~CBaseDialog() override;

    // Runs the window's whole resident life and returns the code given to EndDialog().
    int DoModal();
    // Ends DoModal()'s loop with `result`.
    void EndDialog(int result);

    virtual void StartCapture();
    // Starts a capture of `type` (0: the profile's) after `seconds`, counting down in the
    // icon's tooltip; a countdown already running is replaced.
    void StartDelayedCapture(int seconds, int type);
    // Seconds left of the delayed capture's countdown, 0 when none runs.
    int CaptureCountdown() const { return m_nCountdownLeft; }
    void OnLogIntoWebsite();
    // Opens the service's web site signed in, at `page` (a path on the site; empty for the
    // page the service chooses).
    void OpenWebsiteSignedIn(const QString& page);

    // The menu commands (and whatever a derived window adds); false for an unknown id.
    bool OnCommand(int id) override;

    // The icon, null before OnInitDialog and after OnDestroy.
    CSystemTray* Tray() const { return m_pTray.get(); }
    // The popup menu 130 that the icon shows.
    QMenu* TrayMenu() const { return m_pTrayMenu.get(); }
    // Sets the check marks of menu 130 from the profile, as each opening of the menu does;
    // "Open on PrintScreen Key" shows whether the key really reaches the program.
    void UpdateMenuChecks();
    // The outbox's part of the tray; null without an outbox.
    COutboxTray* Outbox() const { return m_pOutbox.get(); }
    // The PrintScreen key's keeper: whether the key is held, what the user was told.
    CPrintKeyKeeper& KeyKeeper() const { return *m_pKeyKeeper; }

    int UpdateCountdown() const { return m_nUpdateCountdown; }
    bool IsUpdating() const { return m_bUpdating; }

protected:
    // While one is held, the service client and the project list are lent out: a credentials
    // reset asked for meanwhile (the tray menu stays usable in a dialog of a send or a
    // sign-in) runs when the last lease ends, as the window's close would.
    class ServiceLease
    {
    public:
        explicit ServiceLease(CBaseDialog& window);
        ~ServiceLease();
        ServiceLease(const ServiceLease&) = delete;
        ServiceLease& operator=(const ServiceLease&) = delete;

    private:
        CBaseDialog& m_window;
    };

    explicit CBaseDialog(Collaborators parts, QWidget* parent = nullptr);

    // The hot key when "Key" is 1.
    virtual void OnCreate();
    // Called by DoModal(); a derived window calls this one first.
    virtual bool OnInitDialog();
    // Called when DoModal()'s loop has ended; a derived window does its own clean-up first
    // and then calls this one.
    virtual void OnDestroy();

    // Enter (accept) and Escape (reject) come here; so does the window's close request.
    // Here both only hide the window into the tray; the editor closes itself first.
    virtual void OnOK();
    virtual void OnCancel();
    // "E&xit": ends the resident loop.
    virtual void OnExit();
    // The About box, modal.
    virtual void OnAbout();
    // "Reopen Last Capture" (an empty `session`) and the items of "Recent Captures"; the
    // editor window keeps the sessions. Here nothing is kept, so nothing reopens.
    virtual void ReopenCapture(const QString& session) { (void)session; }
    virtual void ClearRecentCaptures() {}
    // Fills "Recent Captures" (the tray menu's `recent` popup) as the menu opens.
    virtual void PrepareRecentCaptures(QMenu* recent) { (void)recent; }

    // True, after a message, when a request of the service client is waiting for the network
    // (the caller is an event served meanwhile): commands that would use or replace the
    // client are refused then.
    bool RefusedWhileWaiting();

    void HideToTray();
    void RestoreFromTray();
    // Takes the program's own passing windows (the balloon, the About box) off the screen,
    // so that the capture that follows shows none of them.
    void ClearScreenForCapture();
    AcceleratorTarget& Accelerators();
    Profile& GetProfile() const { return *m_parts.profile; }
    IMessages& Messages() const { return *m_parts.messages; }
    // What tells the user things outside a window: notifications, else balloons.
    INotifier& Notifier() const { return *m_parts.notifier; }

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    void closeEvent(QCloseEvent* event) override;

    std::unique_ptr<CInetComm> m_pComm;
    ProjectList m_projects;
    int m_nUpdateCountdown = 0;
    bool m_bUpdating = false;
    QIcon m_hIcon;
    int m_nAboutTemplate = kAboutTemplate;
    // The crop preset that `quorvel --capture --type ...` asked for the capture being
    // opened; 0 for the profile's. The editor takes it once.
    int m_nRequestedCaptureType = 0;

private:
    void OnWakeRequest(const QByteArray& argument);
    void OnHotKey();
    void OnMenuOpening();
    void UpdateTooltip();
    void OnCountdownTick();
    void StartRequestedCapture(int type);
    void SetCaptureType(int type);
    void SwitchHotKey();
    void SwitchRunOnStartup();
    void ResetCredentials();
    void ShowStartHint();
    void CheckTrayHost();

    Collaborators m_parts;
    CAboutDlg* m_pAbout = nullptr; // while the About box is open
    int m_nServiceLeases = 0;
    bool m_bResetAfterLease = false;
    std::unique_ptr<INotifier> m_pOwnNotifier;
    std::unique_ptr<ISignInPrompt> m_pOwnSignIn;
    std::unique_ptr<IProxyCredentialsPrompt> m_pOwnProxyPrompt;
    std::unique_ptr<CPrintKeyKeeper> m_pKeyKeeper;
    std::unique_ptr<QMenu> m_pTrayMenu;
    std::unique_ptr<CSystemTray> m_pTray;
    std::unique_ptr<COutboxTray> m_pOutbox;
    QEventLoop* m_pLoop = nullptr; // DoModal()'s loop while it runs
    int m_nResult = 0;
    QTimer* m_pCountdown = nullptr;
    int m_nCountdownLeft = 0;
    int m_nCountdownType = 0;
    bool m_bEnded = false;
    bool m_bInitialised = false;
    bool m_bDestroyed = false;
};
