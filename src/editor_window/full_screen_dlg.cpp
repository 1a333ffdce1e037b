#include "editor_window/full_screen_dlg.h"

#include "delivery/send_dispatcher.h"
#include "editor/journal/session_journal.h"
#include "editor/model/picture.h"
#include "editor/model/tool.h"
#include "editor_window/caption_prompt.h"
#include "editor_window/send_failure_prompt.h"
#include "platform/display/session_kind.h"
#include "platform/notify/notifier.h"
#include "platform/screen/idle_release.h"
#include "service/active_projects.h"
#include "service/service_pages.h"
#include "settings/profile_keys.h"
#include "ui/messages.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <optional>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <utility>
#include <vector>

namespace {

const QString kTitle = QStringLiteral("Quorvel");
constexpr int kWholeDesktop = 1;
// The service result code of the user's own cancel (of a sign-in, here).
constexpr int kCancelled = 3;
// How long the project list waits for the editor's first frame at most.
constexpr int kFirstFrameWaitMs = 250;
// How long typing into a note pauses before what it holds is journaled.
constexpr int kNoteJournalPauseMs = 1000;

} // namespace

CFullScreenDlg::CFullScreenDlg(Collaborators base, EditorParts parts, QWidget* parent)
    : CBaseDialog(std::move(base), parent), m_parts(std::move(parts)),
      m_canvas(m_parts.pictures, this),
      m_projectCache(ProjectListCache::PathBeside(*m_parts.profile))
{
    Q_ASSERT(m_parts.profile && m_parts.pictures && m_parts.messages && m_parts.sender);
    // Frameless and above every other window; shown full screen (see ShowEditor), so the
    // window manager puts it above panels too.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(kTitle);
    m_canvas.setGeometry(rect());
    connect(&m_canvas, &CDrawingWnd::ToolChanged, this, &CFullScreenDlg::OnToolChanged);
    connect(&m_canvas, &CDrawingWnd::Edited, this, &CFullScreenDlg::JournalEdit);
    if (m_parts.journal) {
        // Written on the journal's thread; said here.
        connect(m_parts.journal, &CSessionJournal::WriteFailed, this,
                &CFullScreenDlg::OnJournalFailed);
    }
    m_noteJournalTimer.setSingleShot(true);
    m_noteJournalTimer.setInterval(kNoteJournalPauseMs);
    connect(&m_noteJournalTimer, &QTimer::timeout, this, &CFullScreenDlg::JournalEdit);
    connect(&m_canvas, &CDrawingWnd::NoteTextChanged, &m_noteJournalTimer,
            qOverload<>(&QTimer::start));
    m_canvas.installEventFilter(this);
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &CFullScreenDlg::ReleaseWindow);
    m_projectListTimer.setSingleShot(true);
    connect(&m_projectListTimer, &QTimer::timeout, this, [this] {
        if (m_bProjectListPending) {
            BeginJournal();
            LoadProjectList();
        }
    });
}

CFullScreenDlg::~CFullScreenDlg()
{
    CloseEditor();
}

bool CFullScreenDlg::OnInitDialog()
{
    m_pPicture.reset();
    return CBaseDialog::OnInitDialog();
}

void CFullScreenDlg::OnDestroy()
{
    m_bCloseAfterSend = false;
    CloseEditor();
    CBaseDialog::OnDestroy();
}

