// The editor window and its toolbar in a Wayland session (sway on its headless back end): the
// editor opens full screen with the toolbar drawn inside it, every tool and Undo answer the
// pointer and the keys, and the toolbar drags by its background and stays inside. The test
// runs inside the session as a Wayland client; the pointer is a virtual pointer and the keys
// come from wtype, so every event passes the compositor.

#include "app/accelerator_filter.h"
#include "delivery/send_dispatcher.h"
#include "editor/fs_toolbar.h"
#include "editor/image_picture_source.h"
#include "editor/model/tool.h"
#include "editor_window/full_screen_dlg.h"
#include "platform/profile/profile.h"
#include "service/credentials.h"
#include "service/sign_in_prompt.h"
#include "settings/profile_keys.h"
#include "support/loopback_shell.h"
#include "support/recording_messages.h"
#include "support/recording_notifier.h"
#include "support/test_http_server.h"
#include "ui/command_target.h"
#include "ui/dialog_units.h"
#include "wayland/wayland_session.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <memory>

namespace {

const char kProjects[] = "<projects><project><id>7</id><name>Bugs</name></project></projects>";

// Runs a program of the session to its end; its output, or nothing when it failed.
std::optional<QByteArray> Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(15000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(' ')
                             << "failed:" << process.readAllStandardError();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

void Settle(int ms = 80)
{
    QTest::qWait(ms);
}

// The seat's pointer and keyboard (virtual_input.cpp), for the whole test: the pointer moves in
// the output's coordinates, which are the full-screen editor's own.
class VirtualInput
{
public:
    bool Start()
    {
        m_process.start(qEnvironmentVariable("QUORVEL_VIRTUAL_INPUT"), QStringList());
        return Answer() == "ready";
    }
    void Stop()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(5000);
    }
    void Send(const QByteArray& command)
    {
        m_process.write(command + '\n');
        if (Answer() != "ok") {
            qWarning("the virtual pointer did not take %s", command.constData());
        }
        Settle(40);
    }

private:
    QByteArray Answer()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000)) {
                return QByteArray();
            }
        }
        return m_process.readLine().trimmed();
    }
    QProcess m_process;
};

VirtualInput& Input()
{
    static VirtualInput input;
    return input;
}

void PointerTo(QPoint p)
{
    const QSize layout = QGuiApplication::primaryScreen()->size();
    Input().Send(QStringLiteral("move %1 %2 %3 %4")
                     .arg(p.x())
                     .arg(p.y())
                     .arg(layout.width())
                     .arg(layout.height())
                     .toLatin1());
}

void LeftButton(bool down)
{
    Input().Send(down ? "down" : "up");
    Settle(80);
}

void ClickAt(QPoint p)
{
    PointerTo(p);
    LeftButton(true);
    LeftButton(false);
}

void DragFromTo(QPoint from, QPoint to)
{
    PointerTo(from);
    LeftButton(true);
    constexpr int kSteps = 6;
    for (int step = 1; step <= kSteps; ++step) {
        PointerTo(from + (to - from) * step / kSteps);
    }
    LeftButton(false);
}

// A key with Ctrl held, and a plain key, by their keysym names, from wtype's virtual keyboard.
void CtrlKey(const QString& keysym)
{
    Run(QStringLiteral("wtype"), {"-M", "ctrl", "-k", keysym, "-m", "ctrl"});
    Settle(150);
}

void Key(const QString& keysym)
{
    Run(QStringLiteral("wtype"), {"-k", keysym});
    Settle(150);
}

// The windows that sway shows whose node `key` has `value`.
QList<QJsonObject> ViewsWith(const QString& key, const QJsonValue& value)
{
    QList<QJsonObject> views;
    const std::optional<QByteArray> tree = Run(QStringLiteral("swaymsg"), {"-t", "get_tree", "-r"});
    if (!tree) {
        return views;
    }
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        if (node.contains(QStringLiteral("app_id")) && node.value(key) == value) {
            views.append(node);
        }
        for (const char* children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) {
                walk(child.toObject());
            }
        }
    };
    walk(QJsonDocument::fromJson(*tree).object());
    return views;
}

// The windows of this process; of the program.
QList<QJsonObject> OurViews()
{
    return ViewsWith(QStringLiteral("pid"), QCoreApplication::applicationPid());
}
QList<QJsonObject> ProgramViews()
{
    return ViewsWith(QStringLiteral("app_id"), QStringLiteral("quorvel"));
}

