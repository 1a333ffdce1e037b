#include "app/base_dialog.h"

#include "app/about_dlg.h"
#include "app/auto_updater.h"
#include "app/command_line.h"
#include "app/outbox_tray.h"
#include "app/own_windows.h"
#include "app/print_key_keeper.h"
#include "app/proxy_credentials_dlg.h"
#include "app/system_tray.h"
#include "app/tray_menu.h"
#include "platform/hotkey/hot_key.h"
#include "platform/http/http_connection.h"
#include "platform/instance/instance_checker.h"
#include "platform/notify/desktop_notifier.h"
#include "platform/profile/profile.h"
#include "platform/shell/open_url.h"
#include "service/account/dialog_sign_in_prompt.h"
#include "service/account/remote_login_url.h"
#include "service/account/reset_credentials.h"
#include "service/account/update_location.h"
#include "service/inet_comm.h"
#include "service/service_pages.h"
#include "settings/profile_keys.h"
#include "ui/messages.h"
#include "ui/program_icon.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace {

// The update check runs at the first capture request and then at every 101st.
constexpr int kUpdateInterval = 100;
// How long the start-up hint stays up (the balloon's timeout).
constexpr int kStartHintMs = 10000;

} // namespace

CBaseDialog::CBaseDialog(Collaborators parts, QWidget* parent)
    : QDialog(parent), m_parts(std::move(parts))
{
    Q_ASSERT(m_parts.profile && m_parts.accelerators && m_parts.messages);
    if (m_parts.programDirectory.isEmpty()) {
        m_parts.programDirectory = QCoreApplication::applicationDirPath();
    }
    if (m_parts.ownExecutable.isEmpty()) {
        m_parts.ownExecutable = QCoreApplication::applicationFilePath();
    }
    if (!m_parts.signIn) {
        m_pOwnSignIn = std::make_unique<CDialogSignInPrompt>(this);
        m_parts.signIn = m_pOwnSignIn.get();
    }
    if (!m_parts.proxyPrompt) {
        m_pOwnProxyPrompt = std::make_unique<CDialogProxyPrompt>(*m_parts.accelerators);
        m_parts.proxyPrompt = m_pOwnProxyPrompt.get();
    }
    if (!m_parts.notifier) {
        m_pOwnNotifier = std::make_unique<CDesktopNotifier>(
            [this]() -> QSystemTrayIcon* { return m_pTray ? m_pTray->TrayIcon() : nullptr; });
        m_parts.notifier = m_pOwnNotifier.get();
    }
    m_hIcon = program_icon::Load();
    CPrintKeyKeeper::Parts keeper;
    keeper.profile = m_parts.profile;
    keeper.messages = m_parts.messages;
    keeper.hotKey = m_parts.hotKey;
    keeper.notifier = m_parts.notifier;
    keeper.takeovers = m_parts.keyTakeovers;
    keeper.retryIntervalMs = m_parts.keyRetryMs;
    keeper.bindingHint = m_parts.keyBindingHint;
    m_pKeyKeeper = std::make_unique<CPrintKeyKeeper>(std::move(keeper));
    connect(m_pKeyKeeper.get(), &CPrintKeyKeeper::Changed, this, &CBaseDialog::UpdateTooltip);
    if (m_parts.hotKey) {
        QPointer<CBaseDialog> self(this);
        m_parts.hotKey->SetHandler([self] {
            if (self) {
                self->OnHotKey();
            }
        });
    }
}

CBaseDialog::~CBaseDialog()
{
    // Cleans up when the window was initialised but DoModal() did not get as far as its own
    // OnDestroy(). Inside a destructor the call reaches this class's version only, since a derived
    // part is already gone.
    if (m_bInitialised && !m_bDestroyed) {
        OnDestroy();
    }
    if (m_parts.hotKey) {
        m_parts.hotKey->SetHandler({});
    }
    // Another window may have recorded itself as the target since; its entry must stay.
    if (m_parts.accelerators && m_parts.accelerators->Window() == this) {
        m_parts.accelerators->Clear();
    }
}

