#include "app/marrowby_app.h"

#include "app/accelerator_filter.h"
#include "app/command_line.h"
#include "app/editor_plugins.h"
#include "capture/screen_capture.h"
#include "delivery/send_dispatcher.h"
#include "editor_window/caption_prompt.h"
#include "editor_window/full_screen_dlg.h"
#include "platform/display/x11_display.h"
#include "platform/hotkey/hot_key.h"
#include "platform/instance/instance_checker.h"
#include "platform/profile/profile.h"
#include "platform/screen/screen_backend.h"
#include "ui/command_target.h"
#include "ui/messages.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>

int CMarrowbyApp::InitInstance(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }

    // The credentials reset needs no display and no other instance's consent.
    if (command_line::AsksForCredentialsReset(arguments)) {
        Profile profile;
        command_line::ResetStoredCredentials(profile);
        return 0;
    }

    // Without a display Qt would abort with advice about reinstalling; say what is missing.
    if (const QString problem = x11_display::StartupProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ornat Software"));
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    // The hidden main window is the program's life, not its last visible window.
    QApplication::setQuitOnLastWindowClosed(false);

    // Everything the main window works with lives here, declared before it so that it is
    // gone before them; the guard goes last.
    CInstanceChecker instance(QStringLiteral("OrnatQuorvel"));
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
    std::unique_ptr<screen::IScreenBackend> screen = screen::CreateScreenBackend();
    CScreenCapture capture(*screen);
    EditorPlugins plugins = MakeEditorPlugins(profile, messages);

    CBaseDialog::Collaborators base;
    base.profile = &profile;
    base.accelerators = &accelerators;
    base.messages = &messages;
    base.hotKey = hotKey.get();
    base.instance = &instance;
    EditorParts parts;
    parts.pictures = &capture;
    parts.sender = plugins.sender.get();
    parts.caption = plugins.caption.get();
    parts.toolbars = plugins.toolbars;
    auto mainWindow = std::make_unique<CFullScreenDlg>(std::move(base), std::move(parts));

    instance.TakeStartLock();
    if (instance.IsRunning()) {
        // The running instance opens a capture (or only comes forward while its editor is
        // open); this one ends once it has.
        instance.WakeRunningInstance();
        mainWindow.reset();
        return 0;
    }

    CAcceleratorFilter accelerator(accelerators);
    app.installEventFilter(&accelerator);
    mainWindow->DoModal();
    app.removeEventFilter(&accelerator);
    mainWindow.reset();
    return 0;
}
