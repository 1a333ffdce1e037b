#include "app/marrowby_app.h"

#include "app/accelerator_filter.h"
#include "app/command_line.h"
#include "app/editor_plugins.h"
#include "capture/screen_capture.h"
#include "delivery/outbox/outbox_store.h"
#include "delivery/send_dispatcher.h"
#include "editor/journal/session_journal.h"
#include "editor/journal/session_store.h"
#include "editor_window/caption_prompt.h"
#include "editor_window/full_screen_dlg.h"
#include "platform/display/session_kind.h"
#include "platform/display/wayland_display.h"
#include "platform/display/x11_display.h"
#include "platform/hotkey/hot_key.h"
#include "platform/instance/instance_checker.h"
#include "platform/keybinding/key_takeover.h"
#include "platform/keybinding/wayland_binding_hint.h"
#include "platform/profile/profile.h"
#include "platform/screen/screen_backend.h"
#include "ui/command_target.h"
#include "ui/messages.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {

// Starts this program resident, on its own, and waits until it has published itself (its
// first start may first show the sign-in; the capture waits for that too).
bool StartResidentInstance(CInstanceChecker& instance)
{
    instance.ReleaseStartLock(); // the new instance takes it at its start
    QProcess resident;
    resident.setProgram(QCoreApplication::applicationFilePath());
    resident.setArguments({QStringLiteral("-keepalive")});
    resident.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!resident.startDetached(&pid)) {
        return false;
    }
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (instance.IsRunning()) {
            return instance.TakeStartLock();
        }
        if (::kill(static_cast<pid_t>(pid), 0) != 0) {
            return false; // it ended without publishing itself
        }
        QThread::msleep(20);
    }
    return false;
}

} // namespace

int CMarrowbyApp::InitInstance(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }

    const command_line::Options options = command_line::ParseOptions(arguments);
    switch (options.action) {
    case command_line::Options::Action::Help:
        std::fputs(qPrintable(command_line::UsageText()), stdout);
        return 0;
    case command_line::Options::Action::Version:
        std::printf("quorvel %s\n", QUORVEL_VERSION_TEXT);
        return 0;
    case command_line::Options::Action::Mistake:
        std::fprintf(stderr, "quorvel: %s\n\n%s", qPrintable(options.error),
                     qPrintable(command_line::UsageText()));
        return 2;
    case command_line::Options::Action::Run:
    case command_line::Options::Action::Capture:
    case command_line::Options::Action::Reopen:
        break;
    }

    // The credentials reset needs no display and no other instance's consent.
    if (command_line::AsksForCredentialsReset(arguments)) {
        Profile profile;
        command_line::ResetStoredCredentials(profile);
        return 0;
    }

    // A Wayland session runs on Qt's Wayland platform, not on XWayland.
    session_kind::ChooseQtPlatform();
    // Without a display Qt would abort with advice about reinstalling; say what is missing.
    if (const QString problem = session_kind::IsWayland() ? wayland_display::StartupProblem()
                                                          : x11_display::StartupProblem();
        !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ornat Software"));
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    // The hidden main window is the program's life, not its last visible window.
    QApplication::setQuitOnLastWindowClosed(false);

    // The guard goes first, so that it is gone last.
    CInstanceChecker instance(QStringLiteral("OrnatQuorvel"));
    // A start that finds the program resident hands its request over before it builds
    // anything of its own: it has nothing to show, and ends as soon as it has been answered.
    instance.TakeStartLock();
    const bool reopen = options.action == command_line::Options::Action::Reopen;
    if (options.action == command_line::Options::Action::Capture || reopen) {
        // The capture command never stays resident itself: it starts the resident program
        // when none runs, asks it for the capture (or to reopen the last one) and ends once
        // the editor is open.
        if (!instance.IsRunning() && !StartResidentInstance(instance)) {
            std::fprintf(stderr, "quorvel: the resident program did not start\n");
            return 1;
        }
        return instance.WakeRunningInstance(
                   reopen ? command_line::ReopenRequest()
                          : command_line::CaptureRequest(options.captureType, options.delaySeconds))
                   ? 0
                   : 1;
    }
    if (instance.IsRunning()) {
        // The running instance opens a capture (or only comes forward while its editor is
        // open); this one ends once it has.
        instance.WakeRunningInstance();
        return 0;
    }

    // Everything the main window works with lives here, declared before it so that it is
    // gone before them.
    Profile profile;
    AcceleratorTarget accelerators;
    QtMessages messages;
    // A settings file that cannot be saved, or that was found damaged, is said in a box of
    // its own once the operation that wrote it has returned: no box opens inside a write.
    profile.SetReport([&app, &messages](const QString& text) {
        QTimer::singleShot(0, &app, [&messages, text] {
            messages.Show(text, QStringLiteral("Quorvel"), IMessages::Icon::Exclamation,
                          IMessages::Buttons::Ok);
        });
    });
    std::unique_ptr<IHotKey> hotKey = CreatePrintScreenHotKey();
    const std::vector<std::unique_ptr<IKeyTakeover>> keyTakeovers =
        CreateKeyTakeovers(CurrentKeyTakeoverContext(
            {QCoreApplication::applicationFilePath(), QStringLiteral("--capture")}));
    std::unique_ptr<screen::IScreenBackend> screen = screen::CreateScreenBackend();
    CScreenCapture capture(*screen);
    // Sends to the service wait here until they have gone, across restarts.
    COutboxStore outbox;
    EditorPlugins plugins = MakeEditorPlugins(profile, messages, &outbox);
    // The editor's sessions, kept on disk as they are edited (written by a thread of the
    // journal's own, which writes what is left when the program ends).
    CSessionStore sessions;
    CSessionJournal journal(sessions);

    CBaseDialog::Collaborators base;
    base.profile = &profile;
    base.accelerators = &accelerators;
    base.messages = &messages;
    base.hotKey = hotKey.get();
    base.keyBindingHint =
        keybinding::CurrentWaylandBindingHint(QStringLiteral("quorvel --capture"));
    for (const std::unique_ptr<IKeyTakeover>& takeover : keyTakeovers) {
        base.keyTakeovers.push_back(takeover.get());
    }
    base.instance = &instance;
    base.outbox = &outbox;
    EditorParts parts;
    parts.profile = &profile;
    parts.messages = &messages;
    parts.pictures = &capture;
    parts.sender = plugins.sender.get();
    parts.caption = plugins.caption.get();
    parts.failure = plugins.failure.get();
    parts.toolbars = plugins.toolbars;
    parts.sessions = &sessions;
    parts.journal = &journal;
    auto mainWindow = std::make_unique<CFullScreenDlg>(std::move(base), std::move(parts));

    CAcceleratorFilter accelerator(accelerators);
    app.installEventFilter(&accelerator);
    mainWindow->DoModal();
    app.removeEventFilter(&accelerator);
    mainWindow.reset();
    return 0;
}
