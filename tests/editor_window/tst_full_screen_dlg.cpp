// The editor window's states and results, headless: a recording toolbar and delivery, a
// stand-in screen, and the real service client against a loopback server for the project
// list.
#include "app/tray_menu.h"
#include "delivery/send_dispatcher.h"
#include "editor/fs_toolbar.h"
#include "editor/image_picture_source.h"
#include "editor/journal/session_journal.h"
#include "editor/journal/session_store.h"
#include "editor/model/note.h"
#include "editor/model/tool.h"
#include "editor/mouse_driver.h"
#include "editor/note_edit.h"
#include "editor_window/caption_prompt.h"
#include "editor_window/full_screen_dlg.h"
#include "editor_window/recent_captures_menu.h"
#include "editor_window/send_failure_prompt.h"
#include "platform/profile/profile.h"
#include "service/credentials.h"
#include "service/project.h"
#include "service/project_list_cache.h"
#include "service/sign_in_prompt.h"
#include "settings/build_config.h"
#include "settings/profile_keys.h"
#include "support/fake_xdg_open.h"
#include "support/loopback_shell.h"
#include "support/recording_messages.h"
#include "support/recording_notifier.h"
#include "support/test_http_server.h"
#include "ui/command_target.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <sys/stat.h>

Q_DECLARE_METATYPE(QList<ISendFailurePrompt::Choice>)

namespace {

TestHttpServer::Answer Answer(int status, const char* body)
{
    TestHttpServer::Answer answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

const char kProjects[] = "<projects><project><id>7</id><name>Bugs</name></project></projects>";
const QStringList kLocalTargets{QStringLiteral("Email"), QStringLiteral("Print"),
                                QStringLiteral("Save"), QStringLiteral("Copy")};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage Desktop()
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// What the toolbar was asked, kept by the test while toolbars come and go.
struct ToolbarLog
{
    int made = 0;
    int shown = 0;
    int hidden = 0;
    int destroyed = 0;
    QList<int> selected;
    const ProjectList* projects = nullptr;
    CDrawingWnd* canvas = nullptr;
    IToolbarHost* host = nullptr;
};

class RecordingToolbar : public IEditorToolbar
{
public:
    explicit RecordingToolbar(ToolbarLog& log) : m_log(log) {}
    void Show() override { ++m_log.shown; }
    void Hide() override { ++m_log.hidden; }
    void SelectTool(int t) override { m_log.selected.append(t); }
    void FillProjectMenu(const ProjectList* projects) override { m_log.projects = projects; }
    void Destroy() override
    {
        ++m_log.destroyed;
        delete this;
    }

private:
    ToolbarLog& m_log;
};

// Records every send; `during` runs inside it, while the picture is out.
class RecordingSender : public ISendDispatcher
{
public:
    struct Sent
    {
        QString subject;
        QString description;
        std::vector<CPicture*> pictures;
        QString attachment;
        CProject* project = nullptr;
        bool windowVisible = true;
    };

    int SendToProject(CInetComm*, const QString& subject, const QString& description,
                      const std::vector<CPicture*>* pictures, const QString& attachmentPath,
                      CProject* project, const CProductVersion*) override
    {
        sent.append({subject, description, pictures ? *pictures : std::vector<CPicture*>{},
                     attachmentPath, project, window && window->isVisible()});
        if (during) {
            during();
        }
        kept = keepFailures && result != 0;
        return result;
    }
    QString LastItemId() const override { return itemId; }
    // As the outbox keeps a failed send: until the user chose, the calls are recorded.
    bool Kept() const override { return kept; }
    int SendKeptAgain(CInetComm*) override
    {
        calls.append(QStringLiteral("again"));
        const int r = againResult;
        kept = r != 0;
        return r;
    }
    void LeaveKept() override
    {
        calls.append(QStringLiteral("leave"));
        kept = false;
    }
    void DropKept() override
    {
        calls.append(QStringLiteral("drop"));
        kept = false;
    }

    bool keepFailures = false; // a failed send is kept
    bool kept = false;
    int againResult = 0;
    QStringList calls;
    QList<Sent> sent;
    int result = 0;
    std::function<void()> during;
    QWidget* window = nullptr;
    QString itemId; // what LastItemId reports after a send
};

// Answers the question after a failed send from a script, noting what it was shown.
class ScriptedFailurePrompt : public ISendFailurePrompt
{
public:
    Choice AskAfterFailure(QWidget* parent, const QString& text) override
    {
        texts.append(text);
        visibleAtAsk.append(parent && parent->isVisible());
        if (during) {
            during();
        }
        return answers.isEmpty() ? Choice::BackToEditor : answers.takeFirst();
    }
    std::function<void()> during; // runs while the question is open
    QList<Choice> answers;
    QStringList texts;
    QList<bool> visibleAtAsk;
};

class ScriptedCaption : public ICaptionPrompt
{
public:
    std::optional<QString> AskCaption(QWidget*) override
    {
        ++asked;
        return answer;
    }
    int asked = 0;
    std::optional<QString> answer = QString();
};

// The sign-in dialog, cancelled unless told to sign in as "ann".
class ScriptedSignIn : public ISignInPrompt
{
public:
    explicit ScriptedSignIn(Profile& profile) : m_profile(profile) {}
    int PromptSignIn(CInetComm*, const QString&, const QString&) override
    {
        ++asked;
        if (during) {
            during();
        }
        if (!signsIn) {
            return 3;
        }
        StoreCredentials(m_profile, QStringLiteral("ann"), QStringLiteral("secret"));
        return 0;
    }
    int asked = 0;
    bool signsIn = false;
    std::function<void()> during; // runs while the dialog would be open

private:
    Profile& m_profile;
};

// Notes whether the editor was on the screen when each message was shown.
class Messages : public RecordingMessages
{
public:
    int Show(const QString& text, const QString& title, Icon icon, Buttons buttons) override
    {
        visibleAtShow.append(window && window->isVisible());
        return RecordingMessages::Show(text, title, icon, buttons);
    }
    QList<bool> visibleAtShow;
    QWidget* window = nullptr;
};

// A screen where no window of the application or content type qualifies.
class DesktopOnlySource : public CImagePictureSource
{
public:
    DesktopOnlySource() : CImagePictureSource(Desktop()) {}
    void CaptureScreen(CPicture* picture, int captureType, bool cropToWindow) override
    {
        types.append(captureType);
        if (captureType == 1) {
            CImagePictureSource::CaptureScreen(picture, captureType, cropToWindow);
        } else {
            picture->Clear();
        }
    }
    QList<int> types;
};

// An editor window over the loopback service, signed in, past its first run.
struct Editor
{
    // `realToolbars` replaces the recording toolbar with the program's own.
    explicit Editor(IPictureSource* pictures = nullptr, bool signedIn = true,
                    ToolbarFactory realToolbars = {})
        : source(Desktop(), QRect(100, 50, 300, 200))
    {
        server.SetDefault(Answer(200, kProjects));
        if (signedIn) {
            StoreCredentials(profile, QStringLiteral("ann"), QStringLiteral("secret"));
        }

        CBaseDialog::Collaborators base;
        UseLoopbackService(profile, base, server.Port(), dir.path());
        base.accelerators = &accelerators;
        base.messages = &messages;
        base.signIn = &signIn;
        base.notifier = &notifier;

        EditorParts parts;
        parts.profile = &profile;
        parts.messages = &messages;
        parts.pictures = pictures ? pictures : &source;
        parts.sender = &sender;
        parts.caption = &caption;
        parts.sessions = &sessions;
        parts.journal = &journal;
        parts.failure = &failure;
        parts.toolbars = [this](CDrawingWnd* canvas, IToolbarHost* host, Profile&) {
            ++toolbars.made;
            toolbars.canvas = canvas;
            toolbars.host = host;
            return new RecordingToolbar(toolbars);
        };
        if (realToolbars) {
            parts.toolbars = std::move(realToolbars);
        }
        dlg = std::make_unique<CFullScreenDlg>(std::move(base), std::move(parts));
        messages.window = dlg.get();
        sender.window = dlg.get();
        dlg->OnInitDialog();
    }
    ~Editor() { dlg->OnDestroy(); }

    // Opens the editor and checks that it is open.
    bool Open()
    {
        Start();
        return dlg->State() == EditorState::Editing && dlg->isVisible() && dlg->Picture();
    }
    // Starts a capture and lets its project list load, as it does once the editor shows.
    void Start()
    {
        dlg->StartCapture();
        if (!QTest::qWaitFor([this] { return !dlg->ProjectListPending(); }, 5000)) {
            qWarning("the project list was never loaded");
        }
    }
    // Points the client at a port where nothing listens: the service is down.
    void StopService()
    {
        const int port = [] {
            TestHttpServer gone;
            return gone.Port();
        }();
        settings::WriteInt(profile, settings::kServerPort, port);
    }
    // The service takes every request and closes the connection without an answer.
    void DropRequests()
    {
        TestHttpServer::Answer dropped;
        dropped.dropAfter = 0;
        dropped.close = true;
        server.SetDefault(dropped);
    }
    QString KeptListPath() const { return ProjectListCache::PathBeside(profile); }
    // The entry of the toolbar's list with that name, or null.
    CProject* Offered(const QString& name) const
    {
        if (!toolbars.projects) {
            return nullptr;
        }
        for (const auto& p : *toolbars.projects) {
            if (p->m_strName == name) {
                return p.get();
            }
        }
        return nullptr;
    }
    CProject* Project(const QString& name)
    {
        for (auto& p : projects) {
            if (p->m_strName == name) {
                return p.get();
            }
        }
        projects.push_back(std::make_unique<CProject>());
        projects.back()->SetName(name);
        return projects.back().get();
    }

    QTemporaryDir dir;
    Profile profile{dir.path()};
    CSessionStore sessions{dir.filePath(QStringLiteral("sessions"))};
    CSessionJournal journal{sessions};
    TestHttpServer server;
    AcceleratorTarget accelerators;
    Messages messages;
    RecordingNotifier notifier;
    ScriptedSignIn signIn{profile};
    CImagePictureSource source;
    RecordingSender sender;
    ScriptedCaption caption;
    ScriptedFailurePrompt failure;
    ToolbarLog toolbars;
    ProjectList projects;
    std::unique_ptr<CFullScreenDlg> dlg;
};

// A desktop whose every pixel differs from its neighbours, so that a picture read back
// shifted or in other colours shows.
QImage GradientDesktop()
{
    QImage image(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * 3 + y * 5) % 256));
        }
    }
    return image;
}