// How many of the toolbar's inner pixels (a margin off its rounded edge) the screen shows
// as `drawn` has them, with the toolbar's top-left corner at `at`; and of how many.
std::pair<int, int> ToolbarPixelsOnScreen(const QImage& screen, const QImage& drawn, QPoint at)
{
    const QRect inner = drawn.rect().adjusted(8, 8, -8, -8);
    int same = 0;
    int total = 0;
    for (int y = inner.top(); y <= inner.bottom(); y += 3) {
        for (int x = inner.left(); x <= inner.right(); x += 3) {
            ++total;
            same += screen.pixel(at + QPoint(x, y)) == drawn.pixel(x, y);
        }
    }
    return {same, total};
}

QRect RectOf(const QJsonObject& node)
{
    const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
    return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                 r.value(QStringLiteral("width")).toInt(),
                 r.value(QStringLiteral("height")).toInt());
}

// What the compositor shows, from its own screenshot tool.
QImage Screenshot()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.png"));
    if (!Run(QStringLiteral("grim"), {file})) {
        return QImage();
    }
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// A desktop the size of the output, a gradient, so that no part of it looks like the toolbar.
QImage Desktop()
{
    const QSize size = QGuiApplication::primaryScreen()->size();
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(40, 160, 220));
    gradient.setColorAt(1, QColor(230, 220, 90));
    painter.fillRect(image.rect(), gradient);
    return image;
}

class NoSend : public ISendDispatcher
{
public:
    int SendToProject(CInetComm*, const QString&, const QString&, const std::vector<CPicture*>*,
                      const QString&, CProject* project, const CProductVersion*) override
    {
        sent.append(project ? project->m_strName : QString());
        return 0;
    }
    QStringList sent;
};

class NoSignIn : public ISignInPrompt
{
public:
    int PromptSignIn(CInetComm*, const QString&, const QString&) override { return 3; }
};

// The program's editor window over the loopback service, signed in, with the toolbar the
// session calls for and the program's accelerator keys.
struct Editor
{
    Editor() : source(Desktop()), accelerator(accelerators)
    {
        TestHttpServer::Answer projects;
        projects.body = kProjects;
        server.SetDefault(projects);
        StoreCredentials(profile, QStringLiteral("ann"), QStringLiteral("secret"));

        CBaseDialog::Collaborators base;
        UseLoopbackService(profile, base, server.Port(), dir.path());
        base.accelerators = &accelerators;
        base.messages = &messages;
        base.signIn = &signIn;
        base.notifier = &notifier;

        EditorParts parts;
        parts.profile = &profile;
        parts.messages = &messages;
        parts.pictures = &source;
        parts.sender = &sender;
        parts.toolbars = CFSToolbar::Factory();
        dlg = std::make_unique<CFullScreenDlg>(std::move(base), std::move(parts));
        dlg->OnInitDialog();
        qApp->installEventFilter(&accelerator);
    }
    ~Editor()
    {
        qApp->removeEventFilter(&accelerator);
        dlg->OnDestroy();
    }

    // Opens the editor and waits until the compositor shows it full screen with its toolbar.
    bool Open()
    {
        dlg->StartCapture();
        return QTest::qWaitFor(
                   [this] {
                       const QList<QJsonObject> views = OurViews();
                       return Toolbar() && Toolbar()->isVisible() && !views.isEmpty() &&
                              views.front().value(QStringLiteral("fullscreen_mode")).toInt() == 1 &&
                              dlg->size() == QGuiApplication::primaryScreen()->size();
                   },
                   15000) &&
               (Settle(300), true);
    }
    bool Close()
    {
        Key(QStringLiteral("Escape"));
        return QTest::qWaitFor([this] { return dlg->State() == EditorState::Idle; }, 5000);
    }

    CFSToolbar* Toolbar() const { return dynamic_cast<CFSToolbar*>(dlg->Toolbar()); }
    int Tool() const { return dlg->Picture() ? dlg->Picture()->m_nTool : -1; }
    size_t Markups() const { return dlg->Picture() ? dlg->Picture()->m_markups.size() : 0; }
    // The centre of a toolbar control, in the editor's (and so the output's) coordinates.
    QPoint Centre(int id) const
    {
        StyleButton* button = Toolbar()->Button(id);
        return button->mapTo(dlg.get(), button->rect().center());
    }
    // A point of the toolbar's own surface, in its caption strip left of the small buttons.
    QPoint Background() const
    {
        const CDialogUnits du(CDialogUnits::TemplateFont(8));
        return Toolbar()->mapTo(dlg.get(), QPoint(du.X(120), du.Y(12)));
    }
    // A box stroke on the canvas, well away from the toolbar.
    void DrawOnTheCanvas() const
    {
        const QSize screen = dlg->size();
        DragFromTo(QPoint(screen.width() / 2, screen.height() / 2),
                   QPoint(screen.width() / 2 + 200, screen.height() / 2 + 150));
    }