int CBaseDialog::DoModal()
{
    OnCreate();
    OnInitDialog();
    // EndDialog() may already have been called during initialisation, for example while the
    // sign-in prompt is up. There is no loop to quit then, so entering one would leave the window
    // resident. The flag is never reset, so one object serves one DoModal() call.
    if (!m_bEnded) {
        QEventLoop loop;
        m_pLoop = &loop;
        loop.exec(QEventLoop::DialogExec);
        // The loop is a local object, so the pointer must not outlast it.
        m_pLoop = nullptr;
    }
    OnDestroy();
    return m_nResult;
}

void CBaseDialog::EndDialog(int result)
{
    m_nResult = result;
    m_bEnded = true;
    if (m_pLoop) {
        m_pLoop->quit();
    }
}

void CBaseDialog::OnCreate()
{
    // Another program may hold the key: the keeper says so once and keeps trying.
    m_pKeyKeeper->Start();
}

bool CBaseDialog::OnInitDialog()
{
    m_bInitialised = true;
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowIcon(m_hIcon);

    if (m_parts.instance) {
        QPointer<CBaseDialog> self(this);
        m_parts.instance->PublishMainWindow([self](const QByteArray& argument) {
            if (self) {
                self->OnWakeRequest(argument);
            }
        });
    }
    m_parts.accelerators->Set(this, this);

    ServiceContext context = m_parts.service;
    context.profile = m_parts.profile;
    context.messages = m_parts.messages;
    context.signIn = m_parts.signIn;
    context.proxyPrompt = m_parts.proxyPrompt;
    if (m_parts.outbox) {
        COutboxTray::Parts outbox;
        outbox.store = m_parts.outbox;
        outbox.messages = m_parts.messages;
        outbox.notifier = m_parts.notifier;
        outbox.service = context;
        outbox.timing = m_parts.outboxTiming;
        m_pOutbox = std::make_unique<COutboxTray>(std::move(outbox));
        connect(m_pOutbox.get(), &COutboxTray::Changed, this, &CBaseDialog::UpdateTooltip);
        // Not while a send or a sign-in of the window is on its way.
        m_pOutbox->Scheduler().SetBusy([this] { return m_nServiceLeases > 0; });
    }
    m_pComm = std::make_unique<CInetComm>(std::move(context));

    setWindowTitle(QStringLiteral("Quorvel"));

    m_pTrayMenu = tray_menu::Create();
    // Every action reaches the window as its command; the check marks are read afresh each
    // time the menu opens, so a profile changed by another program shows.
    for (QAction* action : m_pTrayMenu->actions()) {
        const QList<QAction*> children =
            action->menu() ? action->menu()->actions() : QList<QAction*>{action};
        for (QAction* item : children) {
            if (const int id = tray_menu::CommandOf(item)) {
                connect(item, &QAction::triggered, this, [this, id] { OnCommand(id); });
            }
        }
    }
    connect(m_pTrayMenu.get(), &QMenu::aboutToShow, this, &CBaseDialog::OnMenuOpening);
    if (QMenu* capture = tray_menu::ActionAt(m_pTrayMenu.get(), 1)->menu()) {
        connect(capture, &QMenu::aboutToShow, this, &CBaseDialog::UpdateMenuChecks);
    }
    m_pTray = std::make_unique<CSystemTray>();
    m_pTray->SetTargetWnd(this);
    m_pTray->Create(QStringLiteral("Quorvel"), m_hIcon, kTrayMenuId, m_pTrayMenu.get());
    m_pTray->HideIcon();
    m_pTray->ShowIcon();
    m_pTray->SetDefaultMenuItem(0, true);
    if (m_pOutbox) {
        m_pOutbox->Attach(m_pTrayMenu.get());
    }
    UpdateTooltip();

    if (settings::ReadInt(GetProfile(), settings::kHighlightColour,
                          settings::kFirstRunHighDefault) == 0) {
        settings::RegisterRunAtStartup(m_parts.startup);
        m_parts.signIn->PromptSignIn(m_pComm.get(), QString(), QString());
    }

    hide();
    HideToTray();
    // "Press PrintScreen key..." is not true while another program holds the key, nor on a
    // Wayland desktop before the capture command is bound: the keeper's notification says
    // what is instead.
    if (m_pKeyKeeper->TooltipNote().isEmpty() && !m_pKeyKeeper->HasTold()) {
        ShowStartHint();
    }
    QTimer::singleShot(m_parts.trayHostWaitMs, this, &CBaseDialog::CheckTrayHost);
    return true;
}

