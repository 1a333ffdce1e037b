// The resident program in a Wayland session (sway, headless; the session of tests/wayland), as
// a user meets it there: its icon is a status-notifier item (also when the panel starts after
// it), PrintScreen bound in sway to `quorvel --capture` opens the editor, Copy puts the picture
// on the compositor's clipboard (read back by wl-paste), the whole loop (capture, annotate,
// send to the reference service on loopback) stores the picture the editor showed, and Email,
// Print and Help go through the session's real xdg-email, lp and xdg-open. The steps share
// one resident program and run in order. The program and every tool run inside the session as
// its user; this test drives them from outside and reads back what they left in its files.
#include "platform/profile/profile.h"
#include "service/credentials.h"
#include "wayland/wayland_session.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <optional>
#include <unistd.h>

using namespace wayland_test;

namespace {

const QString kUser = QStringLiteral("waylandwalker");
const QString kPassword = QStringLiteral("Walk-on-wayland-7");

// Where the toolbar is placed (the profile's remembered position), away from the stroke.
const QPoint kToolbarAt(120, 120);
// The toolbar's template in dialog units, and its send button's centre.
const QSizeF kToolbarTemplate(213, 59);
const QPointF kSendButtonDu(186.5, 33);
const QPointF kHelpButtonDu(175, 12);
// The box drawn in the loop, in screen pixels.
const QRect kStroke(QPoint(700, 450), QPoint(1100, 750));

int FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QString Binary()
{
    return qEnvironmentVariable("QUORVEL_BINARY");
}

// A sway command; false when sway said no.
bool Swaymsg(const QStringList& arguments, QByteArray* output = nullptr)
{
    return Run(QStringList{QStringLiteral("swaymsg")} + arguments, output);
}

// The views in sway's tree: name, full-screen state and whether they are seen, depth first.
struct View
{
    QString name;
    QString appId;
    bool fullscreen = false;
    bool visible = false;
};

void CollectViews(const QJsonObject& node, QList<View>& views)
{
    if (node.contains(QStringLiteral("pid"))) {
        views << View{node.value(QStringLiteral("name")).toString(),
                      node.value(QStringLiteral("app_id")).toString(),
                      node.value(QStringLiteral("fullscreen_mode")).toInt() != 0,
                      node.value(QStringLiteral("visible")).toBool()};
    }
    for (const char* key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(key)).toArray()) {
            CollectViews(child.toObject(), views);
        }
    }
}

QList<View> Views()
{
    QByteArray tree;
    QList<View> views;
    if (Swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree"), QStringLiteral("-r")}, &tree)) {
        CollectViews(QJsonDocument::fromJson(tree).object(), views);
    }
    return views;
}

// What is on screen, for a failure's message.
QByteArray DescribeViews()
{
    QStringList names;
    for (const View& view : Views()) {
        names << view.name + (view.fullscreen ? QStringLiteral(" (full screen)") : QString()) +
                     (view.visible ? QString() : QStringLiteral(" (hidden)"));
    }
    return names.join(QStringLiteral(", ")).toUtf8();
}

bool EditorOnScreen()
{
    for (const View& view : Views()) {
        if (view.name == QLatin1String("Quorvel") && view.fullscreen && view.visible) {
            return true;
        }
    }
    return false;
}

bool NotificationOnScreen()
{
    for (const View& view : Views()) {
        if (view.visible && view.appId.contains(QLatin1String("notifyd"))) {
            return true;
        }
    }
    return false;
}

// Whether a status-notifier item is registered at the watcher of the session's bus (or of the
// bus that `busVariable`, "DBUS_SESSION_BUS_ADDRESS=...", names).
bool IconRegistered(const QString& busVariable)
{
    QStringList command{QStringLiteral("gdbus"),
                        QStringLiteral("call"),
                        QStringLiteral("--session"),
                        QStringLiteral("-d"),
                        QStringLiteral("org.kde.StatusNotifierWatcher"),
                        QStringLiteral("-o"),
                        QStringLiteral("/StatusNotifierWatcher"),
                        QStringLiteral("-m"),
                        QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                        QStringLiteral("org.kde.StatusNotifierWatcher"),
                        QStringLiteral("RegisteredStatusNotifierItems")};
    if (!busVariable.isEmpty()) {
        command = QStringList{QStringLiteral("env"), busVariable} + command;
    }
    QByteArray items;
    return Run(command, &items) && items.contains("StatusNotifierItem");
}

