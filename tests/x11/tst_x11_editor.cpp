// The resident program itself on a real X server (Xvfb with openbox, started by the CTest
// fixture): the PrintScreen key, the full-screen editor, and how starts of several
// processes meet. Each case has a home of its own (profile, runtime directory) and a
// loopback service that lists the projects, so the editor opens without asking anything.

#include "platform/profile/profile.h"
#include "service/credentials.h"
#include "settings/profile_keys.h"
#include "support/test_http_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

namespace {

const char kProjects[] = "<projects><project><id>7</id><name>Bugs</name></project></projects>";

QString SessionDisplay()
{
    QFile file(qEnvironmentVariable("QUORVEL_X11_SESSION") + "/display");
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed()
                                          : QString();
}

QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

void Key(const char* key)
{
    Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)});
}

bool WaitFor(const std::function<bool()>& condition, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(25);
    }
    return true;
}

// The mapped top-level windows titled "Quorvel" other than the editor's floating toolbar
// (a utility window of the same title): the editor is the only one of them.
QStringList EditorWindows()
{
    QStringList editors;
    const QStringList named =
        Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^Quorvel$")})
            .split('\n', Qt::SkipEmptyParts);
    for (const QString& window : named) {
        if (!Run(QStringLiteral("xprop"),
                 {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE")})
                 .contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY"))) {
            editors << window;
        }
    }
    return editors;
}

QImage Screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// One user's home with the profile of someone who has signed in and made a capture before.
struct Home
{
    Home()
    {
        QDir().mkpath(dir.path() + "/config");
        QDir().mkpath(Runtime());
        QFile::setPermissions(Runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TestHttpServer::Answer list;
        list.body = kProjects;
        server.SetDefault(list);
        settings::WriteInt(profile, settings::kHighlightColour, 360);
        settings::WriteString(profile, settings::kServerName, QStringLiteral("127.0.0.1"));
        settings::WriteInt(profile, settings::kServerPort, server.Port());
        StoreCredentials(profile, QStringLiteral("ann"), QStringLiteral("secret"));
    }
    ~Home()
    {
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QString Runtime() const { return dir.path() + "/runtime"; }

    QProcess* Start(const QStringList& arguments = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", SessionDisplay());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", Runtime());
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(qEnvironmentVariable("QUORVEL_PROGRAM"), arguments);
        process->waitForStarted();
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    // The instance has published itself (its socket is there) and holds the key by then.
    bool WaitResident()
    {
        return WaitFor([this] {
            return !QDir(Runtime()).entryList({QStringLiteral("*.sock")}, QDir::System).isEmpty();
        });
    }

    int Running() const
    {
        int n = 0;
        for (const auto& p : processes) {
            n += p->state() != QProcess::NotRunning;
        }
        return n;
    }

    QTemporaryDir dir;
    Profile profile{dir.path() + "/config"};
    TestHttpServer server;
    std::vector<std::unique_ptr<QProcess>> processes;
};

} // namespace

class TestX11Editor : public QObject
{
    Q_OBJECT

private:
    QProcess* m_window = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(!SessionDisplay().isEmpty(), "no X session: run with the x11 fixture");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // A window to capture: the application capture presets the crop on it.
        m_window = new QProcess(this);
        m_window->start(
            qEnvironmentVariable("QUORVEL_TEST_WINDOW"),
            {"--title", "target", "--size", "400x300", "--pos", "300,200", "--colour", "red"});
        QVERIFY(
            WaitFor([this] { return m_window->canReadLine() || m_window->waitForReadyRead(50); }));
    }
    void cleanupTestCase()
    {
        if (m_window) {
            m_window->kill();
            m_window->waitForFinished();
        }
    }

    void printScreenOpensTheEditorOverTheWholeScreen()
    {
        Home home;
        settings::WriteInt(home.profile, settings::kCaptureType, 2);
        home.Start();
        QVERIFY(home.WaitResident());
        QVERIFY(EditorWindows().isEmpty());
        const QImage before = Screen();
        Key("Print");
        QVERIFY(WaitFor([] { return EditorWindows().size() == 1; }));
        const QString id = EditorWindows().front();
        const QString info = Run("xwininfo", {"-id", id});
        const QSize screen = QGuiApplication::primaryScreen()->size();
        QVERIFY2(
            info.contains(
                QStringLiteral("-geometry %1x%2+0+0").arg(screen.width()).arg(screen.height())),
            qPrintable(info));
        const QString state = Run("xprop", {"-id", id, "_NET_WM_STATE"});
        QVERIFY2(state.contains("_NET_WM_STATE_FULLSCREEN"), qPrintable(state));
        QVERIFY2(state.contains("_NET_WM_STATE_ABOVE"), qPrintable(state));

        // The crop sits on the application window: inside it the picture is as captured,
        // outside it the picture is shaded.
        QImage shown;
        QVERIFY(WaitFor([&] {
            shown = Screen();
            return shown.pixel(500, 350) == before.pixel(500, 350) &&
                   shown.copy(20, 20, 60, 60) != before.copy(20, 20, 60, 60);
        }));
        QCOMPARE(QColor(shown.pixel(500, 350)), QColor(Qt::red));
    }

    void whileOpenPrintScreenAndASecondStartChangeNothing()
    {
        Home home;
        QProcess* first = home.Start();
        QVERIFY(home.WaitResident());
        Key("Print");
        QVERIFY(WaitFor([] { return EditorWindows().size() == 1; }));
        const QString id = EditorWindows().front();
        QTest::qWait(300);
        const QImage open = Screen();

        Key("Print"); // a second capture would shade the shaded picture again
        QTest::qWait(500);
        QCOMPARE(EditorWindows(), QStringList{id});
        QVERIFY(Screen() == open);

        QProcess* second = home.Start();
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        QTest::qWait(300);
        QCOMPARE(EditorWindows(), QStringList{id});
        QVERIFY(Screen() == open);
        QCOMPARE(first->state(), QProcess::Running);

        // Escape closes it; the next key opens a new capture.
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));
        Key("Print");
        QVERIFY(WaitFor([] { return EditorWindows().size() == 1; }));
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));
    }

    void withTheKeySwitchedOffPrintScreenDoesNothing()
    {
        Home home;
        settings::WriteInt(home.profile, settings::kHotKey, 0);
        home.Start();
        QVERIFY(home.WaitResident());
        Key("Print");
        QTest::qWait(1500);
        QVERIFY(EditorWindows().isEmpty());
        QCOMPARE(home.Running(), 1);
    }

    void twoQuickStartsLeaveOneResidentInstance()
    {
        Home home;
        home.Start();
        home.Start();
        QVERIFY(WaitFor([&] { return home.Running() == 1; }));
        QVERIFY(home.WaitResident());
        const QProcess* ended = home.processes[0]->state() == QProcess::NotRunning
                                    ? home.processes[0].get()
                                    : home.processes[1].get();
        QCOMPARE(ended->exitCode(), 0);
        // The one that ended woke the other, which opened a capture.
        QVERIFY(WaitFor([] { return EditorWindows().size() == 1; }));
        QTest::qWait(500);
        QCOMPARE(home.Running(), 1);
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));
    }

    void aSecondStartWhileIdleOpensACaptureInTheFirst()
    {
        Home home;
        QProcess* first = home.Start();
        QVERIFY(home.WaitResident());
        QProcess* second = home.Start();
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitCode(), 0);
        // It returned once the capture had opened.
        QVERIFY(WaitFor([] { return EditorWindows().size() == 1; }, 1000));
        QCOMPARE(first->state(), QProcess::Running);
        Key("Escape");
        QVERIFY(WaitFor([] { return EditorWindows().isEmpty(); }));
    }

    void resetCredentialsWhileRunningTouchesNoGuard()
    {
        Home home;
        QProcess* first = home.Start();
        QVERIFY(home.WaitResident());
        QDir runtime(home.Runtime());
        const auto listing = [&] {
            QStringList entries;
            for (const QFileInfo& f :
                 runtime.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                entries << f.fileName() + " " + f.lastModified().toString(Qt::ISODateWithMs);
            }
            return entries;
        };
        const QStringList guard = listing();
        QProcess* reset = home.Start({"-ResetCreds"});
        QVERIFY(reset->waitForFinished(10000));
        QCOMPARE(reset->exitCode(), 0);
        QCOMPARE(listing(), guard);
        QByteArray user;
        QVERIFY(home.profile.GetProfileBinary("Capture", "User", user));
        QVERIFY(user.isEmpty());
        QTest::qWait(500);
        QVERIFY(EditorWindows().isEmpty()); // the running instance was not woken
        QCOMPARE(first->state(), QProcess::Running);
    }

    void withoutADisplayItSaysSoAndEnds()
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", ":9999");
        env.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("QUORVEL_PROGRAM"));
        QVERIFY(process.waitForFinished(10000));
        QVERIFY(process.exitCode() != 0);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        QVERIFY2(err.contains("X11") && !err.contains('\n'), qPrintable(err));
    }
};

int main(int argc, char** argv)
{
    // The display comes from the fixture, which picks a free one when the tests run.
    qputenv("DISPLAY", SessionDisplay().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestX11Editor test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_x11_editor.moc"