void Drag(QWidget* canvas, std::initializer_list<QPoint> points)
{
    auto it = points.begin();
    Press(canvas, *it);
    for (++it; it != points.end(); ++it) {
        Move(canvas, *it);
    }
    Release(canvas, *(points.end() - 1));
}

// A few edits of every kind, made with the mouse and keys as the user makes them.
void MarkUp(CFullScreenDlg& dlg)
{
    CDrawingWnd& canvas = dlg.Canvas();
    canvas.SetTool(tool::Highlighter);
    Drag(&canvas, {{120, 80}, {200, 140}, {320, 90}});
    canvas.SetTool(tool::Box);
    Drag(&canvas, {{150, 150}, {260, 220}});
    canvas.SetTool(tool::Note);
    Click(&canvas, {300, 200});
    QTest::keyClicks(canvas.NoteEdit(), QStringLiteral("kept on disk"));
    QTest::keyClick(canvas.NoteEdit(), Qt::Key_Escape); // closes the note, keeps its text
    canvas.SetTool(tool::Pen);
    Drag(&canvas, {{110, 60}, {390, 240}});
    canvas.Undo(); // the pen line goes onto the redo list
}

QImage Flattened(CFullScreenDlg& dlg)
{
    const std::unique_ptr<QImage> image = dlg.Picture()->Flatten(false);
    return image ? *image : QImage();
}

void ChooseInTrayMenu(CFullScreenDlg& dlg, int command)
{
    QMenu* menu = dlg.TrayMenu();
    emit menu->aboutToShow();
    QAction* item = tray_menu::FindCommand(menu, command);
    QVERIFY(item);
    QVERIFY(item->isEnabled());
    item->trigger();
}

} // namespace

class TestFullScreenDlg : public QObject
{
    Q_OBJECT

private slots:
    // Drawn inside the editor window (as on Wayland), the toolbar is a child of the window
    // that stays above the canvas, which the editor raises whenever it resizes it, and its
    // buttons never take the dialog's Enter.
    void toolbarDrawnInsideTheEditorStaysAboveTheCanvas()
    {
        Editor e(nullptr, true, CFSToolbar::Factory(ToolbarHosting::Overlay));
        QVERIFY(e.Open());
        auto* toolbar = dynamic_cast<CFSToolbar*>(e.dlg->Toolbar());
        QVERIFY(toolbar);
        QCOMPARE(toolbar->parentWidget(), static_cast<QWidget*>(e.dlg.get()));
        QVERIFY(!toolbar->isWindow());
        QVERIFY(toolbar->isVisible());
        e.dlg->setWindowState(Qt::WindowNoState);
        e.dlg->resize(600, 420);
        QTRY_COMPARE(e.dlg->Canvas().size(), QSize(600, 420));
        QVERIFY(e.dlg->rect().contains(toolbar->geometry()));
        StyleButton* box = toolbar->Button(CFSToolbar::kIdBox);
        QWidget* found = e.dlg->childAt(box->mapTo(e.dlg.get(), box->rect().center()));
        QCOMPARE(found, static_cast<QWidget*>(box));
        QTest::mouseClick(found, Qt::LeftButton);
        QCOMPARE(e.dlg->Picture()->m_nTool, int(tool::Box));
        StyleButton* undo = toolbar->Button(CFSToolbar::kIdUndo);
        undo->setFocus();
        QTest::keyClick(undo, Qt::Key_Return);
        QCOMPARE(e.dlg->State(), EditorState::Editing);
        QTest::keyClick(undo, Qt::Key_Escape);
        QCOMPARE(e.dlg->State(), EditorState::Idle);
    }