    QTemporaryDir dir;
    Profile profile{dir.path()};
    TestHttpServer server;
    AcceleratorTarget accelerators;
    RecordingMessages messages;
    RecordingNotifier notifier;
    NoSignIn signIn;
    CImagePictureSource source;
    NoSend sender;
    CAcceleratorFilter accelerator;
    std::unique_ptr<CFullScreenDlg> dlg;
};

} // namespace

class TestWaylandEditorToolbar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
                 qPrintable(QGuiApplication::platformName()));
        QCOMPARE(SessionToolbarHosting(), ToolbarHosting::Overlay);
        QVERIFY(Input().Start());
    }
    void cleanupTestCase() { Input().Stop(); }

    void editorOpensFullScreenWithTheToolbarInside()
    {
        Editor e;
        QVERIFY(e.Open());
        const QList<QJsonObject> views = OurViews();
        QCOMPARE(views.size(), 1); // the toolbar is no window of its own
        QCOMPARE(RectOf(views.front()), QRect(QPoint(0, 0), e.dlg->size()));
        CFSToolbar* toolbar = e.Toolbar();
        QCOMPARE(toolbar->Hosting(), ToolbarHosting::Overlay);
        QCOMPARE(toolbar->parentWidget(), static_cast<QWidget*>(e.dlg.get()));
        const CDialogUnits du(CDialogUnits::TemplateFont(8));
        QCOMPARE(toolbar->pos(), QPoint(du.X(100), du.Y(10)));

        // On the screen the toolbar stands where it says, drawn over the picture.
        const QImage screen = Screenshot();
        QCOMPARE(screen.size(), e.dlg->size());
        const QImage drawn = toolbar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto [same, total] = ToolbarPixelsOnScreen(screen, drawn, toolbar->pos());
        QVERIFY2(same > total * 95 / 100,
                 qPrintable(QStringLiteral("%1 of %2").arg(same).arg(total)));
        QVERIFY(e.Close());
    }

    // The program itself: `quorvel --capture` opens its editor full screen, one window, with
    // the toolbar of a fresh profile drawn inside it at its template place.
    void theProgramDrawsItsToolbarInsideItsEditor()
    {
        QTemporaryDir home;
        Profile profile(home.filePath(QStringLiteral("config")));
        TestHttpServer server;
        TestHttpServer::Answer projects;
        projects.body = kProjects;
        server.SetDefault(projects);
        settings::WriteInt(profile, settings::kHighlightColour, 360); // no first-run steps
        settings::WriteString(profile, settings::kServerName, QStringLiteral("127.0.0.1"));
        settings::WriteInt(profile, settings::kServerPort, server.Port());
        StoreCredentials(profile, QStringLiteral("ann"), QStringLiteral("secret"));
        PointerTo(QPoint(5, QGuiApplication::primaryScreen()->size().height() - 5));

        QProcess command;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the program chooses, as on a desktop
        command.setProcessEnvironment(env);
        command.start(qEnvironmentVariable("QUORVEL_PROGRAM"), {"--capture", "--type", "full"});
        auto stop = qScopeGuard([] {
            for (const QJsonObject& view : ProgramViews()) {
                ::kill(static_cast<pid_t>(view.value(QStringLiteral("pid")).toInteger()), SIGTERM);
            }
            if (!QTest::qWaitFor([] { return ProgramViews().isEmpty(); }, 5000)) {
                qWarning("the program did not end");
            }
        });
        QVERIFY(command.waitForFinished(30000));
        QCOMPARE(command.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            ProgramViews().size() == 1 &&
                ProgramViews().front().value(QStringLiteral("fullscreen_mode")).toInt() == 1,
            10000);

        // The toolbar of the same profile, drawn here, is what the screen shows at the
        // template place once the toolbar has come (after the first frame).
        CFSToolbar expected(nullptr, nullptr, profile, ToolbarHosting::Overlay);
        const QImage drawn = expected.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const CDialogUnits du(CDialogUnits::TemplateFont(8));
        const QPoint place(du.X(100), du.Y(10));
        std::pair<int, int> found;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         found = ToolbarPixelsOnScreen(Screenshot(), drawn, place);
                         return found.first > found.second * 95 / 100;
                     },
                     10000),
                 qPrintable(QStringLiteral("%1 of %2").arg(found.first).arg(found.second)));
        QCOMPARE(ProgramViews().size(), 1); // the toolbar is no window of its own
    }

    void toolsAndUndoAnswerThePointer()
    {
        Editor e;
        QVERIFY(e.Open());
        const std::pair<int, int> tools[] = {
            {CFSToolbar::kIdBox, tool::Box},
            {CFSToolbar::kIdNote, tool::Note},
            {CFSToolbar::kIdCrop, tool::Crop},
            {CFSToolbar::kIdHighlighter, tool::Highlighter},
        };
        for (const auto& [id, t] : tools) {
            ClickAt(e.Centre(id));
            QTRY_COMPARE(e.Tool(), t);
            QVERIFY(e.Toolbar()->Button(id)->isChecked());
        }
        ClickAt(e.Centre(CFSToolbar::kIdBox));
        QTRY_COMPARE(e.Tool(), int(tool::Box));
        e.DrawOnTheCanvas();
        QTRY_COMPARE(e.Markups(), size_t(1));
        ClickAt(e.Centre(CFSToolbar::kIdUndo));
        QTRY_COMPARE(e.Markups(), size_t(0));

        // The box colour's drop-down opens its menu, a popup of the editor's surface, in a loop
        // of its own; its first swatch is black.
        bool shown = false;
        QTimer poll;
        poll.setInterval(100);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible() || menu->actions().isEmpty()) {
                return;
            }
            shown = true;
            poll.stop();
            Settle(300);
            ClickAt(menu->mapToGlobal(menu->actionGeometry(menu->actions().front()).center()));
        });
        poll.start();
        ClickAt(e.Centre(CFSToolbar::kIdBoxColour));
        QTRY_VERIFY(shown);
        QTRY_COMPARE(e.dlg->Picture()->m_nBoxColour, 0);
        QCOMPARE(settings::ReadInt(e.profile, settings::kBoxColour), 348);

        ClickAt(e.Centre(CFSToolbar::kIdCancel));
        QTRY_COMPARE(e.dlg->State(), EditorState::Idle);
    }

    void toolsAndUndoAnswerTheKeys()
    {
        Editor e;
        QVERIFY(e.Open());
        const std::pair<const char*, int> keys[] = {
            {"b", tool::Box},
            {"n", tool::Note},
            {"r", tool::Crop},
            {"h", tool::Highlighter},
        };
        for (const auto& [key, t] : keys) {
            CtrlKey(QLatin1String(key));
            QTRY_COMPARE(e.Tool(), t);
        }
        CtrlKey(QStringLiteral("b"));
        QTRY_COMPARE(e.Tool(), int(tool::Box));
        e.DrawOnTheCanvas();
        QTRY_COMPARE(e.Markups(), size_t(1));
        CtrlKey(QStringLiteral("z"));
        QTRY_COMPARE(e.Markups(), size_t(0));
        // Redo by both of its keys, Shift held through the real keyboard's modifiers.
        Run(QStringLiteral("wtype"),
            {"-M", "ctrl", "-M", "shift", "-k", "z", "-m", "shift", "-m", "ctrl"});
        QTRY_COMPARE(e.Markups(), size_t(1));
        CtrlKey(QStringLiteral("z"));
        QTRY_COMPARE(e.Markups(), size_t(0));
        CtrlKey(QStringLiteral("y"));
        QTRY_COMPARE(e.Markups(), size_t(1));
        QVERIFY(e.Close()); // Escape
    }

    void toolbarDragsByItsBackgroundAndStaysInside()
    {
        Editor e;
        QVERIFY(e.Open());
        CFSToolbar* toolbar = e.Toolbar();
        const QPoint start = toolbar->pos();
        DragFromTo(e.Background(), e.Background() + QPoint(300, 200));
        QTRY_COMPARE(toolbar->pos(), start + QPoint(300, 200));
        // Far beyond the bottom right corner of the screen: it stops at the edges.
        const QSize screen = e.dlg->size();
        const QPoint corner(screen.width() - toolbar->width(), screen.height() - toolbar->height());
        DragFromTo(e.Background(), QPoint(screen.width() - 1, screen.height() - 1) +
                                       (e.Background() - toolbar->pos()));
        QTRY_COMPARE(toolbar->pos(), corner);
        const QImage shot = Screenshot();
        const QImage drawn = toolbar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint middle = toolbar->rect().center();
        QCOMPARE(shot.pixel(corner + middle), drawn.pixel(middle));

        // Kept for the next capture.
        const QPoint left = corner - QPoint(40, 30);
        DragFromTo(e.Background(), e.Background() - QPoint(40, 30));
        QTRY_COMPARE(toolbar->pos(), left);
        QVERIFY(e.Close());
        QCOMPARE(settings::ReadInt(e.profile, settings::kToolbarLeft), left.x());
        QCOMPARE(settings::ReadInt(e.profile, settings::kToolbarTop), left.y());
        QVERIFY(e.Open());
        QCOMPARE(e.Toolbar()->pos(), left);
        QVERIFY(e.Close());
    }
};

int main(int argc, char** argv)
{
    // Run again inside the session, as its user, on Qt's Wayland platform.
    wayland_test::EnterSession(argc, argv);
    QApplication app(argc, argv);
    TestWaylandEditorToolbar test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_wl_editor_toolbar.moc"