void CFullScreenDlg::StartCapture()
{
    if (m_state == EditorState::Sending) {
        // The program keeps serving the PrintScreen key and the tray while a picture goes
        // out; a new capture waits until the send has ended, and the user is told why.
        Messages().Show(QStringLiteral("Quorvel is still sending your picture.  Please wait "
                                       "until it has been sent, then start the next capture."),
                        kTitle, IMessages::Icon::Information, IMessages::Buttons::Ok);
        return;
    }
    if (m_state != EditorState::Idle) {
        return; // an editor is open (or opening)
    }
    if (RefusedWhileWaiting()) {
        return;
    }
    m_state = EditorState::Opening;
    m_idleTimer.stop();
    m_nOpeningLoad.reset();
    // A credentials reset asked for while the opening talks to the service runs at its end.
    const ServiceLease lease(*this);
    CBaseDialog::StartCapture();
    if (m_bUpdating) {
        m_state = EditorState::Idle; // the update client has just been started
        return;
    }
    if (settings::ReadBinary(GetProfile(), settings::kUser).isEmpty()) {
        // Nobody has signed in: loading the list asks for the sign-in first. Only a cancelled
        // sign-in ends the opening; a service that cannot be reached still leaves the local
        // targets, which the project-list step offers.
        const int r = LoadActiveProjects(m_pComm.get(), &m_projects, true);
        if (r == kCancelled) {
            m_state = EditorState::Idle;
            OnCancel();
            return;
        }
        if (r != 0) {
            m_nOpeningLoad = r;
        }
    }
    m_capturedAt = QDateTime::currentDateTimeUtc();
    if (!Capture()) {
        m_state = EditorState::Idle;
        ShowCaptureFailure();
        return;
    }
    m_pPicture->m_nTool = tool::Highlighter;
    OpenEditor();
}

void CFullScreenDlg::OpenEditor()
{
    m_bJournalFailureTold = false;
    m_canvas.LoadToolCursor(m_pPicture->m_nTool);
    for (int t : {tool::Pen, tool::StampApproved, tool::StampTested, tool::StampRejected}) {
        m_canvas.RemoveFromToolCycle(t);
    }
    ShowEditor();
    m_state = EditorState::Editing;
    // The toolbar comes with the project list, once the first frame is on the screen:
    // building it takes as long as the frame's paint.
    m_bProjectListPending = true;
    m_projectListTimer.start(kFirstFrameWaitMs);
}

bool CFullScreenDlg::Capture()
{
    const int type = m_nRequestedCaptureType != 0
                         ? m_nRequestedCaptureType
                         : settings::ReadInt(GetProfile(), settings::kCaptureType);
    m_pPicture = m_canvas.CapturePicture(type, true);
    if (!m_pPicture->m_pBitmap) {
        // No window of that type: the whole desktop.
        m_canvas.ReleasePicture();
        m_pPicture = m_canvas.CapturePicture(kWholeDesktop, true);
    }
    if (!m_pPicture->m_pBitmap) {
        m_canvas.ReleasePicture();
        m_pPicture.reset();
        return false;
    }
    return true;
}

void CFullScreenDlg::ShowCaptureFailure()
{
    m_parts.messages->Show(QStringLiteral("Quorvel could not read the screen, so there is no "
                                          "picture to edit.  Please try again."),
                           kTitle, IMessages::Icon::Error, IMessages::Buttons::Ok);
}

bool CFullScreenDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_canvas && event->type() == QEvent::Paint && m_bProjectListPending) {
        // The frame being painted reaches the screen before the timer's next turn.
        m_projectListTimer.start(0);
    }
    return CBaseDialog::eventFilter(watched, event);
}

void CFullScreenDlg::LoadProjectList()
{
    m_bProjectListPending = false;
    m_projectListTimer.stop();
    if (m_state != EditorState::Editing) {
        return;
    }
    ShowToolbar();
    int r = 0;
    if (m_nOpeningLoad) {
        // The load before the capture failed: asking again would show the sign-in again.
        r = *std::exchange(m_nOpeningLoad, std::nullopt);
    } else {
        const ServiceLease lease(*this);
        r = LoadActiveProjects(m_pComm.get(), &m_projects, true);
    }
    // The load may run a sign-in dialog, during which the editor can be closed (a
    // credentials reset asked for meanwhile closes it as the lease ends).
    if (m_state != EditorState::Editing) {
        return;
    }
    if (r == kCancelled) {
        OnCancel();
        return;
    }
    if (r != 0) {
        OfferKeptProjectList(r);
    }
    if (m_pToolbar) {
        m_pToolbar->FillProjectMenu(&m_projects);
    }
    if (r == 0) {
        // After the menu is filled: a long list takes a while to write (see bench/README.md).
        KeepProjectList();
    }
}

void CFullScreenDlg::KeepProjectList()
{
    QString problem;
    if (!m_projectCache.Store(m_projects, problem)) {
        // Nothing the user can act on now: the next opening without the service offers the
        // local targets, and the last list that was kept, if any.
        qWarning("Quorvel: could not keep the project list in %s: %s",
                 qPrintable(m_projectCache.Path()), qPrintable(problem));
    }
}

