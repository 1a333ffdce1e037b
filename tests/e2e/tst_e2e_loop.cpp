// The whole loop as a user meets it: the real `quorvel` on Xvfb with openbox and a real
// tray host, against the real reference service on loopback, driven only through X input
// and checked through what a user can see: the screen, the profile file, the service's
// stored items and its web page in a real browser. The steps build on each other and run
// in order: sign-up, an annotated capture, the send, the local targets, a failed send, the
// web site, and the ways out. A step that fails leaves its screenshot, the program's log
// and the service's log in the build tree (QUORVEL_E2E_ARTIFACTS).

#include "e2e/image_checks.h"
#include "e2e/quorvel_program.h"
#include "e2e/service_state.h"
#include "e2e/tcp_forwarder.h"
#include "e2e/x_driver.h"
#include "platform/profile/profile.h"
#include "service/credentials.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace image_checks;

namespace {

// The account the suite creates through the sign-up dialog.
const QString kUser = QStringLiteral("e2ewalker");
const QString kEmail = QStringLiteral("e2e.walker@example.org");
const QString kPassword = QStringLiteral("Walk-the-loop-7");

// The window the captures are made of: a solid colour well away from the toolbar's corner.
const QRgb kTargetColour = qRgb(0x3d, 0x85, 0xc6);
const QString kTargetGeometry = QStringLiteral("640x420");
const QString kTargetPosition = QStringLiteral("400,380");

// Dialog templates (dialog units) and the centres of the controls the suite uses.
const QSize kLoginTemplate(150, 163);
const QSize kSignUpTemplate(272, 193);
const QSize kToolbarTemplate(213, 59);

struct ToolbarControl
{
    QPointF centre;
};
const ToolbarControl kHighlighter{{22.5, 33}};
const ToolbarControl kBox{{54.5, 33}};
const ToolbarControl kNote{{86.5, 33}};
const ToolbarControl kCrop{{118.5, 33}};
const ToolbarControl kUndo{{150.5, 33}};
const ToolbarControl kSend{{186.5, 33}};
const QRectF kHighlighterColourDu(9, 45, 27, 9);
const QRectF kBoxColourDu(41, 45, 27, 9);

// Send menu positions: the account's projects first (a new account has its personal one),
// then the three local targets.
constexpr int kPersonalProject = 0;
constexpr int kEmailTarget = 1;
constexpr int kPrintTarget = 2;
constexpr int kSaveTarget = 3;

// A stored picture and the editor's screen hold the same rendering of the picture; the
// difference allowed between them is this many levels per channel, for anti-aliased edges
// that the screen's 24-bit depth and the encoder may round differently.
constexpr int kPixelTolerance = 8;

QString SessionDir()
{
    return qEnvironmentVariable("QUORVEL_E2E_SESSION");
}

QString SessionDisplay()
{
    QFile file(SessionDir() + "/display");
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed()
                                          : QString();
}

QString ArtifactsDir()
{
    const QString dir = qEnvironmentVariable("QUORVEL_E2E_ARTIFACTS");
    QDir().mkpath(dir);
    return dir;
}

QRect ToRoot(const QRect& window, const QRectF& du)
{
    const QPoint topLeft = DialogPoint(window, kToolbarTemplate, du.topLeft());
    const QPoint bottomRight = DialogPoint(window, kToolbarTemplate, du.bottomRight());
    return QRect(topLeft, bottomRight - QPoint(1, 1));
}

} // namespace

class TestE2eLoop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void firstStartCreatesTheAccount();
    void applicationCaptureOpensOnTheWindowAndEdits();
    void sendFilesTheItemWithTheFlattenedPicture();
    void saveWritesThePictureTypedIntoTheDialog();
    void emailHandsThePictureToTheMailClient();
    void printQueuesAJob();
    void failedSendKeepsThePictureAndRetrySendsOnce();
    void serviceDownStillOpensTheEditorAndSaves();
    void sendKilledWhileTheServiceIsDownArrivesOnceAfterARestart();
    void sendKilledBetweenTheItemAndItsUploadGetsItsUploadAfterARestart();
    void logIntoWebsiteShowsTheItemInABrowser();
    void resetsSecondStartAndExit();

private:
    Profile UserProfile() const { return Profile(Profile::DefaultConfigDir()); }
    int ProfileInt(const char* section, const char* key, int fallback) const
    {
        return UserProfile().GetProfileInt(section, key, fallback);
    }
    QByteArray ProfileBinary(const char* key) const
    {
        QByteArray bytes;
        UserProfile().GetProfileBinary("Capture", key, bytes);
        return bytes;
    }

    // The target window comes to the front and PrintScreen opens the editor on it; returns
    // once the toolbar is on screen and its send menu has had time to fill.
    bool OpenEditorOnTarget();
    QPoint ToolbarPoint(const ToolbarControl& control) const;
    bool ClickToolbar(const ToolbarControl& control);
    // Opens the send menu and chooses the entry at `position`.
    bool SendTo(int position);
    // Waits for the save dialog, types `base` into it and returns the PNG written there once
    // the editor has closed; null when any step failed.
    QImage SaveInTheDialog(const QString& base);
    // Escapes every dialog and the editor after a failed step.
    void RecoverToIdle();
    // Polls the screen until `shows` holds for it or `timeoutMs` passed; the last screenshot.
    QImage ScreenWhen(const std::function<bool(const QImage&)>& shows, int timeoutMs = 10000) const;
    // The screen once two screenshots in a row are the same (a repaint has ended).
    QImage SettledScreen() const;
    // Runs `open` (a click that opens a menu) and waits for the menu to be on screen.
    bool MenuOpens(const std::function<bool()>& open) const;
    // The sends waiting in the program's outbox, as its folder on disk shows them.
    int OutboxEntries() const;
    QString OutboxDir() const;
    // Whether the outbox has seen `service` ("host:port") echo an idempotency key.
    bool OutboxKnowsKeysOf(const QString& service) const;
    bool EditorClosed() const { return !m_program->Editor() && !m_program->Toolbar(); }
    void SaveArtifact(const QImage& image, const QString& name) const;
    // Loads `address` in headless Chromium trusting the service's CA; the DOM as text.
    QString LoadInBrowser(const QString& address, const QString& screenshotPath);

    std::unique_ptr<XDriver> m_x;
    std::unique_ptr<ServiceState> m_service;
    std::unique_ptr<QuorvelProgram> m_program;
    std::unique_ptr<QProcess> m_target;
    quint32 m_targetWindow = 0;
    QRect m_targetFrame;
    // Kept from the editing step for the send step.
    QImage m_editedScreen;
    QRect m_cropRect;
    QRect m_toolbarRect;
};