    void opensOnTheCaptureWithTheProjectList()
    {
        Editor e;
        QVERIFY(!e.dlg->isVisible());
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        e.dlg->StartCapture();
        // The capture shows before anything is asked of the service.
        QCOMPARE(e.dlg->State(), EditorState::Editing);
        QVERIFY(e.dlg->ProjectListPending());
        QVERIFY(e.server.Requests().empty());
        QCOMPARE(e.toolbars.projects, nullptr);
        QTRY_VERIFY(!e.dlg->ProjectListPending());
        QCOMPARE(e.source.m_nCalls, 1);
        QCOMPARE(e.source.m_nLastType, 3); // the stored type's default
        QVERIFY(e.source.m_bLastCrop);
        QVERIFY(e.dlg->Picture()->IsCropActive());
        QCOMPARE(e.dlg->Canvas().GetPicture(), e.dlg->Picture());
        QCOMPARE(e.dlg->Picture()->m_nTool, int(tool::Highlighter));
        QCOMPARE(e.dlg->Canvas().ToolCycle(),
                 (std::vector<int>{tool::Highlighter, tool::Box, tool::Note, tool::Crop}));
        QVERIFY(e.dlg->isFullScreen());
        QVERIFY(e.dlg->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(e.dlg->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(e.dlg->Canvas().geometry(), e.dlg->rect());
        QCOMPARE(e.toolbars.made, 1);
        QCOMPARE(e.toolbars.canvas, &e.dlg->Canvas());
        QCOMPARE(e.toolbars.host, static_cast<IToolbarHost*>(e.dlg.get()));
        QCOMPARE(e.toolbars.shown, 1);
        // The list came from the service, the local targets last.
        QVERIFY(e.toolbars.projects);
        QCOMPARE(e.toolbars.projects->front()->m_strName, QStringLiteral("Bugs"));
        QCOMPARE(e.toolbars.projects->back()->m_strName, QStringLiteral("Copy"));
        QVERIFY(e.messages.shown.isEmpty());
    }

    void onlyAnIdleEditorStartsACapture()
    {
        Editor e;
        QVERIFY(e.Open());
        CPicture* first = e.dlg->Picture();
        // PrintScreen, "&Open" and a second start all come to StartCapture.
        e.dlg->StartCapture();
        QVERIFY(e.dlg->OnCommand(CBaseDialog::kCmdOpen));
        QCOMPARE(e.source.m_nCalls, 1);
        QCOMPARE(e.toolbars.made, 1);
        QCOMPARE(e.dlg->Picture(), first);

        // While the picture is out, too.
        std::optional<EditorState> during;
        e.sender.during = [&] {
            during = e.dlg->State();
            e.dlg->StartCapture();
        };
        e.sender.result = 3;
        QVERIFY(e.messages.shown.isEmpty());
        e.dlg->SendPicture(e.Project(QStringLiteral("Bugs")));
        QCOMPARE(during, EditorState::Sending);
        QCOMPARE(e.source.m_nCalls, 1);
        QVERIFY(!e.sender.sent.back().windowVisible);
        QCOMPARE(e.dlg->State(), EditorState::Editing);
        // Refused with a word while the send runs, and only then (3 shows nothing itself).
        QCOMPARE(e.messages.shown.size(), 1);
        QVERIFY(e.messages.shown.front().text.startsWith(u"Quorvel is still sending"));

        // Closed, the next start opens a new capture.
        e.dlg->OnCancel();
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        QVERIFY(!e.dlg->isVisible());
        QCOMPARE(e.dlg->Picture(), nullptr);
        QCOMPARE(e.toolbars.destroyed, 1);
        QVERIFY(e.Open());
        QCOMPARE(e.source.m_nCalls, 2);
        QCOMPARE(e.toolbars.made, 2);
    }

    void anIdleEditorLetsGoOfItsWindowAndOpensAgain()
    {
        Editor e;
        QVERIFY(e.Open());
        // Only a closed editor gives up its window.
        e.dlg->ReleaseWindow();
        QVERIFY(e.dlg->windowHandle());
        QVERIFY(e.dlg->isVisible());
        e.dlg->OnCancel();
        e.dlg->ReleaseWindow();
        QCOMPARE(e.dlg->windowHandle(), nullptr);
        // The next capture makes the window anew, as full screen and on top as before.
        QVERIFY(e.Open());
        QVERIFY(e.dlg->windowHandle());
        QVERIFY(e.dlg->isFullScreen());
        QVERIFY(e.dlg->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(e.dlg->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(e.dlg->Canvas().geometry(), e.dlg->rect());
        QCOMPARE(e.dlg->Canvas().GetPicture(), e.dlg->Picture());
        QCOMPARE(e.toolbars.made, 2);
        QCOMPARE(e.toolbars.shown, 2);
    }

    void everyWayOutClosesAndHides_data()
    {
        QTest::addColumn<std::function<void(CFullScreenDlg&)>>("leave");
        QTest::newRow("Escape") << std::function<void(CFullScreenDlg&)>(
            [](CFullScreenDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); });
        QTest::newRow("Enter") << std::function<void(CFullScreenDlg&)>(
            [](CFullScreenDlg& d) { QTest::keyClick(&d, Qt::Key_Return); });
        QTest::newRow("close request")
            << std::function<void(CFullScreenDlg&)>([](CFullScreenDlg& d) { d.close(); });
        QTest::newRow("Reset Credentials") << std::function<void(CFullScreenDlg&)>(
            [](CFullScreenDlg& d) { d.OnCommand(CBaseDialog::kCmdResetCredentials); });
        QTest::newRow("toolbar's Cancel") << std::function<void(CFullScreenDlg&)>(
            [](CFullScreenDlg& d) { static_cast<IToolbarHost&>(d).OnCancel(); });
    }
    void everyWayOutClosesAndHides()
    {
        QFETCH(std::function<void(CFullScreenDlg&)>, leave);
        Editor e;
        QVERIFY(e.Open());
        leave(*e.dlg);
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        QVERIFY(!e.dlg->isVisible());
        QCOMPARE(e.dlg->Picture(), nullptr);
        QCOMPARE(e.dlg->Canvas().GetPicture(), nullptr);
        QCOMPARE(e.toolbars.destroyed, 1);
        // The program goes on (signed in again where the credentials were reset).
        StoreCredentials(e.profile, QStringLiteral("ann"), QStringLiteral("secret"));
        QVERIFY(e.Open());
    }

    void closingWithANoteOpenLeavesTheDeletedNoteAlone()
    {
        // The close order deletes the picture and then hides the window, which takes the
        // focus from the note. Under AddressSanitizer any write to the note fails.
        Editor e;
        QVERIFY(e.Open());
        e.dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.dlg.get()));
        e.dlg->Canvas().SetTool(tool::Note);
        Click(&e.dlg->Canvas(), {200, 100});
        QVERIFY(e.dlg->Canvas().NoteEdit()->hasFocus());
        QTest::keyClicks(e.dlg->Canvas().NoteEdit(), QStringLiteral("lost with the picture"));
        e.dlg->OnCancel();
        QCoreApplication::processEvents();
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        QVERIFY(e.Open());
        QVERIFY(e.dlg->Picture()->m_markups.empty());
    }

    void sendingCommitsTheOpenNote()
    {
        Editor e;
        QVERIFY(e.Open());
        e.dlg->Canvas().SetTool(tool::Note);
        Click(&e.dlg->Canvas(), {200, 100});
        QTest::keyClicks(e.dlg->Canvas().NoteEdit(), QStringLiteral("typed, still open"));
        QString textAtSend;
        e.sender.during = [&] {
            auto* note = dynamic_cast<CNote*>(e.sender.sent.back().pictures[0]->m_markups[0].get());
            textAtSend = note ? note->GetText() : QString();
        };
        e.dlg->SendPicture(e.Project(QStringLiteral("Bugs")));
        QCOMPARE(textAtSend, QStringLiteral("typed, still open"));
    }

    void captionRule_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("subject");
        const std::optional<QString> cancel;
        const auto text = [](const char* t) {
            return std::optional<QString>(QString::fromUtf8(t));
        };
        QTest::newRow("twitter") << "twitter" << text("Look") << true << true << "Look";
        QTest::newRow("Twitter") << "Twitter" << text("Look") << true << true << "Look";
        QTest::newRow("PICASA") << "PICASA" << text("Album") << true << true << "Album";
        QTest::newRow("empty caption") << "picasa" << text("") << true << true << "Quorvel";
        QTest::newRow("cancelled") << "twitter" << cancel << true << false << "";
        QTest::newRow("begins with twitter")
            << "twitterfeed" << cancel << false << true << "Quorvel";
        QTest::newRow("project") << "Bugs" << cancel << false << true << "Quorvel";
        QTest::newRow("local target") << "Save" << cancel << false << true << "Quorvel";
    }
    void captionRule()
    {
        QFETCH(QString, target);
        QFETCH(std::optional<QString>, answer);
        QFETCH(bool, asks);
        QFETCH(bool, sent);
        QFETCH(QString, subject);
        Editor e;
        QVERIFY(e.Open());
        e.caption.answer = answer;
        CProject* project = e.Project(target);
        CPicture* picture = e.dlg->Picture();
        e.dlg->SendPicture(project);
        QCOMPARE(e.caption.asked, asks ? 1 : 0);
        QCOMPARE(e.sender.sent.size(), sent ? 1 : 0);
        if (sent) {
            const RecordingSender::Sent& s = e.sender.sent.front();
            QCOMPARE(s.subject, subject);
            QVERIFY(s.description.isEmpty());
            QVERIFY(s.attachment.isEmpty());
            QCOMPARE(s.project, project);
            QCOMPARE(s.pictures, std::vector<CPicture*>{picture});
            QCOMPARE(e.dlg->State(), EditorState::Idle); // 0: done, the editor closes
            QCOMPARE(e.dlg->Picture(), nullptr);
            QVERIFY(!e.dlg->isVisible());
        } else {
            QCOMPARE(e.dlg->State(), EditorState::Editing); // cancelled: untouched
            QVERIFY(e.dlg->isVisible());
            QCOMPARE(e.toolbars.hidden, 0);
        }
    }