void CFullScreenDlg::OfferKeptProjectList(int code)
{
    const bool kept = m_projectCache.Restore(m_projects) > 0;
    // Said beside the editor, which stays open for the local targets; a box only where
    // nothing else can show it, and then one that leaves the editor as it is.
    INotifier::Message unreachable;
    unreachable.title = kTitle;
    unreachable.body = UnreachableListText(code, kept);
    if (!Notifier().Notify(unreachable)) {
        m_parts.messages->Show(unreachable.body, kTitle, IMessages::Icon::Information,
                               IMessages::Buttons::Ok);
    }
}

QString CFullScreenDlg::UnreachableListText(int code, bool keptProjects)
{
    const QString cause =
        code == 1 || code == 2
            ? QStringLiteral("Quorvel cannot talk to the internet just now.")
            : QStringLiteral("Quorvel cannot talk to the Quorvel server just now.");
    const QString offered =
        keptProjects ? QStringLiteral("Your projects are those of the last list that loaded, "
                                      "marked \"offline\"; E-mail, Save, Print and Copy work "
                                      "as usual.")
                     : QStringLiteral("E-mail, Save, Print and Copy work as usual.");
    return cause + QStringLiteral("  ") + offered;
}

void CFullScreenDlg::ShowToolbar()
{
    if (m_pToolbar || !m_parts.toolbars) {
        return;
    }
    m_pToolbar = m_parts.toolbars(&m_canvas, this, *m_parts.profile);
    if (m_pToolbar) {
        m_pToolbar->Show();
    }
}

void CFullScreenDlg::OnToolChanged()
{
    if (m_pToolbar && m_pPicture) {
        m_pToolbar->SelectTool(m_pPicture->m_nTool);
    }
}

bool CFullScreenDlg::TakesCaption(const QString& projectName)
{
    return projectName.compare(QLatin1String("twitter"), Qt::CaseInsensitive) == 0 ||
           projectName.compare(QLatin1String("picasa"), Qt::CaseInsensitive) == 0;
}

void CFullScreenDlg::SendPicture(CProject* project)
{
    if (m_state != EditorState::Editing || !project || !m_pPicture) {
        return;
    }
    // What is typed into an open note belongs to the picture that goes out.
    m_canvas.CommitNoteEdit();
    QString subject = kTitle;
    if (TakesCaption(project->m_strName)) {
        const std::optional<QString> caption =
            m_parts.caption ? m_parts.caption->AskCaption(this) : std::nullopt;
        if (!caption) {
            return; // cancelled: nothing is sent, the editor stays as it was
        }
        if (!caption->isEmpty()) {
            subject = *caption;
        }
    }
    if (m_state != EditorState::Editing) {
        return; // the editor was closed while the caption was asked for
    }
    HideEditor();
    const std::vector<CPicture*> pictures{m_pPicture.get()};
    bool carryOn = true;
    int r = RunSend(
        [&] {
            return m_parts.sender->SendToProject(m_pComm.get(), subject, QString(), &pictures,
                                                 QString(), project);
        },
        carryOn);
    if (!carryOn) {
        return;
    }
    // A send that waits in the outbox is the user's to decide; nothing of it is lost.
    bool asked = false;
    while (r != 0 && m_parts.sender->Kept()) {
        asked = true;
        QString text =
            ServiceErrorText(r, settings::ReadString(GetProfile(), settings::kServerName));
        if (text.isEmpty()) {
            text = QStringLiteral("The screenshot was not sent.");
        }
        // While the question is open the send is still on: a close or "E&xit" asked for
        // meanwhile waits for the answer, and then leaves the send to the outbox.
        m_state = EditorState::Sending;
        const ISendFailurePrompt::Choice choice = m_parts.failure
                                                      ? m_parts.failure->AskAfterFailure(this, text)
                                                      : ISendFailurePrompt::Choice::BackToEditor;
        m_state = EditorState::Editing;
        if (m_bExitAfterSend || std::exchange(m_bCloseAfterSend, false)) {
            m_parts.sender->LeaveKept();
            m_bExitAfterSend ? OnExit() : OnCancel();
            return;
        }
        if (choice == ISendFailurePrompt::Choice::KeepInOutbox) {
            m_parts.sender->LeaveKept();
            CloseEditor();
            return;
        }
        if (choice == ISendFailurePrompt::Choice::BackToEditor) {
            m_parts.sender->DropKept();
            break;
        }
        r = RunSend([&] { return m_parts.sender->SendKeptAgain(m_pComm.get()); }, carryOn);
        if (!carryOn) {
            return;
        }
    }
    if (r != 0) {
        ShowEditor();
        if (m_pToolbar) {
            m_pToolbar->Show();
        }
        if (!asked) {
            ShowServiceError(r);
        }
        return;
    }
    const QString itemId = m_parts.sender->LastItemId();
    const QString projectName = project->m_strName;
    CloseEditor();
    if (!itemId.isEmpty()) {
        AnnounceSent(projectName, itemId);
    }
}