void TestE2eLoop::initTestCase()
{
    const QString display = SessionDisplay();
    QVERIFY2(!display.isEmpty(), "the end-to-end session is not running");
    m_x = std::make_unique<XDriver>(display);
    m_service = std::make_unique<ServiceState>(SessionDir());
    // The steps expect a service that has never seen the suite's account: an earlier run
    // in the same session (ctest --repeat) created it.
    QVERIFY2(m_service->StartFresh(), "the service could not be started afresh");
    QVERIFY(m_service->Accounts().isEmpty());

    // A first start: the test's own home holds nothing of an earlier run. Then a profile
    // that names the local service, as the run command writes it.
    const QString config = Profile::DefaultConfigDir();
    QVERIFY2(config.startsWith(QDir::homePath() + "/"), qPrintable(config));
    QDir(config).removeRecursively();
    QDir().mkpath(QFileInfo(Profile().FilePath()).path());
    Profile profile;
    QVERIFY(profile.WriteProfileString("Server", "name", m_service->Host()));
    QVERIFY(profile.WriteProfileInt("Server", "port", 443));
    QVERIFY(profile.WriteProfileString("Server", "update", m_service->PluginsHost()));
    QVERIFY(profile.WriteProfileString("Server", "cafile", m_service->CaFile()));
    QVERIFY2(QFile::exists(m_service->CaFile()), qPrintable(m_service->CaFile()));

    const QString work = QDir::homePath() + "/e2e";
    QDir(work).removeRecursively();
    m_program =
        std::make_unique<QuorvelProgram>(*m_x, qEnvironmentVariable("QUORVEL_BINARY"), work);
}

void TestE2eLoop::cleanup()
{
    if (!QTest::currentTestFailed()) {
        return;
    }
    const QString name = QString::fromLatin1(QTest::currentTestFunction());
    SaveArtifact(m_x->Screenshot(), name + ".png");
    QFile::remove(ArtifactsDir() + "/" + name + ".service.log");
    QFile::copy(m_service->LogPath(), ArtifactsDir() + "/" + name + ".service.log");
    QFile::remove(ArtifactsDir() + "/" + name + ".quorvel.log");
    QFile::copy(m_program->LogPath(), ArtifactsDir() + "/" + name + ".quorvel.log");
    qWarning("step %s failed: screenshot and logs in %s", qPrintable(name),
             qPrintable(ArtifactsDir()));
    // The next step starts from the idle program, as far as that can be had.
    m_service->Start();
    RecoverToIdle();
}

void TestE2eLoop::RecoverToIdle()
{
    const QList<quint32> panels = m_x->Search({"--name", "^panel$"});
    const QRect panel = panels.isEmpty() ? QRect() : m_x->Rect(panels.first());
    for (int round = 0; round < 8 && m_program->IsRunning(); ++round) {
        std::optional<XDriver::Window> dialog;
        std::optional<XDriver::Window> editor;
        for (const XDriver::Window& window : m_x->VisibleWindowRectsOf(m_program->Pid())) {
            if (panel.contains(window.rect)) {
                continue;
            }
            if (window.rect == QGuiApplication::primaryScreen()->geometry() ||
                m_x->WindowType(window.id) == "_NET_WM_WINDOW_TYPE_UTILITY") {
                editor = window;
            } else {
                dialog = window;
            }
        }
        const std::optional<XDriver::Window> open = dialog ? dialog : editor;
        if (!open) {
            return;
        }
        m_x->Activate(open->id);
        m_x->Key("Escape");
        XDriver::WaitFor([&] { return !m_x->IsViewable(open->id); }, 2000);
    }
}

QImage TestE2eLoop::ScreenWhen(const std::function<bool(const QImage&)>& shows, int timeoutMs) const
{
    QImage screen;
    XDriver::WaitFor(
        [&] {
            screen = m_x->Screenshot();
            return shows(screen);
        },
        timeoutMs);
    return screen;
}

QImage TestE2eLoop::SaveInTheDialog(const QString& base)
{
    // The editor hides while the save dialog is open; the dialog takes the typed name.
    const bool shown = XDriver::WaitFor(
        [&] {
            for (const XDriver::Window& window : m_x->VisibleWindowRectsOf(m_program->Pid())) {
                if (window.rect.width() > 300 && window.rect.height() > 200 &&
                    window.rect != QGuiApplication::primaryScreen()->geometry()) {
                    return true;
                }
            }
            return false;
        },
        10000);
    if (!shown) {
        qWarning("no save dialog");
        return {};
    }
    QFile::remove(base + ".png");
    SettledScreen(); // typed into once it is drawn
    if (!m_x->Key("ctrl+a") || !m_x->Type(base) || !m_x->Key("Return") ||
        !XDriver::WaitFor([&] { return QFile::exists(base + ".png"); }, 10000) ||
        !XDriver::WaitFor([&] { return EditorClosed(); }, 10000)) {
        return {};
    }
    return QImage(base + ".png", "PNG");
}

QImage TestE2eLoop::SettledScreen() const
{
    QImage last;
    return ScreenWhen([&](const QImage& now) {
        const bool same = now == last;
        last = now;
        return same;
    });
}