bool Keys(const QStringList& arguments)
{
    return Run(QStringList{QStringLiteral("wtype")} + arguments);
}

// How many pixels of `a` and `b` differ inside `area` (by more than `tolerance` per channel).
int Differing(const QImage& a, const QImage& b, const QRect& area, int tolerance = 0)
{
    int n = 0;
    const QRect inside = area & a.rect() & b.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance ||
                std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance) {
                ++n;
            }
        }
    }
    return n;
}

// The bounding rectangle of the pixels where `a` and `b` differ inside `area`.
QRect DifferenceBounds(const QImage& a, const QImage& b, const QRect& area)
{
    QRect bounds;
    const QRect inside = area & a.rect() & b.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

} // namespace

class TestWaylandShell : public QObject
{
    Q_OBJECT

    QTemporaryDir m_service; // the service's data (root's, outside the session)
    QString m_home;          // the program's home inside the session
    QString m_profilePath;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    QSize m_screen;
    QProcess m_resident;
    QProcess m_input;     // a pointer and a keyboard for the seat
    QTemporaryDir m_cups; // a print scheduler of the test's own, when one can run
    QProcess m_cupsd;
    bool m_bPrinting = false;

    QStringList ProgramCommand(const QStringList& arguments) const
    {
        // The session's own home would do as well; this one starts from the test's profile.
        return QStringList{QStringLiteral("env"), QStringLiteral("QT_QPA_PLATFORM=wayland"),
                           QStringLiteral("HOME=") + m_home,
                           QStringLiteral("XDG_CONFIG_HOME=") + m_home + QStringLiteral("/config"),
                           QStringLiteral("XDG_CACHE_HOME=") + m_home + QStringLiteral("/cache"),
                           QStringLiteral("XDG_DATA_HOME=") + m_home + QStringLiteral("/data"),
                           QStringLiteral("XDG_STATE_HOME=") + m_home + QStringLiteral("/state"),
                           // The mail client's stand-in: xdg-email's own hook, found first.
                           QStringLiteral("PATH=") + m_home + QStringLiteral("/bin:") +
                               qEnvironmentVariable("PATH"),
                           QStringLiteral("CUPS_SERVER=") + CupsSocket(), Binary()} +
               arguments;
    }

    QString CupsSocket() const { return m_cups.filePath(QStringLiteral("cups.sock")); }