int CFullScreenDlg::RunSend(const std::function<int()>& send, bool& carryOn)
{
    m_state = EditorState::Sending;
    auto lease = std::make_optional<ServiceLease>(*this);
    const int r = send();
    m_state = EditorState::Editing;
    const bool closeAfterSend = std::exchange(m_bCloseAfterSend, false);
    // A credentials reset asked for during the send runs now, and closes the editor.
    lease.reset();
    carryOn = false;
    // Closed or ended meanwhile: a send that waits in the outbox stays there.
    if (m_bExitAfterSend) {
        m_parts.sender->LeaveKept();
        OnExit();
        return r;
    }
    if (closeAfterSend || m_state != EditorState::Editing) {
        m_parts.sender->LeaveKept();
        OnCancel();
        return r;
    }
    carryOn = true;
    return r;
}

void CFullScreenDlg::AnnounceSent(const QString& projectName, const QString& itemId)
{
    INotifier::Message sent;
    sent.title = kTitle;
    sent.body = QStringLiteral("The screenshot was sent to %1.").arg(projectName);
    sent.actions = {{QStringLiteral("open"), QStringLiteral("Open")}};
    const QString page = ServiceItemPath(GetProfile(), itemId);
    QPointer<CFullScreenDlg> self(this);
    sent.onAction = [self, page](const QString&) {
        if (self) {
            self->OpenWebsiteSignedIn(page);
        }
    };
    Notifier().Notify(sent);
}

QString CFullScreenDlg::ServiceErrorText(int code, const QString& host)
{
    switch (code) {
    case 1:
    case 2:
        return QStringLiteral(
            "Quorvel cannot talk to the internet.  This may be due to your internet connection "
            "being down or firewall restrictions on your computer.  Please check your internet "
            "connection and/or your firewall settings.");
    case 4:
        return QStringLiteral("Quorvel cannot talk to the Quorvel server.  Please check that your "
                              "computer can access the website by going to ") +
               host +
               QStringLiteral(" in your web browser also check your internet connection and/or "
                              "your firewall settings.");
    default:
        return QString(); // 0 and below, the user's own cancel (3), anything unknown
    }
}

void CFullScreenDlg::ShowServiceError(int code)
{
    // The host the program talks to: the one the user chose, else the built-in one.
    const QString text =
        ServiceErrorText(code, settings::ReadString(GetProfile(), settings::kServerName));
    if (!text.isEmpty()) {
        m_parts.messages->Show(text, kTitle, IMessages::Icon::Error, IMessages::Buttons::Ok);
    }
}

void CFullScreenDlg::CloseEditor()
{
    if (m_state == EditorState::Sending) {
        // Delivery still borrows the picture: close once it has returned.
        m_bCloseAfterSend = true;
        return;
    }
    m_bProjectListPending = false;
    m_projectListTimer.stop();
    m_noteJournalTimer.stop();
    if (m_pPicture) {
        // Whatever the way out (Escape, a send, the tray), the session stays as it was left.
        JournalEdit();
        if (m_parts.journal) {
            m_parts.journal->End();
        }
        m_canvas.ReleasePicture();
        m_pPicture.reset();
    }
    if (m_pToolbar) {
        IEditorToolbar* toolbar = m_pToolbar;
        m_pToolbar = nullptr;
        toolbar->Destroy();
    }
    m_state = EditorState::Idle;
}