bool TestE2eLoop::MenuOpens(const std::function<bool()>& open) const
{
    // The menu is seen by what it draws: the screen changes outside the toolbar (whose
    // button under the pointer may light up).
    const QImage before = m_x->Screenshot();
    const QList<QRect> toolbar{m_toolbarRect.adjusted(-2, -2, 2, 2)};
    return open() &&
           XDriver::WaitFor(
               [&] {
                   return Compare(before, QPoint(0, 0), m_x->Screenshot(), toolbar, 0).pixels > 0;
               },
               5000);
}

void TestE2eLoop::cleanupTestCase()
{
    if (m_program) {
        m_program->Stop();
    }
    if (m_target) {
        m_target->kill();
        m_target->waitForFinished(2000);
    }
    // A step may have left the service stopped.
    if (m_service) {
        m_service->Start();
    }
}

void TestE2eLoop::SaveArtifact(const QImage& image, const QString& name) const
{
    image.save(ArtifactsDir() + "/" + name);
}

QPoint TestE2eLoop::ToolbarPoint(const ToolbarControl& control) const
{
    return DialogPoint(m_toolbarRect, kToolbarTemplate, control.centre);
}

bool TestE2eLoop::ClickToolbar(const ToolbarControl& control)
{
    return m_x->Click(ToolbarPoint(control));
}

bool TestE2eLoop::OpenEditorOnTarget()
{
    if (!m_x->Activate(m_targetWindow) || !m_x->Key("Print")) {
        return false;
    }
    if (!XDriver::WaitFor([&] { return m_program->Editor() && m_program->Toolbar(); }, 15000)) {
        return false;
    }
    m_toolbarRect = m_program->Toolbar()->rect;
    // The project list loads right after the toolbar opened, before the toolbar's buttons
    // are drawn (the editor closes again at once when it cannot): ready once the toolbar
    // shows more than one colour and the screen has stopped changing.
    QImage last;
    const bool ready = XDriver::WaitFor(
        [&] {
            const QImage now = m_x->Screenshot();
            const QImage bar = now.copy(m_toolbarRect);
            const bool settled = now == last;
            last = now;
            return settled && bar.convertToFormat(QImage::Format_Indexed8).colorCount() > 1;
        },
        15000);
    return ready && m_program->Editor().has_value();
}

bool TestE2eLoop::SendTo(int position)
{
    if (!MenuOpens([&] { return ClickToolbar(kSend); })) {
        return false;
    }
    for (int i = 0; i <= position; ++i) {
        if (!m_x->Key("Down")) {
            return false;
        }
    }
    return m_x->Key("Return");
}