    // A print scheduler with one file queue as its default destination; its jobs stay in
    // its spool. cupsd runs its filters as the lp user, so only root can start it.
    bool StartPrintService()
    {
        if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/sbin/cupsd"))) {
            return false;
        }
        const QString root = m_cups.path();
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                        QFile::ExeGroup);
        for (const char* dir : {"spool", "cache", "state", "log"}) {
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(dir));
        }
        const auto write = [&root](const char* name, const QString& text) {
            QFile file(root + QLatin1Char('/') + QLatin1String(name));
            return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0;
        };
        write("cupsd.conf", QStringLiteral("Listen %1\nLogLevel warn\nPreserveJobFiles Yes\n"
                                           "<Location />\nOrder allow,deny\nAllow all\n"
                                           "</Location>\n")
                                .arg(CupsSocket()));
        write("cups-files.conf",
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\n"
                             "StateDir %1/state\nErrorLog %1/log/error_log\nAccessLog "
                             "%1/log/access_log\nPageLog %1/log/page_log\nFileDevice Yes\n"
                             "User lp\nGroup lp\n")
                  .arg(root));
        m_cupsd.start(QStringLiteral("/usr/sbin/cupsd"),
                      {QStringLiteral("-f"), QStringLiteral("-c"),
                       root + QStringLiteral("/cupsd.conf"), QStringLiteral("-s"),
                       root + QStringLiteral("/cups-files.conf")});
        if (!m_cupsd.waitForStarted(5000) ||
            !QTest::qWaitFor([this] { return QFile::exists(CupsSocket()); }, 5000)) {
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), CupsSocket());
        for (const QStringList& command :
             {QStringList{QStringLiteral("-p"), QStringLiteral("quorvel-wayland"),
                          QStringLiteral("-E"), QStringLiteral("-v"),
                          QStringLiteral("file:///dev/null")},
              QStringList{QStringLiteral("-d"), QStringLiteral("quorvel-wayland")}}) {
            QProcess lpadmin;
            lpadmin.setProcessEnvironment(env);
            lpadmin.start(QStringLiteral("lpadmin"), command);
            if (!lpadmin.waitForFinished(10000) || lpadmin.exitCode() != 0) {
                return false;
            }
        }
        return true;
    }
    // The files of the jobs the scheduler has taken.
    QStringList PrintedFiles() const
    {
        QStringList files;
        const QDir spool(m_cups.filePath(QStringLiteral("spool")));
        for (const QString& name : spool.entryList({QStringLiteral("d*")}, QDir::Files)) {
            files << spool.filePath(name);
        }
        return files;
    }

    QJsonArray Query(const QString& sql) const
    {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {QStringLiteral("-readonly"), QStringLiteral("-json"),
                      m_service.filePath(QStringLiteral("quorvel.sqlite")), sql});
        if (!sqlite.waitForFinished(10000) || sqlite.exitCode() != 0) {
            return {};
        }
        return QJsonDocument::fromJson(sqlite.readAllStandardOutput()).array();
    }
    // The stored screenshot files of every item, oldest first.
    QStringList StoredScreenshots() const
    {
        QStringList files;
        for (const QJsonValue& row : Query(QStringLiteral(
                 "SELECT stored_name FROM files WHERE screenshot = 1 ORDER BY id"))) {
            files << m_service.filePath(
                QStringLiteral("store/files/") +
                row.toObject().value(QStringLiteral("stored_name")).toString());
        }
        return files;
    }

    int LocalService(const QString& command)
    {
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/config"));
        env.insert(QStringLiteral("QUORVEL_SERVICE_BINARY"),
                   qEnvironmentVariable("QUORVEL_SERVER"));
        env.insert(QStringLiteral("QUORVEL_SERVICE_DATA"), m_service.path());
        env.insert(QStringLiteral("QUORVEL_SERVICE_HTTP_PORT"), QString::number(m_httpPort));
        env.insert(QStringLiteral("QUORVEL_SERVICE_HTTPS_PORT"), QString::number(m_httpsPort));
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        script.start(qEnvironmentVariable("QUORVEL_LOCAL_SERVICE"), {command});
        return script.waitForFinished(60000) ? script.exitCode() : -1;
    }

    // Opens the editor through the capture command and waits until it is on screen.
    bool OpenEditor()
    {
        QProcess capture;
        Start(capture, ProgramCommand({QStringLiteral("--capture")}));
        if (!capture.waitForFinished(30000) || capture.exitCode() != 0) {
            capture.kill();
            capture.waitForFinished();
            return false;
        }
        return WaitForEditor();
    }
    // The editor on screen, and given the keyboard (the compositor's focus follows the map).
    static bool WaitForEditor(int timeoutMs = 15000)
    {
        if (!QTest::qWaitFor(EditorOnScreen, timeoutMs)) {
            return false;
        }
        QTest::qWait(500);
        return true;
    }
    bool CloseEditor()
    {
        if (Keys({QStringLiteral("-k"), QStringLiteral("Escape")}) &&
            QTest::qWaitFor([] { return !EditorOnScreen(); }, 10000)) {
            return true;
        }
        qWarning("the editor stays: %s", DescribeViews().constData());
        return false;
    }
    // A still screen: no notification passing over it, the pointer parked in the corner
    // that the product logo of a flattened picture covers (the compositor draws the cursor
    // into the screen, so the captures hold it too).
    QImage StillScreen()
    {
        (void)PointerAt(QPoint(m_screen.width() - 2, m_screen.height() - 2));
        // A notification still up after this long is part of the screen for the comparison.
        (void)QTest::qWaitFor([] { return !NotificationOnScreen(); }, 20000);
        return Grim().convertToFormat(QImage::Format_RGB32);
    }
    // Where the flattened picture may carry the product logo (and the parked pointer).
    QRect LogoCorner() const
    {
        return QRect(m_screen.width() - 480, m_screen.height() - 160, 480, 160);
    }
    // Blanks the logo corner and `more`, for comparing the rest.
    QImage Without(QImage image, const QRect& more = {}) const
    {
        for (const QRect& area : {LogoCorner(), more}) {
            const QRect inside = area & image.rect();
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    image.setPixel(x, y, 0);
                }
            }
        }
        return image;
    }
    // The editor's screen now, and where its toolbar is on it (what differs from the
    // captured screen near the place the toolbar was given).
    QRect ToolbarOnScreen(const QImage& before, QImage* editor = nullptr)
    {
        QTest::qWait(300);
        const QImage shown = Grim().convertToFormat(QImage::Format_RGB32);
        if (editor) {
            *editor = shown;
        }
        return DifferenceBounds(shown, before, QRect(kToolbarAt - QPoint(10, 10), QSize(600, 250)));
    }
    // Opens the send button's drop-down and chooses its item `index` by the keys.
    bool SendTo(const QRect& toolbar, int index)
    {
        const QPoint send(
            toolbar.left() + int(kSendButtonDu.x() * toolbar.width() / kToolbarTemplate.width()),
            toolbar.top() + int(kSendButtonDu.y() * toolbar.height() / kToolbarTemplate.height()));
        if (!Click(send)) {
            return false;
        }
        QTest::qWait(500);
        QStringList keys;
        for (int i = 0; i <= index; ++i) {
            keys << QStringLiteral("-k") << QStringLiteral("Down");
        }
        return Keys(keys << QStringLiteral("-k") << QStringLiteral("Return"));
    }
    // One command of the virtual input ("move X Y", "down", "up"), done once it answers.
    bool Pointer(const QString& command)
    {
        const QString line =
            command.startsWith(QLatin1String("move "))
                ? command + QStringLiteral(" %1 %2").arg(m_screen.width()).arg(m_screen.height())
                : command;
        m_input.write(line.toLatin1() + '\n');
        while (m_input.waitForReadyRead(5000)) {
            if (m_input.readAll().contains("ok")) {
                return true;
            }
        }
        return false;
    }
    bool PointerAt(QPoint at)
    {
        return Pointer(QStringLiteral("move %1 %2").arg(at.x()).arg(at.y()));
    }
    bool Click(QPoint at)
    {
        return PointerAt(at) && Pointer(QStringLiteral("down")) && Pointer(QStringLiteral("up"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!State().isEmpty() && QFile::exists(State() + QStringLiteral("/env")),
                 "no Wayland session (the fixture of tests/wayland)");
        QVERIFY(m_service.isValid());
        m_home = FilesDir() + QStringLiteral("/shell-home");
        QDir(m_home).removeRecursively();
        QVERIFY(QDir().mkpath(m_home + QStringLiteral("/config")));
        m_profilePath = m_home + QStringLiteral("/config/Ornat Software/Quorvel.ini");
        // xdg-email runs this hook, when it finds one, in place of the mail client.
        QVERIFY(QDir().mkpath(m_home + QStringLiteral("/bin")));
        QFile hook(m_home + QStringLiteral("/bin/xdg-email-hook.sh"));
        QVERIFY(hook.open(QIODevice::WriteOnly));
        hook.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$HOME/mail.log\"\n");
        hook.close();
        hook.setPermissions(hook.permissions() | QFile::ExeOwner | QFile::ExeGroup |
                            QFile::ExeOther | QFile::ReadOther | QFile::ReadGroup);
        // The session's browser, as xdg-open finds it: the default handler of web addresses
        // in the user's mimeapps.list, a desktop entry that records what it is given.
        QFile browser(m_home + QStringLiteral("/bin/record-address"));
        QVERIFY(browser.open(QIODevice::WriteOnly));
        browser.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$HOME/opened.log\"\n");
        browser.close();
        browser.setPermissions(hook.permissions());
        QVERIFY(QDir().mkpath(m_home + QStringLiteral("/data/applications")));
        QFile entry(m_home + QStringLiteral("/data/applications/record-address.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Address recorder\nExec=" +
                    browser.fileName().toUtf8() +
                    " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        entry.close();
        QFile defaults(m_home + QStringLiteral("/config/mimeapps.list"));
        QVERIFY(defaults.open(QIODevice::WriteOnly));
        defaults.write("[Default Applications]\nx-scheme-handler/http=record-address.desktop\n"
                       "x-scheme-handler/https=record-address.desktop\n");
        defaults.close();

        // The reference service on free loopback ports, the profile pointed at it.
        m_httpPort = FreePort();
        m_httpsPort = FreePort();
        QCOMPARE(LocalService(QStringLiteral("start")), 0);
        const QString caFile = m_service.filePath(QStringLiteral("tls/ca.pem"));
        QVERIFY(QFile::exists(caFile));

        // An account, made the way the sign-up dialog makes one.
        QProcess curl;
        curl.start(
            QStringLiteral("curl"),
            {QStringLiteral("-sS"), QStringLiteral("--cacert"), caFile, QStringLiteral("-H"),
             QStringLiteral("Content-Type: application/xml"), QStringLiteral("--data-binary"),
             QStringLiteral("<user><login>%1</login><email>%1@example.org</email>"
                            "<password>%2</password><password_confirmation>%2"
                            "</password_confirmation></user>")
                 .arg(kUser, kPassword),
             QStringLiteral("https://localhost:%1/signup/create?plan=Free").arg(m_httpsPort)});
        QVERIFY(curl.waitForFinished(20000));
        const QByteArray answer = curl.readAllStandardOutput();
        QVERIFY2(answer.contains("<login>" + kUser.toUtf8() + "</login>"), answer.constData());

        {
            Profile profile(m_home + QStringLiteral("/config"));
            QCOMPARE(StoreCredentials(profile, kUser, kPassword), StoreResult::Stored);
            // The program speaks TLS on port 443 only; elsewhere plain HTTP, where the service
            // asks for Digest, so the password still never crosses in the clear.
            profile.WriteProfileInt(QStringLiteral("Server"), QStringLiteral("port"), m_httpPort);
            // Not a first start (no sign-in prompt), the whole screen, the toolbar's place.
            profile.WriteProfileInt(QStringLiteral("Capture"), QStringLiteral("High"), 360);
            profile.WriteProfileInt(QStringLiteral("Capture"), QStringLiteral("Type"), 1);
            profile.WriteProfileInt(QStringLiteral("Toolbar"), QStringLiteral("Left"),
                                    kToolbarAt.x());
            profile.WriteProfileInt(QStringLiteral("Toolbar"), QStringLiteral("Top"),
                                    kToolbarAt.y());
        }

        m_bPrinting = StartPrintService();

        // A pointer and a keyboard for the seat, which has no input devices of its own.
        Start(m_input, {qEnvironmentVariable("QUORVEL_VIRTUAL_INPUT")});
        QVERIFY(m_input.waitForReadyRead(10000));
        QVERIFY(m_input.readAll().contains("ready"));
        m_screen = Grim().size();
        QVERIFY(!m_screen.isEmpty());
    }

    void cleanupTestCase()
    {
        Swaymsg({QStringLiteral("unbindsym Print")});
        if (m_resident.state() != QProcess::NotRunning) {
            m_resident.terminate();
            if (!m_resident.waitForFinished(10000)) {
                m_resident.kill();
                m_resident.waitForFinished();
            }
        }
        if (m_input.state() != QProcess::NotRunning) {
            m_input.closeWriteChannel();
            if (!m_input.waitForFinished(5000)) {
                m_input.kill();
                m_input.waitForFinished();
            }
        }
        LocalService(QStringLiteral("stop"));
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(10000)) {
                m_cupsd.kill();
                m_cupsd.waitForFinished();
            }
        }
    }

    // A panel that starts after the program (as at log-in) still gets the icon: on the bus
    // that starts nothing, the program first, a tray host of its own some seconds later.
    void trayHostStartingLater()
    {
        const QString bus = QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + BareBus();
        QProcess program;
        Start(program, QStringList{QStringLiteral("env"), bus} + ProgramCommand({}), m_home);
        QVERIFY(program.waitForStarted(10000));
        QTest::qWait(3000);
        QVERIFY(!IconRegistered(bus));
        QProcess tray;
        Start(tray, {QStringLiteral("env"), bus, QStringLiteral("waybar")});
        QVERIFY(tray.waitForStarted(10000));
        const bool registered = QTest::qWaitFor([&bus] { return IconRegistered(bus); }, 15000);
        for (QProcess* process : {&program, &tray}) {
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished();
            }
        }
        QVERIFY2(registered, "no icon once the tray host came");
    }

    // The icon is a status-notifier item on the session's bus (waybar's tray hosts it); there
    // is no X server in this session for an XEmbed icon to go to. The start says how to bind
    // the capture command in sway, since sway's portal has no shortcuts to give.
    void trayIconAndFirstStart()
    {
        // The resident program for the rest of the steps. Its home goes to the session's user
        // first (in_session.sh does that for --home).
        {
            Profile profile(m_home + QStringLiteral("/config"));
            profile.WriteProfileInt(QStringLiteral("Capture"), QStringLiteral("KeyHintGiven"), 0);
        }
        m_resident.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Start(m_resident, ProgramCommand({}), m_home);
        QVERIFY(m_resident.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([] { return IconRegistered(QString()); }, 15000));
        QVERIFY(QTest::qWaitFor(
            [this] {
                QFile file(m_profilePath);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("KeyHintGiven=1");
            },
            10000));
    }

    // PrintScreen bound in sway to the capture command opens the editor; Escape closes it.
    void printKeyBoundInSwayOpensTheEditor()
    {
        StillScreen();
        const QString command =
            ProgramCommand({QStringLiteral("--capture")}).join(QLatin1Char(' '));
        QVERIFY(Swaymsg({QStringLiteral("bindsym Print exec ") + command}));
        QVERIFY(Keys({QStringLiteral("-k"), QStringLiteral("Print")}));
        QVERIFY2(WaitForEditor(30000), "no editor after PrintScreen");
        QVERIFY(CloseEditor());
        QVERIFY(Swaymsg({QStringLiteral("unbindsym Print")}));
    }

    // Ctrl+C in the editor: the compositor's clipboard holds the picture as PNG, pixel for
    // pixel the screen that was captured.
    void copyIsReadBackWithWlPaste()
    {
        const QImage before = StillScreen();
        QVERIFY(!before.isNull());
        QVERIFY(OpenEditor());
        QVERIFY(Keys({QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("c"),
                      QStringLiteral("-m"), QStringLiteral("ctrl")}));
        QByteArray png;
        QVERIFY(QTest::qWaitFor(
            [&png] {
                return Run({QStringLiteral("wl-paste"), QStringLiteral("--no-newline"),
                            QStringLiteral("-t"), QStringLiteral("image/png")},
                           &png) &&
                       png.startsWith("\x89PNG");
            },
            10000));
        const QImage pasted = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
        // The capture holds the still screen (the logo's corner aside).
        QCOMPARE(pasted.size(), before.size());
        QCOMPARE(Differing(Without(pasted), Without(before), pasted.rect()), 0);
        if (EditorOnScreen()) {
            QVERIFY(CloseEditor());
        }
    }

    // Capture, a box drawn with the pointer, Send to the account's own project: the service
    // stores the picture the editor showed, the box in it and the rest of the screen as it was.
    void annotatedCaptureReachesTheService()
    {
        const QImage before = StillScreen();
        QVERIFY(OpenEditor());
        QVERIFY(Keys({QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("b"),
                      QStringLiteral("-m"), QStringLiteral("ctrl")}));
        QVERIFY(PointerAt(kStroke.topLeft()));
        QVERIFY(Pointer(QStringLiteral("down")));
        for (int step = 1; step <= 10; ++step) {
            QVERIFY(PointerAt(kStroke.topLeft() +
                              (kStroke.bottomRight() - kStroke.topLeft()) * step / 10));
        }
        QVERIFY(Pointer(QStringLiteral("up")));
        // The pointer leaves the picture, so that the editor's screen shows no cursor over it.
        QVERIFY(PointerAt(QPoint(m_screen.width() - 2, m_screen.height() - 2)));
        QImage editor;
        const QRect toolbar = ToolbarOnScreen(before, &editor);
        QVERIFY2(toolbar.topLeft() == kToolbarAt, "the toolbar is not where it was placed");
        const QRect drawn = DifferenceBounds(editor, before, kStroke.adjusted(-20, -20, 20, 20));
        QVERIFY2(drawn.width() > kStroke.width() / 2, "no box on the editor's screen");

        // The account's own project is the menu's first item.
        QVERIFY(SendTo(toolbar, 0));
        QVERIFY2(QTest::qWaitFor([this] { return !StoredScreenshots().isEmpty(); }, 30000),
                 "the service stored no screenshot");
        QVERIFY(QTest::qWaitFor([] { return !EditorOnScreen(); }, 10000));

        const QImage stored =
            QImage(StoredScreenshots().constLast()).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(stored.size(), before.size());
        // Outside the box the screen as it was, exactly; the box as the editor showed it.
        const QRect box = drawn.adjusted(-4, -4, 4, 4);
        QCOMPARE(Differing(Without(stored, box), Without(before, box), stored.rect()), 0);
        QCOMPARE(Differing(stored, editor, box, 8), 0);
        QVERIFY(Differing(stored, before, box) > kStroke.width());
    }

    // Email through the real xdg-email of the session: it is given the picture as an
    // attachment (its hook stands in for the mail client).
    void emailGetsThePicture()
    {
        const QImage before = StillScreen();
        QVERIFY(OpenEditor());
        const QRect toolbar = ToolbarOnScreen(before);
        QVERIFY(!toolbar.isEmpty());
        // The account's project, then "Email".
        QVERIFY(SendTo(toolbar, 1));
        QString mailto;
        QVERIFY2(QTest::qWaitFor(
                     [this, &mailto] {
                         QFile log(m_home + QStringLiteral("/mail.log"));
                         mailto = log.open(QIODevice::ReadOnly)
                                      ? QString::fromUtf8(log.readAll()).trimmed()
                                      : QString();
                         return !mailto.isEmpty();
                     },
                     20000),
                 "xdg-email was not run");
        const QRegularExpressionMatch attach =
            QRegularExpression(QStringLiteral("[?&]attach=([^&]+)")).match(mailto);
        QVERIFY2(attach.hasMatch(), qPrintable(mailto));
        const QString file = QUrl::fromPercentEncoding(attach.captured(1).toUtf8());
        const QImage mailed =
            QImage(file.startsWith(QLatin1String("file://")) ? QUrl(file).toLocalFile() : file)
                .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(mailed.size(), before.size());
        QVERIFY(QTest::qWaitFor([] { return !EditorOnScreen(); }, 10000));
    }

    // Print through CUPS from inside the session: the scheduler takes a job with the picture.
    void printReachesThePrintService()
    {
        if (!m_bPrinting) {
            QSKIP("no print scheduler of the test's own here (cupsd needs root)");
        }
        const QImage before = StillScreen();
        QVERIFY(OpenEditor());
        const QRect toolbar = ToolbarOnScreen(before);
        QVERIFY(!toolbar.isEmpty());
        // The account's project, "Email", then "Print".
        QVERIFY(SendTo(toolbar, 2));
        QVERIFY2(QTest::qWaitFor([this] { return !PrintedFiles().isEmpty(); }, 20000),
                 "the scheduler took no job");
        QCOMPARE(QImage(PrintedFiles().constFirst()).size(), before.size());
        QVERIFY(QTest::qWaitFor([] { return !EditorOnScreen(); }, 10000));
    }

    // The toolbar's Help through the session's real xdg-open: the desktop's browser (here a
    // recorder) gets the support page, and the editor closes.
    void helpOpensTheSupportPage()
    {
        const QImage before = StillScreen();
        QVERIFY(OpenEditor());
        const QRect toolbar = ToolbarOnScreen(before);
        QVERIFY(!toolbar.isEmpty());
        QVERIFY(Click(QPoint(
            toolbar.left() + int(kHelpButtonDu.x() * toolbar.width() / kToolbarTemplate.width()),
            toolbar.top() +
                int(kHelpButtonDu.y() * toolbar.height() / kToolbarTemplate.height()))));
        QString opened;
        QVERIFY2(QTest::qWaitFor(
                     [this, &opened] {
                         QFile log(m_home + QStringLiteral("/opened.log"));
                         opened = log.open(QIODevice::ReadOnly)
                                      ? QString::fromUtf8(log.readAll()).trimmed()
                                      : QString();
                         return !opened.isEmpty();
                     },
                     20000),
                 "xdg-open reached no browser");
        QVERIFY2(opened.startsWith(QLatin1String("http")), qPrintable(opened));
        QVERIFY(QTest::qWaitFor([] { return !EditorOnScreen(); }, 10000));
    }
};

QTEST_GUILESS_MAIN(TestWaylandShell)
#include "tst_wayland_shell.moc"