void CFullScreenDlg::OnOK()
{
    OnCancel();
}

void CFullScreenDlg::OnCancel()
{
    CloseEditor();
    if (m_state == EditorState::Sending) {
        return; // the window is hidden already; the send's end closes the editor
    }
    HideEditor();
}

void CFullScreenDlg::OnExit()
{
    if (m_state == EditorState::Sending) {
        m_bExitAfterSend = true;
        return;
    }
    CloseEditor();
    CBaseDialog::OnExit();
}

void CFullScreenDlg::ShowEditor()
{
    // The picture is the whole desktop from its origin (the root window spans every
    // monitor), so the window covers exactly that area: each screen pixel then lies under its
    // own picture pixel, on every monitor, whatever their offsets. A window manager fits a
    // full-screen window to one monitor, so only a desktop of one monitor is shown full
    // screen (which also puts it above panels); on several the window is placed on the
    // desktop's area by itself, above the others. Sized before it is mapped, so it is mapped
    // once, in its final state, and the first frame already has its size.
    const QRect desktop = DesktopArea();
    if (session_kind::IsWayland()) {
        // A Wayland client cannot place its window; the compositor sizes a full-screen one.
        // Mapped at the screen's size already, the window would paint before the
        // compositor's full-screen configure, and Qt answers that configure (same size) only
        // a frame later, which sway waits for up to 200 ms before it shows anything. Mapped
        // at another size, the configure is a resize that Qt paints at once.
        if (!desktop.isEmpty()) {
            resize(desktop.size() / 2);
        }
    } else if (!desktop.isEmpty()) {
        setGeometry(desktop);
    }
    Qt::WindowStates state = windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen);
    // Placing the window over several monitors is not a Wayland client's to do.
    if (QGuiApplication::screens().size() <= 1 || desktop.isEmpty() || session_kind::IsWayland()) {
        state |= Qt::WindowFullScreen;
    }
    setWindowState(state);
    RestoreFromTray();
}

QRect CFullScreenDlg::DesktopArea() const
{
    // From the picture rather than from Qt's screens: Qt reports an empty screen when the X
    // server names no active output (an Xvfb whose frame buffer was resized, for one). The
    // picture is in device pixels, the window's geometry is not.
    if (!m_pPicture) {
        return QRect();
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal scale = screen ? screen->devicePixelRatio() : 1.0;
    return QRect(0, 0, qRound(m_pPicture->Width() / scale), qRound(m_pPicture->Height() / scale));
}

void CFullScreenDlg::HideEditor()
{
    if (m_pToolbar) {
        m_pToolbar->Hide();
    }
    hide();
    if (session_kind::IsWayland()) {
        // Qt's Wayland platform forgets a hidden window's full-screen state when it maps the
        // window again, yet keeps reporting it, so that ShowEditor would change nothing and
        // the next capture would open as an ordinary window: drop it here.
        setWindowState(windowState() & ~Qt::WindowFullScreen);
    }
    HideToTray();
    // The closed editor keeps its native window and back buffer (a screen-sized image shared
    // with the X server) for a while, for the next capture.
    m_idleTimer.start(IdleReleaseTime());
}

void CFullScreenDlg::ReleaseWindow()
{
    // A quick series of captures reuses the window; a program idle for a while gives its
    // memory back, and the next capture creates the window anew (see bench/README.md).
    if (m_state == EditorState::Idle && !isVisible() && testAttribute(Qt::WA_WState_Created)) {
        destroy();
        // The requests that free the window and its pixmap wait in the connection's buffer
        // until the next event; an idle program may get none for minutes.
        QGuiApplication::sync();
    }
#ifdef __GLIBC__
    // The frames freed since the last capture (the picture, the flattened copy, the encoded
    // file) would stay in the allocator's free lists, counted in the idle program's memory.
    malloc_trim(0);
#endif
}

void CFullScreenDlg::resizeEvent(QResizeEvent* event)
{
    CBaseDialog::resizeEvent(event);
    m_canvas.setGeometry(rect());
    m_canvas.raise();
    m_canvas.show();
}

void CFullScreenDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        OnCancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnOK();
        return;
    default:
        CBaseDialog::keyPressEvent(event);
    }
}