void TestE2eLoop::firstStartCreatesTheAccount()
{
    QVERIFY(m_program->Start());

    // First start: the sign-in prompt, and from its link the sign-up dialog.
    const std::optional<XDriver::Window> login = m_program->WaitForDialog("Login", 20000);
    QVERIFY2(login, "no sign-in dialog at the first start");
    QVERIFY(m_x->Click(DialogPoint(login->rect, kLoginTemplate, {30, 61})));

    const std::optional<XDriver::Window> signUp = m_program->WaitForDialog("Account Creation");
    QVERIFY2(signUp, "the link did not open the sign-up dialog");
    const struct
    {
        QPointF centre;
        QString text;
    } fields[] = {
        {{183, 36}, kUser}, {{183, 67}, kEmail}, {{183, 98}, kPassword}, {{183, 129}, kPassword}};
    for (const auto& field : fields) {
        QVERIFY(m_x->Click(DialogPoint(signUp->rect, kSignUpTemplate, field.centre)));
        QVERIFY(m_x->Type(field.text));
    }
    QVERIFY(m_x->Click(DialogPoint(signUp->rect, kSignUpTemplate, {240, 179})));

    // "Account Created": no social links now.
    QVERIFY2(m_program->WaitForDialog("Account Created", 20000), "the account was not created");
    QVERIFY(m_x->Key("n"));
    QVERIFY(XDriver::WaitFor([&] {
        return !m_program->Dialog("Account Created") && !m_program->Dialog("Login") &&
               !m_program->Dialog("Account Creation");
    }));

    // The account exists on the service.
    QTRY_VERIFY_WITH_TIMEOUT(m_service->Accounts().contains(kUser), 10000);

    // The profile holds both values, encrypted: neither text appears in the file, and the
    // program's own decryption gives them back.
    QTRY_VERIFY(!ProfileBinary("User").isEmpty() && !ProfileBinary("Pwd").isEmpty());
    QFile ini(UserProfile().FilePath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray raw = ini.readAll();
    QVERIFY(!raw.contains(kUser.toUtf8()));
    QVERIFY(!raw.contains(kPassword.toUtf8()));
    QString user;
    QString password;
    ReadCredentials(UserProfile(), user, password);
    QCOMPARE(user, kUser);
    QCOMPARE(password, kPassword);

    // Resident in the tray.
    QTRY_VERIFY_WITH_TIMEOUT(!m_program->TrayIcon().isNull(), 10000);
}

void TestE2eLoop::applicationCaptureOpensOnTheWindowAndEdits()
{
    // "&Set Capture" > "&Application".
    QVERIFY(m_program->TrayMenu({"s", "a"}));
    QTRY_COMPARE(ProfileInt("Capture", "Type", 3), 2);

    m_target = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    m_target->setProcessEnvironment(environment);
    m_target->start(qEnvironmentVariable("QUORVEL_TEST_WINDOW"),
                    {"--title", "Quorvel e2e target", "--size", kTargetGeometry, "--pos",
                     kTargetPosition, "--colour", QColor(kTargetColour).name()});
    QVERIFY(m_target->waitForReadyRead(15000));
    m_targetWindow = m_target->readLine().trimmed().toUInt();
    QVERIFY(m_targetWindow != 0);
    m_targetFrame = m_x->FrameRect(m_targetWindow);
    const QRect client = m_x->Rect(m_targetWindow);

    const QImage desktop = m_x->Screenshot();
    QVERIFY(OpenEditorOnTarget());
    QImage screen = m_x->Screenshot();
    SaveArtifact(screen, "editor-opened.png");

    // The crop is preset on the window: the desktop around it is hatched over, the window
    // itself is shown as it was.
    const QRect left(m_targetFrame.left() - 14, m_targetFrame.top() + 40, 10, 80);
    const QRect right(m_targetFrame.right() + 5, m_targetFrame.top() + 40, 10, 80);
    const QRect above(m_targetFrame.left() + 40, m_targetFrame.top() - 14, 80, 10);
    const QRect inside = client.adjusted(6, 6, -6, -6);
    QVERIFY2(ChangedShare(desktop, screen, left) > 0.9, "no crop shading left of the window");
    QVERIFY2(ChangedShare(desktop, screen, right) > 0.9, "no crop shading right of the window");
    QVERIFY2(ChangedShare(desktop, screen, above) > 0.9, "no crop shading above the window");
    QVERIFY2(ChangedShare(desktop, screen, inside) < 0.001, "the window is not shown as it was");

    const QPoint origin = client.topLeft();
    // A highlighter stroke (the tool every capture starts with).
    QImage before = screen;
    QVERIFY(m_x->Drag(origin + QPoint(60, 80), origin + QPoint(300, 90)));
    const auto stroke = [&](const QImage& s) {
        return ChangedShare(before, s, QRect(origin + QPoint(100, 80), QSize(150, 8))) > 0.8;
    };
    screen = ScreenWhen(stroke);
    QVERIFY2(stroke(screen), "the highlighter stroke is not on screen");

    // A box.
    QVERIFY(ClickToolbar(kBox));
    QTRY_COMPARE(ProfileInt("Capture", "Tool", 1), 2);
    before = m_x->Screenshot();
    QVERIFY(m_x->Drag(origin + QPoint(60, 140), origin + QPoint(220, 240)));
    const auto box = [&](const QImage& s) {
        return ChangedShare(before, s, QRect(origin + QPoint(57, 180), QSize(7, 20))) > 0.5;
    };
    QVERIFY2(box(ScreenWhen(box)), "the box's left edge is not on screen");

    // A note, typed in place.
    QVERIFY(ClickToolbar(kNote));
    QTRY_COMPARE(ProfileInt("Capture", "Tool", 1), 7);
    before = m_x->Screenshot();
    QVERIFY(m_x->Click(origin + QPoint(320, 150)));
    // Typed once the note's edit box is there.
    QVERIFY2(
        ChangedShare(before, SettledScreen(), QRect(origin + QPoint(300, 130), QSize(80, 60))) > 0,
        "no note opened where it was clicked");
    QVERIFY(m_x->Type("Seen end to end"));
    QVERIFY(m_x->Key("Escape"));
    const auto note = [&](const QImage& s) {
        return ChangedShare(before, s, QRect(origin + QPoint(320, 150), QSize(60, 20))) > 0.5;
    };
    QVERIFY2(note(ScreenWhen(note)), "the note is not on screen");

    // One more box, taken back with Undo: the screen is as before it.
    QVERIFY(ClickToolbar(kBox));
    before = m_x->Screenshot();
    QVERIFY(m_x->Drag(origin + QPoint(420, 260), origin + QPoint(560, 360)));
    const auto secondBox = [&](const QImage& s) {
        return ChangedShare(before, s, QRect(origin + QPoint(417, 300), QSize(7, 20))) > 0.5;
    };
    QVERIFY(secondBox(ScreenWhen(secondBox)));
    QVERIFY(ClickToolbar(kUndo));
    const auto undone = [&](const QImage& s) {
        return ChangedShare(before, s, QRect(origin + QPoint(400, 240), QSize(180, 140))) < 0.001;
    };
    QVERIFY2(undone(ScreenWhen(undone)), "Undo did not take the newest box back");

    // The wheel over the canvas cycles the tools, and the toolbar follows: towards the user
    // the box (stored as the tool, its colour strip shown instead of the highlighter's),
    // away from the user the note again.
    const QRect highlighterStrip = ToRoot(m_toolbarRect, kHighlighterColourDu);
    const QRect boxStrip = ToRoot(m_toolbarRect, kBoxColourDu);
    const QImage onBoxBefore = m_x->Screenshot();
    QVERIFY(ClickToolbar(kHighlighter));
    QTRY_COMPARE(ProfileInt("Capture", "Tool", 2), 1);
    QVERIFY(ChangedShare(onBoxBefore, ScreenWhen([&](const QImage& s) {
                             return ChangedShare(onBoxBefore, s, highlighterStrip) > 0.3;
                         }),
                         highlighterStrip) > 0.3);
    const QImage onHighlighter = SettledScreen();
    QVERIFY(m_x->Wheel(origin + QPoint(500, 60), true));
    QTRY_COMPARE(ProfileInt("Capture", "Tool", 1), 2);
    const auto stripsSwapped = [&](const QImage& s) {
        return ChangedShare(onHighlighter, s, highlighterStrip) > 0.3 &&
               ChangedShare(onHighlighter, s, boxStrip) > 0.3;
    };
    QVERIFY2(stripsSwapped(ScreenWhen(stripsSwapped)),
             "the box's colour strip did not take the highlighter's place");
    QVERIFY(m_x->Wheel(origin + QPoint(500, 60), false));
    QTRY_COMPARE(ProfileInt("Capture", "Tool", 2), 1);
    const auto highlighterBack = [&](const QImage& s) {
        return ChangedShare(onHighlighter, s, highlighterStrip) < 0.01;
    };
    QVERIFY2(highlighterBack(ScreenWhen(highlighterBack)),
             "the toolbar did not follow the wheel back to the highlighter");

    // A crop drag inside the window: the new crop replaces the preset one.
    QVERIFY(ClickToolbar(kCrop));
    before = m_x->Screenshot();
    m_cropRect = QRect(origin + QPoint(30, 40), origin + QPoint(590, 390));
    QVERIFY(m_x->Drag(m_cropRect.topLeft(), m_cropRect.bottomRight() + QPoint(1, 1)));
    // After one crop the canvas is back on the highlighter.
    QTRY_COMPARE(ProfileInt("Capture", "Tool", 2), 1);
    const auto outsideShaded = [&](const QImage& s) {
        return ChangedShare(before, s, QRect(origin + QPoint(8, 100), QSize(16, 60))) > 0.9;
    };
    ScreenWhen(outsideShaded);
    m_editedScreen = SettledScreen();
    SaveArtifact(m_editedScreen, "editor.png");
    QVERIFY2(ChangedShare(before, m_editedScreen, QRect(origin + QPoint(8, 100), QSize(16, 60))) >
                 0.9,
             "the window's edge is not outside the new crop");
    QVERIFY2(ChangedShare(before, m_editedScreen, QRect(origin + QPoint(36, 250), QSize(16, 60))) <
                 0.001,
             "the inside of the new crop changed");
}

void TestE2eLoop::sendFilesTheItemWithTheFlattenedPicture()
{
    QVERIFY2(!m_editedScreen.isNull(), "needs the edited capture of the step before");
    QVERIFY(m_program->Editor());
    QCOMPARE(m_service->Items().size(), 0);

    QVERIFY(SendTo(kPersonalProject));
    QTRY_VERIFY_WITH_TIMEOUT(EditorClosed(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->Items().size(), 1, 10000);

    const ServiceState::Item item = m_service->Items().first();
    QCOMPARE(item.subject, QStringLiteral("Quorvel"));
    QVERIFY2(item.captureTitle.startsWith("Zopple - quorvel_test_wi"),
             qPrintable(item.captureTitle));
    const QSize screenSize = QGuiApplication::primaryScreen()->size();
    QCOMPARE(item.screenSize, QString("%1x%2").arg(screenSize.width()).arg(screenSize.height()));
    QCOMPARE(item.screenshots.size(), 1);

    // The stored PNG is the picture as the editor showed it inside the crop, with the logo.
    QImage stored(item.screenshots.first(), "PNG");
    QVERIFY2(!stored.isNull(), qPrintable(item.screenshots.first()));
    SaveArtifact(stored, "stored.png");
    stored = stored.convertToFormat(QImage::Format_RGB32);
    QVERIFY2(qAbs(stored.width() - m_cropRect.width()) <= 1 &&
                 qAbs(stored.height() - m_cropRect.height()) <= 1,
             qPrintable(QString("stored %1x%2, crop %3x%4")
                            .arg(stored.width())
                            .arg(stored.height())
                            .arg(m_cropRect.width())
                            .arg(m_cropRect.height())));
    const QRect logo = LogoRect(stored.size());
    QList<QRect> skip{logo.adjusted(-2, -2, 2, 2),
                      m_toolbarRect.translated(-m_cropRect.topLeft()).adjusted(-2, -2, 2, 2)};
    // The crop's frame is drawn on the screen only.
    const QRect interior = stored.rect().adjusted(2, 2, -2, -2);
    const Mismatch mismatch = [&] {
        QImage inner = stored.copy(interior);
        QList<QRect> innerSkip;
        for (const QRect& r : skip) {
            innerSkip << r.translated(-interior.topLeft());
        }
        return Compare(m_editedScreen, m_cropRect.topLeft() + interior.topLeft(), inner, innerSkip,
                       kPixelTolerance);
    }();
    QVERIFY2(mismatch.pixels == 0,
             qPrintable(QString("%1 pixels differ by more than %2 levels (worst %3), first at "
                                "%4,%5 of the stored picture")
                            .arg(mismatch.pixels)
                            .arg(kPixelTolerance)
                            .arg(mismatch.worst)
                            .arg(mismatch.firstAt.x() + interior.left())
                            .arg(mismatch.firstAt.y() + interior.top())));
    // The logo is there, in the bottom-right corner.
    QVERIFY(logo.isValid());
    QVERIFY2(ChangedShare(m_editedScreen.copy(logo.translated(m_cropRect.topLeft())),
                          stored.copy(logo), QRect(QPoint(0, 0), logo.size()), 12) > 0.05,
             "no logo in the stored picture");
}

void TestE2eLoop::saveWritesThePictureTypedIntoTheDialog()
{
    QVERIFY(m_targetWindow != 0);
    QVERIFY(OpenEditorOnTarget());
    QVERIFY(SendTo(kSaveTarget));

    const QImage saved = SaveInTheDialog(QDir::homePath() + "/saved-capture");
    QVERIFY(!saved.isNull());
    // The preset crop: the window with its frame.
    QCOMPARE(saved.size(), m_targetFrame.size());
    const QRect client = m_x->Rect(m_targetWindow).translated(-m_targetFrame.topLeft());
    QVERIFY(ShareOfColour(saved, client.adjusted(4, 4, -4, -client.height() / 2), kTargetColour) >
            0.99);
}

void TestE2eLoop::emailHandsThePictureToTheMailClient()
{
    QVERIFY(m_targetWindow != 0);
    const qsizetype calls = m_program->MailCalls().size();
    QVERIFY(OpenEditorOnTarget());
    QVERIFY(SendTo(kEmailTarget));

    QTRY_COMPARE_WITH_TIMEOUT(m_program->MailCalls().size(), calls + 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(EditorClosed(), 10000);
    const QStringList arguments = m_program->MailCalls().last();
    const qsizetype subject = arguments.indexOf("--subject");
    QVERIFY2(subject >= 0 && arguments.value(subject + 1) == "Quorvel",
             qPrintable(arguments.join(' ')));
    const qsizetype attach = arguments.indexOf("--attach");
    QVERIFY2(attach >= 0, qPrintable(arguments.join(' ')));
    const QString attachment = arguments.value(attach + 1);
    QCOMPARE(QFileInfo(attachment).fileName(), QStringLiteral("zopple1.png"));
    // Mail attachments go to a private directory, never to a shared /tmp.
    QVERIFY2(!attachment.startsWith("/tmp/zopple"), qPrintable(attachment));
    const QImage mailed(m_program->MailedDir() + "/zopple1.png", "PNG");
    QVERIFY(!mailed.isNull());
    QCOMPARE(mailed.size(), m_targetFrame.size());
}

void TestE2eLoop::printQueuesAJob()
{
    const QDir spool(SessionDir() + "/cups/spool");
    if (!spool.exists()) {
        QSKIP("no print scheduler in this session (it needs root to start)");
    }
    const auto jobs = [&] { return spool.entryList({"d*-001"}, QDir::Files).size(); };
    const qsizetype before = jobs();
    QVERIFY(OpenEditorOnTarget());
    QVERIFY(SendTo(kPrintTarget));
    QTRY_VERIFY_WITH_TIMEOUT(EditorClosed(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(jobs(), before + 1, 15000);
}

void TestE2eLoop::failedSendKeepsThePictureAndRetrySendsOnce()
{
    QVERIFY(m_targetWindow != 0);
    QVERIFY(OpenEditorOnTarget());
    const QPoint origin = m_x->Rect(m_targetWindow).topLeft();
    const QImage opened = SettledScreen();
    QVERIFY(m_x->Drag(origin + QPoint(100, 300), origin + QPoint(400, 320)));
    QVERIFY(ChangedShare(opened, ScreenWhen([&](const QImage& s) {
                             return ChangedShare(opened, s,
                                                 QRect(origin + QPoint(240, 307), QSize(20, 5))) >
                                    0.5;
                         }),
                         QRect(origin + QPoint(240, 307), QSize(20, 5))) > 0.5);
    const QImage edited = SettledScreen();
    const qsizetype items = m_service->Items().size();

    QVERIFY(m_service->Stop());
    QVERIFY(SendTo(kPersonalProject));
    // The editor stays hidden while the user chooses what becomes of the send; the send waits
    // in the outbox meanwhile.
    const std::optional<XDriver::Window> message = m_program->WaitForDialog("Quorvel", 20000);
    QVERIFY2(message, "no question for the failed send");
    QVERIFY(!m_program->Editor());
    QCOMPARE(OutboxEntries(), 1);
    const auto messageShown = [&](const QImage& s) {
        return ChangedShare(edited, s, message->rect) > 0.5;
    };
    const QImage withMessage = ScreenWhen(messageShown);
    SaveArtifact(withMessage, "send-failed.png");
    QVERIFY2(messageShown(withMessage), "the question is not on the screen");
    // Escape is "Back to Editor": the editor comes back and the outbox lets the send go.
    QVERIFY(m_x->Activate(message->id));
    QVERIFY(m_x->Key("Escape"));
    QTRY_VERIFY(!m_program->Dialog("Quorvel"));
    QTRY_VERIFY(m_program->Editor());
    QCOMPARE(OutboxEntries(), 0);
    // The picture is unchanged: the whole screen is as before the send.
    // The pointer now rests on the toolbar, which may show a button as hot; the tray's
    // panel is not the editor's.
    QList<QRect> skip{m_toolbarRect.adjusted(-2, -2, 2, 2)};
    for (quint32 panel : m_x->Search({"--name", "^panel$"})) {
        skip << m_x->Rect(panel);
    }
    const QImage back = ScreenWhen(
        [&](const QImage& s) { return Compare(edited, QPoint(0, 0), s, skip, 2).pixels == 0; });
    const Mismatch changed = Compare(edited, QPoint(0, 0), back, skip, 2);
    QVERIFY2(changed.pixels == 0,
             qPrintable(QString("the editor came back changed: %1 pixels, first at %2,%3")
                            .arg(changed.pixels)
                            .arg(changed.firstAt.x())
                            .arg(changed.firstAt.y())));
    QCOMPARE(m_service->Items().size(), items);

    QVERIFY(m_service->Start());
    QVERIFY(SendTo(kPersonalProject));
    QTRY_VERIFY_WITH_TIMEOUT(EditorClosed(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->Items().size(), items + 1, 10000);
    QThread::msleep(1000);
    QCOMPARE(m_service->Items().size(), items + 1);
}

void TestE2eLoop::serviceDownStillOpensTheEditorAndSaves()
{
    QVERIFY(m_targetWindow != 0);
    // The loads before kept the account's list beside the profile, for the user alone.
    const QString kept = QFileInfo(UserProfile().FilePath()).path() + "/Quorvel-projects.xml";
    QVERIFY2(QFile::exists(kept), qPrintable(kept));
    QCOMPARE(QFile::permissions(kept) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);

    QVERIFY(m_service->Stop());
    // The editor opens and stays open; the failure is said beside it, not in a box.
    QVERIFY(OpenEditorOnTarget());
    QThread::msleep(1000);
    QVERIFY(m_program->Editor());
    QVERIFY(!m_program->Dialog("Quorvel"));

    // The menu still lists the kept project first, marked in red letters, then the local
    // targets: Save works.
    const QImage closed = SettledScreen();
    QVERIFY(MenuOpens([&] { return ClickToolbar(kSend); }));
    const QImage menu = SettledScreen();
    SaveArtifact(menu, "send-menu-offline.png");
    const QRect toolbar = m_toolbarRect.adjusted(-2, -2, 2, 2);
    int marker = 0;
    for (int y = 0; y < menu.height(); ++y) {
        for (int x = 0; x < menu.width(); ++x) {
            const QRgb p = menu.pixel(x, y);
            marker += !toolbar.contains(x, y) && p != closed.pixel(x, y) &&
                      qRed(p) - std::max(qGreen(p), qBlue(p)) > 20;
        }
    }
    QVERIFY2(marker > 10, "no project marked offline in the send menu");
    for (int i = 0; i <= kSaveTarget; ++i) {
        QVERIFY(m_x->Key("Down"));
    }
    QVERIFY(m_x->Key("Return"));
    const QImage saved = SaveInTheDialog(QDir::homePath() + "/saved-without-service");
    QVERIFY(!saved.isNull());
    QCOMPARE(saved.size(), m_targetFrame.size());
    QVERIFY(m_service->Start());
}

void TestE2eLoop::sendKilledWhileTheServiceIsDownArrivesOnceAfterARestart()
{
    QVERIFY(m_targetWindow != 0);
    QVERIFY(OpenEditorOnTarget());
    const qsizetype items = m_service->Items().size();

    QVERIFY(m_service->Stop());
    QVERIFY(SendTo(kPersonalProject));
    QVERIFY2(m_program->WaitForDialog("Quorvel", 20000), "no question for the failed send");
    QCOMPARE(OutboxEntries(), 1);
    // The machine goes down with the question open: nothing had a chance to be tidied up.
    const qint64 pid = m_program->Pid();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    QTRY_VERIFY(!m_program->IsRunning());
    QCOMPARE(OutboxEntries(), 1);

    // The service is back, then the program: the outbox delivers on its own, exactly once.
    QVERIFY(m_service->Start());
    QVERIFY(m_program->Start());
    QTRY_COMPARE_WITH_TIMEOUT(OutboxEntries(), 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->Items().size(), items + 1, 10000);
    QThread::msleep(1000);
    const QList<ServiceState::Item> now = m_service->Items();
    QCOMPARE(now.size(), items + 1);
    QCOMPARE(now.last().screenshots.size(), 1);
    // The item and its upload carried their keys.
    QCOMPARE(m_service->KeysOf(now.last().id).size(), 2);
    // The resident program is ready for the steps after this one.
    QTRY_VERIFY_WITH_TIMEOUT(!m_program->TrayIcon().isNull(), 20000);
}

void TestE2eLoop::sendKilledBetweenTheItemAndItsUploadGetsItsUploadAfterARestart()
{
    QVERIFY(m_targetWindow != 0);
    // The program reaches the service's plain port through a forwarder that can cut it off
    // right after the item request. (A new port, so the program starts anew to use it.)
    TcpForwarder forwarder(80);
    QVERIFY(forwarder.Port() > 0);
    const QString service = QStringLiteral("%1:%2").arg(m_service->Host()).arg(forwarder.Port());
    QVERIFY(UserProfile().WriteProfileInt("Server", "port", forwarder.Port()));
    const auto restoreTls = qScopeGuard([this] {
        UserProfile().WriteProfileInt("Server", "port", 443);
        m_program->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!m_program->TrayIcon().isNull(), 20000);
    });
    QVERIFY(m_program->Start());
    QTRY_VERIFY_WITH_TIMEOUT(!m_program->TrayIcon().isNull(), 20000);
    QVERIFY(OpenEditorOnTarget());
    const qsizetype items = m_service->Items().size();

    forwarder.HoldFrom("POST /items/uploadss ");
    QVERIFY(SendTo(kPersonalProject));
    QTRY_VERIFY_WITH_TIMEOUT(forwarder.Holding(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->Items().size(), items + 1, 10000);
    QCOMPARE(m_service->Items().last().screenshots.size(), 0);
    QCOMPARE(::kill(static_cast<pid_t>(m_program->Pid()), SIGKILL), 0);
    QTRY_VERIFY(!m_program->IsRunning());
    forwarder.StopHolding();
    QCOMPARE(OutboxEntries(), 1);

    QVERIFY(m_program->Start());
    QTRY_VERIFY_WITH_TIMEOUT(!m_program->TrayIcon().isNull(), 20000);
    if (!OutboxKnowsKeysOf(service)) {
        // The upload went out and heard nothing from a service that never showed it honours
        // keys: the entry waits for the user, who sends it from the icon's menu (the outbox
        // sits just above "E&xit").
        QThread::msleep(2000);
        QCOMPARE(OutboxEntries(), 1);
        QVERIFY(m_program->TrayMenu({"Up", "Up", "Right", "Return"}));
    }
    QTRY_COMPARE_WITH_TIMEOUT(OutboxEntries(), 0, 30000);
    QThread::msleep(1000);
    const QList<ServiceState::Item> now = m_service->Items();
    QCOMPARE(now.size(), items + 1);
    QCOMPARE(now.last().screenshots.size(), 1);
    QCOMPARE(m_service->KeysOf(now.last().id).size(), 2);
}

bool TestE2eLoop::OutboxKnowsKeysOf(const QString& service) const
{
    QFile file(OutboxDir() + "/keyed-hosts");
    return file.open(QIODevice::ReadOnly) && file.readAll().split('\n').contains(service.toUtf8());
}

QString TestE2eLoop::OutboxDir() const
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) {
        state = QDir::homePath() + "/.local/state";
    }
    return state + "/quorvel/outbox";
}

int TestE2eLoop::OutboxEntries() const
{
    // An entry is a folder of its own; names starting with a dot are on their way in or out.
    return static_cast<int>(QDir(OutboxDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QString TestE2eLoop::LoadInBrowser(const QString& address, const QString& screenshotPath)
{
    QTemporaryDir home;
    // Trust the service's certificate authority the way a user would: in the browser's
    // certificate store.
    const QString nssdb = home.path() + "/.pki/nssdb";
    QDir().mkpath(nssdb);
    QProcess::execute("certutil", {"-N", "-d", "sql:" + nssdb, "--empty-password"});
    QProcess::execute("certutil", {"-A", "-d", "sql:" + nssdb, "-n", "quorvel-service", "-t", "C,,",
                                   "-i", m_service->CaFile()});

    QStringList arguments{"--headless",
                          "--disable-gpu",
                          "--no-first-run",
                          "--disable-background-networking",
                          "--disable-component-update",
                          "--disable-sync",
                          "--user-data-dir=" + home.path() + "/profile",
                          "--window-size=1280,900",
                          "--dump-dom",
                          "--screenshot=" + screenshotPath,
                          address};
    if (geteuid() == 0) {
        arguments.prepend("--no-sandbox");
    }
    QProcess chromium;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    chromium.setProcessEnvironment(environment);
    chromium.start("chromium", arguments);
    if (!chromium.waitForFinished(60000)) {
        chromium.kill();
        chromium.waitForFinished(2000);
        return {};
    }
    return QString::fromUtf8(chromium.readAllStandardOutput());
}

void TestE2eLoop::logIntoWebsiteShowsTheItemInABrowser()
{
    const QList<ServiceState::Item> items = m_service->Items();
    QVERIFY(!items.isEmpty());
    const qsizetype opened = m_program->OpenedAddresses().size();
    QVERIFY(m_program->TrayMenu({"l"}));
    QTRY_COMPARE_WITH_TIMEOUT(m_program->OpenedAddresses().size(), opened + 1, 10000);
    const QString address = m_program->OpenedAddresses().last();
    QVERIFY2(
        address.startsWith("https://" + m_service->Host() + "/sessions/new?remote_login_code="),
        qPrintable(address));

    const QString shot = ArtifactsDir() + "/web.png";
    QFile::remove(shot);
    const QString dom = LoadInBrowser(address, shot);
    QVERIFY2(dom.contains(items.first().captureTitle.toHtmlEscaped()), qPrintable(dom.left(2000)));
    QVERIFY(dom.contains("Quorvel"));
    QVERIFY2(dom.contains("<img"), "the page shows no screenshot");
    const QImage page(shot, "PNG");
    QVERIFY(!page.isNull());
    // The screenshot's thumbnail shows the captured window's colour.
    QVERIFY2(ShareOfColour(page, page.rect(), kTargetColour, 16) > 0.002,
             "the screenshot is not shown on the page");
    const QString docs = qEnvironmentVariable("QUORVEL_E2E_DOCS");
    if (!docs.isEmpty()) {
        QFile::remove(docs + "/web.png");
        QVERIFY(QFile::copy(shot, docs + "/web.png"));
        if (!QFile::exists(docs + "/editor.png")) {
            QFile::copy(ArtifactsDir() + "/editor.png", docs + "/editor.png");
        }
    }
}

void TestE2eLoop::resetsSecondStartAndExit()
{
    QVERIFY(m_program->IsRunning());
    QVERIFY(!ProfileBinary("User").isEmpty());

    // -resetcreds in any letter case empties both values and ends at once; the resident
    // instance stays.
    QCOMPARE(m_program->RunOnce({"-ResetCreds"}), 0);
    QVERIFY(ProfileBinary("User").isEmpty());
    QVERIFY(ProfileBinary("Pwd").isEmpty());
    // The account's kept project list goes with it.
    const QString kept = QFileInfo(UserProfile().FilePath()).path() + "/Quorvel-projects.xml";
    QVERIFY(!QFile::exists(kept));
    QVERIFY(m_program->IsRunning());

    // A second start wakes the first: with nobody signed in it asks for the sign-in, then
    // captures; the second process ends once the first has handled it.
    QProcess second;
    second.setProcessEnvironment(m_program->Environment());
    second.start(qEnvironmentVariable("QUORVEL_BINARY"), {});
    QVERIFY(second.waitForStarted());
    const std::optional<XDriver::Window> login = m_program->WaitForDialog("Login", 20000);
    QVERIFY2(login, "the second start did not wake the first");
    QVERIFY(m_x->Click(DialogPoint(login->rect, kLoginTemplate, {75, 48})));
    QVERIFY(m_x->Type(kUser));
    QVERIFY(m_x->Click(DialogPoint(login->rect, kLoginTemplate, {75, 92})));
    QVERIFY(m_x->Type(kPassword));
    QVERIFY(m_x->Key("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(m_program->Editor().has_value(), 20000);
    // It may have ended already while the editor was waited for: then it is not waited for
    // again (waitForFinished says false for a process that has ended).
    if (second.state() != QProcess::NotRunning && !second.waitForFinished(20000)) {
        // Say where it waits: the failure is rare and the process is gone after the test.
        const QString stacks = "second start:\n" + ThreadBacktraces(second.processId()) +
                               "\nresident:\n" + ThreadBacktraces(m_program->Pid());
        QWARN(qPrintable(stacks));
        QFile file(ArtifactsDir() + "/second-start.stacks.txt");
        if (file.open(QIODevice::WriteOnly)) {
            file.write(stacks.toUtf8());
        }
        QFAIL("the second start did not end once the editor was open");
    }
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(!ProfileBinary("User").isEmpty());

    // Escape closes the editor; "&Reset Credentials" forgets the account again.
    QVERIFY(m_x->Key("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(EditorClosed(), 10000);
    QVERIFY(m_program->TrayMenu({"r"}));
    QTRY_VERIFY(ProfileBinary("User").isEmpty() && ProfileBinary("Pwd").isEmpty());
    QVERIFY(!QFile::exists(kept));
    QVERIFY(m_program->IsRunning());

    // "E&xit" ends the program.
    QVERIFY(m_program->TrayMenu({"x"}));
    QCOMPARE(m_program->WaitForExit(10000), 0);
}

int main(int argc, char** argv)
{
    // The test is a client of the session's display too: it reads the screen from there.
    qputenv("DISPLAY", SessionDisplay().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestE2eLoop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_loop.moc"