    void failedSendBringsTheEditorBackUnchanged_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("message");
        QTest::newRow("no network") << 1 << true;
        QTest::newRow("cancelled") << 3 << false;
        QTest::newRow("server") << 4 << true;
        QTest::newRow("local target's own") << 9 << false;
    }
    void failedSendBringsTheEditorBackUnchanged()
    {
        QFETCH(int, code);
        QFETCH(bool, message);
        Editor e;
        QVERIFY(e.Open());
        CPicture* picture = e.dlg->Picture();
        picture->m_nTool = tool::Box;
        picture->BeginStroke(10, 10);
        picture->ContinueStroke(Qt::NoModifier, 60, 40);
        picture->EndStroke();
        const std::unique_ptr<QImage> before = picture->Flatten(false);
        e.sender.result = code;
        e.dlg->SendPicture(e.Project(QStringLiteral("Bugs")));
        QCOMPARE(e.sender.sent.size(), 1);
        QVERIFY(!e.sender.sent.front().windowVisible);
        QCOMPARE(e.toolbars.hidden, 1);
        QCOMPARE(e.dlg->State(), EditorState::Editing);
        QVERIFY(e.dlg->isVisible());
        QVERIFY(e.dlg->isFullScreen());
        QCOMPARE(e.toolbars.shown, 2);
        QCOMPARE(e.dlg->Picture(), picture);
        QCOMPARE(*picture->Flatten(false), *before);
        QCOMPARE(e.messages.shown.size(), message ? 1 : 0);
        if (message) {
            QVERIFY(e.messages.visibleAtShow.front()); // after the editor is back
        }
        // The user may send again.
        e.sender.result = 0;
        e.dlg->SendPicture(e.Project(QStringLiteral("Bugs")));
        QCOMPARE(e.dlg->State(), EditorState::Idle);
    }

    // A failed send that waits in the outbox: the user is asked while the editor is still
    // hidden, and each answer keeps the picture somewhere.
    void keptFailureOffersThreeWays_data()
    {
        using Choice = ISendFailurePrompt::Choice;
        QTest::addColumn<QList<Choice>>("answers");
        QTest::addColumn<int>("againResult");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("editorBack");
        QTest::newRow("try again, sent")
            << QList<Choice>{Choice::TryAgain} << 0 << QStringList{"again"} << false;
        QTest::newRow("try again, fails, keep")
            << QList<Choice>{Choice::TryAgain, Choice::KeepInOutbox} << 1
            << QStringList{"again", "leave"} << false;
        QTest::newRow("keep in outbox")
            << QList<Choice>{Choice::KeepInOutbox} << 0 << QStringList{"leave"} << false;
        QTest::newRow("back to editor")
            << QList<Choice>{Choice::BackToEditor} << 0 << QStringList{"drop"} << true;
    }
    void keptFailureOffersThreeWays()
    {
        QFETCH(QList<ISendFailurePrompt::Choice>, answers);
        QFETCH(int, againResult);
        QFETCH(QStringList, calls);
        QFETCH(bool, editorBack);
        Editor e;
        QVERIFY(e.Open());
        CPicture* picture = e.dlg->Picture();
        e.sender.keepFailures = true;
        e.sender.result = 1;
        e.sender.againResult = againResult;
        e.failure.answers = answers;
        e.dlg->SendPicture(e.Project(QStringLiteral("Bugs")));
        QCOMPARE(e.sender.calls, calls);
        QCOMPARE(e.failure.texts.size(), answers.size());
        QVERIFY(e.failure.texts.front().startsWith(
            QStringLiteral("Quorvel cannot talk to the internet.")));
        QVERIFY(!e.failure.visibleAtAsk.contains(true));
        QVERIFY(e.messages.shown.isEmpty()); // the question said it all
        QCOMPARE(e.dlg->isVisible(), editorBack);
        QCOMPARE(e.dlg->State(), editorBack ? EditorState::Editing : EditorState::Idle);
        if (editorBack) {
            QCOMPARE(e.dlg->Picture(), picture);
        }
    }

    // The tray's "E&xit" or a credentials reset while the question is open: whatever the
    // answer, the send is left to the outbox, never dropped with the picture.
    void closedWhileAskedLeavesTheSendToTheOutbox_data()
    {
        QTest::addColumn<bool>("exit");
        QTest::newRow("exit") << true;
        QTest::newRow("close") << false;
    }
    void closedWhileAskedLeavesTheSendToTheOutbox()
    {
        QFETCH(bool, exit);
        Editor e;
        QVERIFY(e.Open());
        e.sender.keepFailures = true;
        e.sender.result = 1;
        e.failure.answers = {ISendFailurePrompt::Choice::BackToEditor};
        e.failure.during = [&] { exit ? e.dlg->OnExit() : e.dlg->OnCancel(); };
        e.dlg->SendPicture(e.Project(QStringLiteral("Bugs")));
        QCOMPARE(e.sender.calls, QStringList{"leave"});
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        QVERIFY(!e.dlg->isVisible());
    }

    // A send that created an item on the service says so in a notification whose "Open"
    // opens the item's page signed in; local targets and failures say nothing there.
    void sentItemIsAnnounced_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("itemId");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("announced");
        QTest::newRow("item created") << "Bugs"
                                      << "42" << 0 << true;
        QTest::newRow("local target") << "Save"
                                      << "" << 0 << false;
        QTest::newRow("failed upload") << "Bugs"
                                       << "" << 4 << false;
    }
    void sentItemIsAnnounced()
    {
        QFETCH(QString, project);
        QFETCH(QString, itemId);
        QFETCH(int, result);
        QFETCH(bool, announced);
        FakeXdgOpen browser;
        Editor e;
        QVERIFY(e.Open());
        e.notifier.sent.clear();
        e.sender.result = result;
        e.sender.itemId = itemId;
        e.dlg->SendPicture(e.Project(project));
        const INotifier::Message* sent = e.notifier.Find(QStringLiteral("was sent to"));
        QCOMPARE(sent != nullptr, announced);
        if (!announced) {
            return;
        }
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        QCOMPARE(sent->body, QStringLiteral("The screenshot was sent to Bugs."));
        QCOMPARE(sent->actions.size(), 1);
        QCOMPARE(sent->actions[0].second, QStringLiteral("Open"));
        QVERIFY(sent->onAction);

        e.server.Enqueue(Answer(200, "<r><remote-login-code>c0de</remote-login-code><account>"
                                     "<full-domain>127.0.0.1</full-domain></account></r>"));
        sent->onAction(sent->actions[0].first);
        QCOMPARE(browser.Opened(),
                 QStringList{QStringLiteral("https://127.0.0.1:%1/sessions/new?remote_login_code="
                                            "c0de&return_to=/items/42")
                                 .arg(e.server.Port())});
        QVERIFY(e.messages.shown.isEmpty());
    }

    void closeAndExitWaitForTheSendToReturn()
    {
        Editor e;
        QVERIFY(e.Open());
        CPicture* pictureDuringSend = nullptr;
        e.sender.during = [&] {
            e.dlg->OnCancel(); // "&Reset Credentials" from the tray while a save dialog runs
            pictureDuringSend = e.dlg->Picture();
        };
        e.sender.result = 4;
        e.dlg->SendPicture(e.Project(QStringLiteral("Bugs")));
        QCOMPARE(pictureDuringSend, e.sender.sent.front().pictures.front());
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        QVERIFY(!e.dlg->isVisible());
        QVERIFY(e.messages.shown.isEmpty());
    }

    // "&Reset Credentials" from the tray while a send (or the sign-in of the project list)
    // runs a dialog: the project and the client stay as they are until it returns; then the
    // reset is done and the editor closes. Exit asked for as well still ends the program.
    void resetCredentialsWaitsForTheServiceToReturn_data()
    {
        QTest::addColumn<bool>("duringSend");
        QTest::addColumn<bool>("exitToo");
        QTest::newRow("during a send") << true << false;
        QTest::newRow("during a send, then Exit") << true << true;
        QTest::newRow("during the project list's sign-in") << false << false;
    }
    void resetCredentialsWaitsForTheServiceToReturn()
    {
        QFETCH(bool, duringSend);
        QFETCH(bool, exitToo);
        Editor e;
        QString user;
        QString password;
        std::optional<QString> nameAfterReset;
        qsizetype listDuring = -1;
        const auto resetFromTheTray = [&] {
            e.dlg->OnCommand(CBaseDialog::kCmdResetCredentials);
            if (exitToo) {
                e.dlg->OnCommand(CBaseDialog::kCmdExit);
            }
            ReadCredentials(e.profile, user, password);
        };
        if (duringSend) {
            QVERIFY(e.Open());
            const ProjectList* list = e.toolbars.projects;
            QVERIFY(list && !list->empty());
            CProject* project = list->front().get();
            e.sender.during = [&] {
                resetFromTheTray();
                listDuring = qsizetype(list->size());
                nameAfterReset = project->m_strName; // freed here before the mend
            };
            e.sender.result = 4;
            e.dlg->SendPicture(project);
            QCOMPARE(nameAfterReset, QStringLiteral("Bugs"));
            QVERIFY(listDuring > 0);
            QCOMPARE(user, QStringLiteral("ann")); // not yet reset while the send ran
        } else {
            // The service refuses the stored password: the list's load asks for a sign-in.
            e.signIn.during = resetFromTheTray;
            e.server.SetDefault(Answer(401, ""));
            e.Start();
            QVERIFY(e.signIn.asked >= 1);
            QCOMPARE(user, QStringLiteral("ann"));
        }
        QString userAfter; // the reading leaves what it is given when nothing is stored
        ReadCredentials(e.profile, userAfter, password);
        QVERIFY(userAfter.isEmpty());
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        QVERIFY(!e.dlg->isVisible());
        QVERIFY(e.messages.shown.isEmpty());
    }

    void serviceErrorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("host"); // the "Server" "name" setting; null: none
        QTest::addColumn<QString>("text");
        const QString internet = QStringLiteral(
            "Quorvel cannot talk to the internet.  This may be due to your internet connection "
            "being down or firewall restrictions on your computer.  Please check your internet "
            "connection and/or your firewall settings.");
        const auto server = [](const QString& host) {
            return QStringLiteral("Quorvel cannot talk to the Quorvel server.  Please check that "
                                  "your computer can access the website by going to ") +
                   host +
                   QStringLiteral(" in your web browser also check your internet connection "
                                  "and/or your firewall settings.");
        };
        const QString local = QStringLiteral("localhost");
        QTest::newRow("-1") << -1 << local << QString();
        QTest::newRow("0") << 0 << local << QString();
        QTest::newRow("1") << 1 << local << internet;
        QTest::newRow("2") << 2 << local << internet;
        QTest::newRow("3") << 3 << local << QString();
        QTest::newRow("4, own service") << 4 << local << server(local);
        QTest::newRow("4, built-in service")
            << 4 << QString() << server(QString::fromUtf8(build_config::kWebHost));
        QTest::newRow("5") << 5 << local << QString();
    }
    void serviceErrorTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, host);
        QFETCH(QString, text);
        Editor e;
        settings::WriteString(e.profile, settings::kServerName, host);
        e.dlg->ShowServiceError(code);
        if (text.isEmpty()) {
            QVERIFY(e.messages.shown.isEmpty());
            return;
        }
        QCOMPARE(e.messages.shown.size(), 1);
        QCOMPARE(e.messages.shown[0].text, text);
        QCOMPARE(e.messages.shown[0].title, QStringLiteral("Quorvel"));
        QCOMPARE(e.messages.shown[0].icon, IMessages::Icon::Error);
        QCOMPARE(e.messages.shown[0].buttons, IMessages::Buttons::Ok);
    }

    // The list cannot be loaded: the editor stays open with the last list that loaded, its
    // projects marked, or with the local targets alone; it says so once, beside the editor,
    // and the local targets work.
    void unloadableListKeepsTheEditorOpen_data()
    {
        QTest::addColumn<QByteArray>("kept"); // "loaded": by an earlier opening; else the bytes
        // "stopped": nothing listens; "drops": every request is dropped unanswered (the
        // earlier opening's connection is still open); "500": the list fails on the server.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("marked");
        QTest::addColumn<QString>("text");
        const QString internet = QStringLiteral("Quorvel cannot talk to the internet just now.  ");
        const QString server =
            QStringLiteral("Quorvel cannot talk to the Quorvel server just now.  ");
        const QString kept = QStringLiteral(
            "Your projects are those of the last list that loaded, marked \"offline\"; "
            "E-mail, Save, Print and Copy work as usual.");
        const QString local = QStringLiteral("E-mail, Save, Print and Copy work as usual.");
        const QStringList bugs{QStringLiteral("Bugs")};
        const QString stopped = QStringLiteral("stopped");
        QTest::newRow("service gone, list kept")
            << QByteArray("loaded") << QStringLiteral("drops") << bugs << internet + kept;
        QTest::newRow("server error, list kept")
            << QByteArray("loaded") << QStringLiteral("500") << bugs << server + kept;
        QTest::newRow("no list ever loaded")
            << QByteArray() << stopped << QStringList() << internet + local;
        QTest::newRow("kept list cut short")
            << QByteArray("<?xml version=\"1.0\"?>\n<projects><project><id>7</id><name>Bu")
            << stopped << QStringList() << internet + local;
        QTest::newRow("kept list not a list at all")
            << QByteArray("\x89PNG\r\n\x1a\n\0\0\xff", 11) << stopped << QStringList()
            << internet + local;
    }
    void unloadableListKeepsTheEditorOpen()
    {
        QFETCH(QByteArray, kept);
        QFETCH(QString, failure);
        QFETCH(QStringList, marked);
        QFETCH(QString, text);
        Editor e;
        if (kept == "loaded") {
            QVERIFY(e.Open());
            e.dlg->OnCancel();
        } else if (!kept.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(e.KeptListPath()).path()));
            QFile file(e.KeptListPath());
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kept) == kept.size());
        }
        const QByteArray before = ReadAll(e.KeptListPath());
        QCOMPARE(before.isEmpty(), kept.isEmpty());
        if (failure == QLatin1String("stopped")) {
            e.StopService();
        } else if (failure == QLatin1String("drops")) {
            e.DropRequests();
        } else {
            e.server.SetDefault(Answer(500, "broken"));
        }
        e.notifier.sent.clear();

        QVERIFY(e.Open());
        QVERIFY(e.toolbars.projects);
        QStringList names;
        QStringList offline;
        for (const auto& p : *e.toolbars.projects) {
            names << p->m_strName;
            if (!p->m_bReachable) {
                offline << p->m_strName;
            }
        }
        QCOMPARE(names, marked + kLocalTargets);
        QCOMPARE(offline, marked);
        QCOMPARE(e.notifier.sent.size(), 1);
        QCOMPARE(e.notifier.sent[0].title, QStringLiteral("Quorvel"));
        QCOMPARE(e.notifier.sent[0].body, text);
        QVERIFY(e.messages.shown.isEmpty());
        // A failed load neither rewrites nor drops what was kept, damaged or not.
        QCOMPARE(ReadAll(e.KeptListPath()), before);

        if (!marked.isEmpty()) {
            // A marked project is still a target: its send runs, and fails as any send to
            // a service that cannot be reached does, with the editor kept.
            e.sender.result = 1;
            e.dlg->SendPicture(e.Offered(marked[0]));
            QCOMPARE(e.sender.sent.size(), 1);
            QCOMPARE(e.sender.sent[0].project->m_strName, marked[0]);
            QCOMPARE(e.dlg->State(), EditorState::Editing);
            QCOMPARE(e.messages.shown.size(), 1);
            QVERIFY(e.messages.shown[0].text.startsWith(
                QStringLiteral("Quorvel cannot talk to the internet.")));
            e.sender.result = 0;
        }
        const qsizetype sends = e.sender.sent.size();
        e.dlg->SendPicture(e.Offered(QStringLiteral("Save")));
        QCOMPARE(e.sender.sent.size(), sends + 1);
        QCOMPARE(e.sender.sent.back().project->m_strName, QStringLiteral("Save"));
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        QCOMPARE(e.notifier.sent.size(), 1); // once for the opening, whatever followed
    }

    // Where no notification can be shown, the word comes in a box that leaves the editor
    // open.
    void withoutNotificationsTheFailureIsABoxOverTheOpenEditor()
    {
        Editor e;
        e.notifier.shows = false;
        e.StopService();
        QVERIFY(e.Open());
        QCOMPARE(e.messages.shown.size(), 1);
        QCOMPARE(e.messages.shown[0].text, CFullScreenDlg::UnreachableListText(1, false));
        QCOMPARE(e.messages.shown[0].icon, IMessages::Icon::Information);
        QCOMPARE(e.messages.visibleAtShow, QList<bool>{true});
        QCOMPARE(e.dlg->State(), EditorState::Editing);
        QVERIFY(e.dlg->isVisible());
    }

    // The kept list is the user's alone, follows what the service last gave, and goes with
    // the account.
    void keptListIsPrivateAndFollowsTheService()
    {
        Editor e;
        e.server.SetDefault(Answer(200, "<projects><project><id>7</id><name>Bugs</name></project>"
                                        "<project><id>8</id><name>Docs</name>"
                                        "<use-png>false</use-png><product-versions>"
                                        "<product-version><id>3</id><full-name>2.0</full-name>"
                                        "</product-version></product-versions></project>"
                                        "</projects>"));
        QVERIFY(e.Open());
        e.dlg->OnCancel();
        struct stat kept = {};
        QCOMPARE(::stat(QFile::encodeName(e.KeptListPath()).constData(), &kept), 0);
        QCOMPARE(kept.st_mode & 07777, mode_t(0600));

        e.DropRequests();
        QVERIFY(e.Open());
        QCOMPARE(e.toolbars.projects->size(), size_t(2) + size_t(kLocalTargets.size()));
        const CProject* docs = e.Offered(QStringLiteral("Docs"));
        QVERIFY(docs && !docs->m_bReachable && !e.Offered(QStringLiteral("Bugs"))->m_bReachable);
        QCOMPARE(docs->m_nId, 8);
        QVERIFY(!docs->m_bUsePng);
        QCOMPARE(docs->m_versions.size(), size_t(1));
        QCOMPARE(docs->m_versions[0].m_nId, 3);
        QCOMPARE(docs->m_versions[0].m_strFullName, QStringLiteral("2.0"));
        e.dlg->OnCancel();

        // The service is back: its list, nothing marked, nothing said.
        e.server.SetDefault(Answer(200, kProjects));
        e.notifier.sent.clear();
        QVERIFY(e.Open());
        for (const auto& p : *e.toolbars.projects) {
            QVERIFY2(p->m_bReachable, qPrintable(p->m_strName));
        }
        QVERIFY(e.notifier.sent.isEmpty());
        e.dlg->OnCancel();

        QVERIFY(e.dlg->OnCommand(CBaseDialog::kCmdResetCredentials));
        QVERIFY(!QFile::exists(e.KeptListPath()));
    }

    // The sign-in still comes before the list; only its cancel closes the editor, and the
    // user is asked once per opening.
    void signInComesBeforeTheList_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("opens");
        QTest::newRow("stored password refused, sign-in cancelled") << true << false;
        QTest::newRow("nobody signed in, service down") << false << true;
    }
    void signInComesBeforeTheList()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, opens);
        Editor e(nullptr, signedIn);
        if (signedIn) {
            e.server.SetDefault(Answer(401, ""));
        } else {
            e.signIn.signsIn = true;
            e.StopService();
        }
        e.notifier.sent.clear();
        e.Start();
        QCOMPARE(e.signIn.asked, 1);
        QCOMPARE(e.dlg->State() == EditorState::Editing, opens);
        QCOMPARE(e.dlg->isVisible(), opens);
        QVERIFY(e.messages.shown.isEmpty());
        QCOMPARE(e.notifier.sent.size(), opens ? 1 : 0);
        if (opens) {
            QCOMPARE(e.toolbars.projects->size(), size_t(kLocalTargets.size()));
        } else {
            QCOMPARE(e.toolbars.destroyed, e.toolbars.made);
        }
    }

    void withoutStoredUserACancelledSignInCapturesNothing()
    {
        Editor e(nullptr, false);
        // PrintScreen again while the sign-in dialog is open starts nothing more.
        std::optional<EditorState> during;
        e.signIn.during = [&] {
            during = e.dlg->State();
            e.dlg->StartCapture();
        };
        e.dlg->StartCapture();
        QCOMPARE(during, EditorState::Opening);
        QCOMPARE(e.signIn.asked, 1);
        QCOMPARE(e.source.m_nCalls, 0);
        QCOMPARE(e.toolbars.made, 0);
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        QVERIFY(!e.dlg->isVisible());
        QVERIFY(e.messages.shown.isEmpty()); // code 3 shows nothing
    }

    void noQualifyingWindowOpensTheWholeDesktop()
    {
        DesktopOnlySource desktop;
        Editor e(&desktop);
        settings::WriteInt(e.profile, settings::kCaptureType, 2);
        QVERIFY(e.Open());
        QCOMPARE(desktop.types, (QList<int>{2, 1}));
        QCOMPARE(e.dlg->Picture()->Width(), 640);
    }

    void noImageAtAllStaysIdleWithAMessage()
    {
        CImagePictureSource nothing{QImage()};
        Editor e(&nothing);
        e.dlg->StartCapture();
        QCOMPARE(nothing.m_nCalls, 2); // the stored type, then the whole desktop
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        QVERIFY(!e.dlg->isVisible());
        QCOMPARE(e.dlg->Picture(), nullptr);
        QCOMPARE(e.toolbars.made, 0);
        QCOMPARE(e.messages.shown.size(), 1);
        QCOMPARE(e.messages.shown[0].icon, IMessages::Icon::Error);
        QVERIFY(e.messages.shown[0].text.contains(QStringLiteral("screen")));
        // A later start tries again.
        nothing.m_image = Desktop();
        QVERIFY(e.Open());
    }

    // Escape closes the editor; "Reopen Last Capture" brings back the same picture, its
    // markups, crop and undo and redo lists, on the screen and in what would be sent.
    void escapeThenReopenLastCaptureGivesTheSamePixels()
    {
        CImagePictureSource gradient(GradientDesktop(), QRect(100, 50, 300, 200));
        Editor e(&gradient);
        QVERIFY(e.Open());
        MarkUp(*e.dlg);
        const QImage flattened = Flattened(*e.dlg);
        const QImage shown = e.dlg->Canvas().grab().toImage();
        const size_t markups = e.dlg->Picture()->m_markups.size();
        QCOMPARE(markups, size_t(3));

        QTest::keyClick(e.dlg.get(), Qt::Key_Escape);
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        ChooseInTrayMenu(*e.dlg, CBaseDialog::kCmdReopenLast);
        QCOMPARE(e.dlg->State(), EditorState::Editing);
        QVERIFY(e.dlg->isVisible());
        QCOMPARE(gradient.m_nCalls, 1); // reopened, not captured again
        QCOMPARE(e.dlg->Picture()->m_markups.size(), markups);
        QVERIFY(Flattened(*e.dlg) == flattened);
        // The window's size follows the screen it opens on; the picture's area must match.
        const QRect picture(0, 0, 640, 480);
        QVERIFY(e.dlg->Canvas().grab().toImage().copy(picture) == shown.copy(picture));
        QVERIFY(e.messages.shown.isEmpty());
        QTRY_VERIFY(!e.dlg->ProjectListPending());
        QVERIFY(e.toolbars.projects); // the send menu is there as after a capture

        // The undo list goes on where it was: the pen line comes back, then edits go on
        // being kept.
        e.dlg->Canvas().Redo();
        QCOMPARE(e.dlg->Picture()->m_markups.size(), markups + 1);
        const QImage redone = Flattened(*e.dlg);
        QTest::keyClick(e.dlg.get(), Qt::Key_Escape);
        ChooseInTrayMenu(*e.dlg, CBaseDialog::kCmdReopenLast);
        QVERIFY(Flattened(*e.dlg) == redone);
        QCOMPARE(e.sessions.List().size(), size_t(1));
    }

    void reopenWhileTheEditorIsOpenBringsItForward()
    {
        Editor e;
        QVERIFY(e.Open());
        CPicture* open = e.dlg->Picture();
        e.dlg->OnCommand(CBaseDialog::kCmdReopenLast);
        QCOMPARE(e.dlg->State(), EditorState::Editing);
        QCOMPARE(e.dlg->Picture(), open);
        QVERIFY(e.messages.shown.isEmpty());
    }

    void recentCapturesListsTheSessionsAndClears()
    {
        Editor e;
        for (int lines = 1; lines <= 3; ++lines) {
            QVERIFY(e.Open());
            for (int i = 0; i < lines; ++i) {
                Drag(&e.dlg->Canvas(), {{100 + 40 * i, 100}, {120 + 40 * i, 300}});
            }
            QTest::keyClick(e.dlg.get(), Qt::Key_Escape);
        }
        QMenu* recent = tray_menu::FindRecentCaptures(e.dlg->TrayMenu())->menu();
        emit e.dlg->TrayMenu()->aboutToShow();
        QStringList texts;
        for (QAction* action : recent->actions()) {
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        QCOMPARE(texts.size(), 5);
        QCOMPARE(texts.mid(3), (QStringList{"-", "Clear"}));
        QVERIFY(texts[0] >= texts[1] && texts[1] >= texts[2]); // the newest first
        QCOMPARE(texts[0], recent_captures_menu::ItemText(e.sessions.List().front()));
        recent->actions()[2]->trigger(); // the oldest: one line
        QCOMPARE(e.dlg->State(), EditorState::Editing);
        QCOMPARE(e.dlg->Picture()->m_markups.size(), size_t(1));

        // "Clear" keeps the session of the open editor, which stays the last capture.
        ChooseInTrayMenu(*e.dlg, CBaseDialog::kCmdClearRecent);
        QCOMPARE(e.sessions.List().size(), size_t(1));
        QTest::keyClick(e.dlg.get(), Qt::Key_Escape);
        ChooseInTrayMenu(*e.dlg, CBaseDialog::kCmdClearRecent);
        QVERIFY(e.sessions.List().empty());
        emit e.dlg->TrayMenu()->aboutToShow();
        QVERIFY(
            !tray_menu::FindCommand(e.dlg->TrayMenu(), CBaseDialog::kCmdReopenLast)->isEnabled());
        QCOMPARE(recent->actions().size(), 1);
        e.dlg->OnCommand(CBaseDialog::kCmdReopenLast);
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        QCOMPARE(e.messages.shown.size(), 1);
        QCOMPARE(e.messages.shown[0].text, QStringLiteral("There is no capture to reopen."));
    }

    void damagedSessionOpensWhatItCanOrSaysWhy()
    {
        Editor e;
        QVERIFY(e.Open());
        Drag(&e.dlg->Canvas(), {{100, 100}, {300, 300}});
        Drag(&e.dlg->Canvas(), {{300, 100}, {100, 300}});
        QTest::keyClick(e.dlg.get(), Qt::Key_Escape);
        e.journal.Flush();
        const QString id = e.sessions.List().front().id;
        QFile journal(e.sessions.JournalPath(id));
        QVERIFY(journal.open(QIODevice::ReadWrite));
        const QByteArray bytes = journal.readAll();
        QVERIFY(journal.resize(bytes.size() - 40)); // cut into the second line
        journal.close();

        e.dlg->OnCommand(CBaseDialog::kCmdReopenLast);
        QCOMPARE(e.dlg->State(), EditorState::Editing);
        QCOMPARE(e.dlg->Picture()->m_markups.size(), size_t(1));
        QCOMPARE(e.messages.shown.size(), 1);
        QVERIFY(e.messages.shown[0].text.startsWith(QStringLiteral("Only part of the capture")));
        QTest::keyClick(e.dlg.get(), Qt::Key_Escape);

        QVERIFY(QFile::remove(e.sessions.ImagePath(id)));
        e.dlg->OnCommand(CBaseDialog::kCmdReopenLast);
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        QVERIFY(!e.dlg->isVisible());
        QCOMPARE(e.messages.shown.size(), 2);
        QVERIFY(e.messages.shown[1].text.contains(QStringLiteral("cannot be reopened")));
    }

    // A note being typed is no settled edit; its text is kept once the typing pauses, so a
    // crash while it is open loses at most the last moment's letters.
    void typingIntoAnOpenNoteIsKeptAfterAPause()
    {
        Editor e;
        QVERIFY(e.Open());
        e.dlg->Canvas().SetTool(tool::Note);
        Click(&e.dlg->Canvas(), {200, 100});
        QTest::keyClicks(e.dlg->Canvas().NoteEdit(), QStringLiteral("still typing"));
        QVERIFY(e.dlg->Canvas().NoteEdit()->isVisible());
        const auto kept = [&e]() -> QString {
            e.journal.Flush();
            const auto list = e.sessions.List();
            const CSessionStore::Opened opened =
                list.empty() ? CSessionStore::Opened() : e.sessions.Open(list.front().id);
            const CNote* note = opened.picture && opened.picture->m_markups.size() == 1
                                    ? dynamic_cast<const CNote*>(opened.picture->m_markups[0].get())
                                    : nullptr;
            return note ? note->GetText() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(kept(), QStringLiteral("still typing"), 5000);
        QVERIFY(e.dlg->Canvas().NoteEdit()->isVisible()); // the note is still open
        QVERIFY(e.dlg->Canvas().EditNote()->GetText().isEmpty());
    }

    void aSessionThatCannotBeWrittenIsSaidOnce()
    {
        Editor e;
        QFile blocker(e.sessions.Directory()); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(e.Open());
        Drag(&e.dlg->Canvas(), {{100, 100}, {300, 300}});
        Drag(&e.dlg->Canvas(), {{300, 100}, {100, 300}});
        e.journal.Flush();
        QTRY_VERIFY(e.notifier.Find(QStringLiteral("cannot keep this capture")));
        QCoreApplication::processEvents();
        int told = 0;
        for (const INotifier::Message& m : e.notifier.sent) {
            told += m.body.contains(QStringLiteral("cannot keep this capture"));
        }
        QCOMPARE(told, 1);
        QCOMPARE(e.dlg->State(), EditorState::Editing); // the editor goes on
    }

    void toolChangesOnTheCanvasReachTheToolbar()
    {
        Editor e;
        QVERIFY(e.Open());
        const QPoint pos(10, 10);
        QWheelEvent wheel(QPointF(pos), QPointF(e.dlg->Canvas().mapToGlobal(pos)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&e.dlg->Canvas(), &wheel);
        QCOMPARE(e.toolbars.selected, QList<int>{tool::Box});
        Click(&e.dlg->Canvas(), {300, 300});
        QCOMPARE(e.toolbars.selected.size(), 2);
    }

    void exitClosesTheEditorAndEndsTheResidentLife()
    {
        Editor e;
        QVERIFY(e.Open());
        QVERIFY(e.dlg->OnCommand(CBaseDialog::kCmdExit));
        QCOMPARE(e.dlg->Picture(), nullptr);
        QCOMPARE(e.dlg->State(), EditorState::Idle);
        QCOMPARE(e.toolbars.destroyed, 1);
    }
};

QTEST_MAIN(TestFullScreenDlg)
#include "tst_full_screen_dlg.moc"