void CBaseDialog::ShowStartHint()
{
    INotifier::Message hint;
    hint.title = QStringLiteral("Quorvel");
    hint.body = QStringLiteral("Press PrintScreen key to begin screen capture.");
    hint.timeoutMs = kStartHintMs;
    Notifier().Notify(hint);
}

void CBaseDialog::CheckTrayHost()
{
    if (m_bDestroyed || CSystemTray::HostPresent()) {
        return;
    }
    // Without a tray the icon, its menu and its balloon stay unseen: say once how the
    // program is used all the same.
    INotifier::Message notice;
    notice.title = QStringLiteral("Quorvel is running");
    notice.body = QStringLiteral(
        "Press PrintScreen, or run \"quorvel --capture\", to capture the screen. Quorvel's "
        "menu needs a notification area (system tray) on the desktop's panel.");
    Notifier().Notify(notice);
}

void CBaseDialog::OnDestroy()
{
    if (m_bDestroyed) {
        return;
    }
    m_bDestroyed = true;
    if (m_pCountdown) {
        m_pCountdown->stop();
    }
    m_pKeyKeeper->Stop();
    m_projects.clear();
    m_pOutbox.reset();
    m_pTray.reset();
    m_pTrayMenu.reset();
    m_pComm.reset();
}

void CBaseDialog::OnWakeRequest(const QByteArray& argument)
{
    // A second start (or `quorvel --capture`): open a capture unless the editor is already
    // open, then come forward.
    const int type = std::max(0, command_line::CaptureTypeOfRequest(argument));
    if (const int delay = command_line::CaptureDelayOfRequest(argument); delay > 0) {
        StartDelayedCapture(delay, type);
        return;
    }
    if (argument == command_line::ReopenRequest()) {
        ReopenCapture(QString());
    } else if (!isVisible() || isMinimized()) {
        StartRequestedCapture(type);
    }
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void CBaseDialog::StartRequestedCapture(int type)
{
    m_nRequestedCaptureType = type;
    StartCapture();
    m_nRequestedCaptureType = 0;
}

void CBaseDialog::StartDelayedCapture(int seconds, int type)
{
    if (!m_pCountdown) {
        m_pCountdown = new QTimer(this);
        // A coarse timer may fire 5% early each second: the capture would come before the
        // time the user was promised to get a menu open.
        m_pCountdown->setTimerType(Qt::PreciseTimer);
        connect(m_pCountdown, &QTimer::timeout, this, &CBaseDialog::OnCountdownTick);
    }
    m_nCountdownLeft = seconds;
    m_nCountdownType = type;
    m_pCountdown->start(m_parts.countdownTickMs);
    UpdateTooltip();
}

void CBaseDialog::OnCountdownTick()
{
    if (--m_nCountdownLeft > 0) {
        UpdateTooltip();
        return;
    }
    m_pCountdown->stop();
    m_nCountdownLeft = 0;
    UpdateTooltip();
    // As PrintScreen would: the editor already open keeps its capture.
    if (!isVisible() && !m_bDestroyed) {
        StartRequestedCapture(m_nCountdownType);
    }
}

void CBaseDialog::OnHotKey()
{
    if (!isVisible()) {
        StartCapture();
    }
}

void CBaseDialog::OnMenuOpening()
{
    // The key may have been freed since: the check mark then tells the truth at once.
    m_pKeyKeeper->Retry();
    UpdateMenuChecks();
    if (QAction* recent = tray_menu::FindRecentCaptures(m_pTrayMenu.get())) {
        PrepareRecentCaptures(recent->menu());
    }
}

void CBaseDialog::UpdateTooltip()
{
    if (!m_pTray) {
        return;
    }
    QString note = m_nCountdownLeft > 0 ? QStringLiteral("capture in %1 s").arg(m_nCountdownLeft)
                                        : m_pKeyKeeper->TooltipNote();
    if (const QString waiting = m_pOutbox ? m_pOutbox->TooltipNote() : QString();
        !waiting.isEmpty()) {
        note = note.isEmpty() ? waiting : note + QStringLiteral("; ") + waiting;
    }
    m_pTray->SetTooltipText(note.isEmpty() ? QStringLiteral("Quorvel")
                                           : QStringLiteral("Quorvel: ") + note);
}

void CBaseDialog::StartCapture()
{
    ClearScreenForCapture();
    const int left = m_nUpdateCountdown;
    m_bUpdating = false;
    m_nUpdateCountdown = left - 1;
    if (left >= 1) {
        return;
    }
    QString announced;
    {
        const ServiceLease lease(*this);
        announced = GetUpdateLocation(m_pComm.get());
    }
    QPointer<CBaseDialog> self(this);
    CAutoUpdater updater(m_parts.programDirectory, m_parts.ownExecutable, [self] {
        if (self) {
            self->close();
        }
    });
    m_bUpdating = updater.CheckForUpdate(announced);
    m_nUpdateCountdown = kUpdateInterval;
}

bool CBaseDialog::OnCommand(int id)
{
    switch (id) {
    case kCmdOpen:
        StartCapture();
        return true;
    case kCmdCaptureIn3:
        StartDelayedCapture(3, 0);
        return true;
    case kCmdCaptureIn10:
        StartDelayedCapture(10, 0);
        return true;
    case kCmdFullScreen:
        SetCaptureType(1);
        return true;
    case kCmdApplication:
        SetCaptureType(2);
        return true;
    case kCmdContent:
        SetCaptureType(3);
        return true;
    case kCmdPrintScreenKey:
        SwitchHotKey();
        return true;
    case kCmdRunOnStartup:
        SwitchRunOnStartup();
        return true;
    case kCmdLogIntoWebsite:
        OnLogIntoWebsite();
        return true;
    case kCmdResetCredentials:
        if (m_nServiceLeases > 0) {
            m_bResetAfterLease = true; // the one in progress (a send, a sign-in) ends first
        } else {
            ResetCredentials();
        }
        return true;
    case kCmdReopenLast:
        ReopenCapture(QString());
        return true;
    case kCmdClearRecent:
        ClearRecentCaptures();
        return true;
    case kCmdAbout:
        OnAbout();
        return true;
    case kCmdExit:
        OnExit();
        return true;
    default:
        return false;
    }
}

void CBaseDialog::SetCaptureType(int type)
{
    settings::WriteInt(GetProfile(), settings::kCaptureType, type);
}

void CBaseDialog::SwitchHotKey()
{
    m_pKeyKeeper->SwitchFromMenu();
}

void CBaseDialog::SwitchRunOnStartup()
{
    // The registration itself is the state, so a change made elsewhere is respected and no profile
    // value can disagree with it.
    if (settings::IsRunAtStartup(m_parts.startup)) {
        settings::UnregisterRunAtStartup(m_parts.startup);
    } else {
        settings::RegisterRunAtStartup(m_parts.startup);
    }
}

// A command served while a request of the client waits for the network would pull the
// client (or its one connection) from under that request: it is refused with a word.
bool CBaseDialog::RefusedWhileWaiting()
{
    if (!m_pComm || !m_pComm->Connection() || !m_pComm->Connection()->Busy()) {
        return false;
    }
    Messages().Show(QStringLiteral("Quorvel is waiting for an answer from the server.  Please "
                                   "try again in a moment."),
                    QStringLiteral("Quorvel"), IMessages::Icon::Information,
                    IMessages::Buttons::Ok);
    return true;
}

void CBaseDialog::OnLogIntoWebsite()
{
    if (RefusedWhileWaiting()) {
        return;
    }
    OpenWebsiteSignedIn(QString());
}

void CBaseDialog::OpenWebsiteSignedIn(const QString& page)
{
    QString url;
    {
        const ServiceLease lease(*this);
        url = GetRemoteLoginUrl(m_pComm.get(), page);
    }
    if (url.isEmpty()) {
        Messages().Show(QStringLiteral("It was not possible to contact the server to gain access"),
                        QStringLiteral("Internet Problem"), IMessages::Icon::Exclamation,
                        IMessages::Buttons::Ok);
        return;
    }
    shell::OpenUrl(url);
}

void CBaseDialog::ResetCredentials()
{
    // A request of the service client still waiting (one that holds no lease, such as a
    // sign-in dialog's) must not lose its client: the reset is refused with a word.
    if (RefusedWhileWaiting()) {
        return;
    }
    // The reset's own sign-out may ask for a sign-in, whose tray menu can ask for the
    // reset again: that request is this reset, already running.
    ++m_nServiceLeases;
    ::ResetCredentials(m_pComm, m_projects);
    --m_nServiceLeases;
    m_bResetAfterLease = false;
    OnCancel();
}

void CBaseDialog::OnAbout()
{
    if (m_pAbout) {
        m_pAbout->raise();
        m_pAbout->activateWindow();
        return;
    }
    CAboutDlg about(Messages(), this, static_cast<int>(m_nAboutTemplate));
    about.m_strWebSite = ServicePageUrl(GetProfile(), ServicePage::WebSite);
    m_pAbout = &about;
    about.exec();
    m_pAbout = nullptr;
}

void CBaseDialog::ClearScreenForCapture()
{
    // Nothing of ours stays over the editor (the start-up hint, the last send's notice):
    // Qt's own balloon window is waited for below; a desktop notification is only asked to
    // close, never waited for.
    const bool balloon = CBalloonNotifier::OwnBalloonShown();
    Notifier().CloseLast();
    bool cleared = balloon;
    if (m_pAbout && m_pAbout->isVisible()) {
        // Closed, not only hidden: a modal box left open would keep every key from the
        // editor, and the first Escape would go to a box nobody sees.
        m_pAbout->reject();
        cleared = true;
    }
    if (cleared) {
        own_windows::WaitUntilOffScreen();
    }
}

CBaseDialog::ServiceLease::ServiceLease(CBaseDialog& window) : m_window(window)
{
    ++m_window.m_nServiceLeases;
}

CBaseDialog::ServiceLease::~ServiceLease()
{
    if (--m_window.m_nServiceLeases == 0 && m_window.m_bResetAfterLease) {
        m_window.m_bResetAfterLease = false;
        m_window.ResetCredentials();
    }
}

void CBaseDialog::UpdateMenuChecks()
{
    if (!m_pTrayMenu) {
        return;
    }
    const Profile& profile = GetProfile();
    const int type = settings::ReadInt(profile, settings::kCaptureType);
    const auto check = [this](int id, bool on) {
        if (QAction* action = tray_menu::FindCommand(m_pTrayMenu.get(), id)) {
            action->setChecked(on);
        }
    };
    check(kCmdFullScreen, type == 1);
    check(kCmdApplication, type == 2);
    check(kCmdContent, type == 3);
    check(kCmdRunOnStartup, settings::IsRunAtStartup(m_parts.startup));
    check(kCmdPrintScreenKey, m_pKeyKeeper->IsChecked());
}

void CBaseDialog::OnOK()
{
    HideToTray();
}

void CBaseDialog::OnCancel()
{
    HideToTray();
}

void CBaseDialog::OnExit()
{
    EndDialog(0);
}

void CBaseDialog::closeEvent(QCloseEvent* event)
{
    // The window's close request is its cancel command: the program stays resident.
    event->ignore();
    OnCancel();
}

void CBaseDialog::HideToTray()
{
    CSystemTray::HideToTray(this);
}

void CBaseDialog::RestoreFromTray()
{
    CSystemTray::RestoreFromTray(this);
}

AcceleratorTarget& CBaseDialog::Accelerators()
{
    return *m_parts.accelerators;
}
