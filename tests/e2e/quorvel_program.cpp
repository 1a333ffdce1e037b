/*
 * Launches the program under test, sends it X input through XDriver, and finds its windows again
 * by asking the X server about its process id. The constructor prepares the working directory, the
 * recorder scripts and the environment, which Start and RunOnce then pass to the binary. The
 * window finders filter what XDriver reports for Pid(), so they find nothing unless the instance
 * held in m_process is running. OpenedAddresses and MailCalls take the opposite path and read the
 * logs that the scripts append to.
 */
#include "e2e/quorvel_program.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <signal.h>
#include <sys/prctl.h>

namespace {

void WriteScript(const QString& path, const QByteArray& text)
{
    QFile script(path);
    script.remove();
    if (script.open(QIODevice::WriteOnly)) {
        script.write(text);
        // Closed before the program can run it: Linux refuses to execute a file that is still open
        // for writing.
        script.close();
    }
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A missing file reads as empty text, so the log readers return an empty list before the first
// recorded call.
QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Must be called before start(): the modifier runs in the child between fork and exec, and the
// kernel keeps the setting across exec. The signal follows the end of the thread that started the
// child, so it arrives even when the test crashes and no destructor runs.
void DieWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Needs the test's QGuiApplication to be on the same display as the program, because Editor and
// Dialog compare window rectangles with this one. Null when there is no screen.
QRect ScreenRect()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

} // namespace

// Scales each axis by itself and rounds to the nearest pixel. With a 600 pixel wide client at x =
// 100 and a template 150 units wide, du.x = 30 gives 30 * 600 / 150 = 120, so x = 220. The
// template's sides must not be zero.
QPoint DialogPoint(const QRect& client, const QSize& templateSize, const QPointF& du)
{
    return client.topLeft() + QPoint(qRound(du.x() * client.width() / templateSize.width()),
                                     qRound(du.y() * client.height() / templateSize.height()));
}

QuorvelProgram::QuorvelProgram(XDriver& x, QString binary, QString workDir)
    : m_x(x), m_binary(std::move(binary)), m_workDir(std::move(workDir))
{
    // Both directories have to exist first: WriteRecorders puts its scripts into bin, and the mail
    // script copies into the other.
    QDir().mkpath(m_workDir + "/bin");
    QDir().mkpath(MailedDir());
    WriteRecorders();
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert("DISPLAY", m_x.Display());
    m_environment.insert("QT_QPA_PLATFORM", "xcb");
    m_environment.insert("PATH", m_workDir + "/bin:" + m_environment.value("PATH"));
    // The session's print scheduler, when it has one.
    const QString cups = qEnvironmentVariable("QUORVEL_E2E_SESSION") + "/cups/cups.sock";
    if (QFile::exists(cups)) {
        m_environment.insert("CUPS_SERVER", cups);
    }
    // No desktop theme: Qt's own file dialog, as on a bare session.
    m_environment.remove("QT_QPA_PLATFORMTHEME");
}

QuorvelProgram::~QuorvelProgram()
{
    Stop();
}

// Both scripts exit with 0, so the program sees its call succeed. The mail script remembers the
// previous argument: in "--attach a.png" the copy is made when a.png comes up. The end line is
// written after the copying, so a complete record means its attachments have been dealt with.
void QuorvelProgram::WriteRecorders()
{
    const QByteArray dir = m_workDir.toLocal8Bit();
    WriteScript(m_workDir + "/bin/xdg-open",
                "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + dir + "/opened.log'\nexit 0\n");
    // One record per call: every argument on a line of its own, then a line "--end--".
    // Attachments are copied at once: the program may overwrite them with the next mail.
    WriteScript(m_workDir + "/bin/xdg-email",
                "#!/bin/sh\nlog='" + dir +
                    "/mail.log'\nprev=''\nfor a in \"$@\"; do\n"
                    "  printf '%s\\n' \"$a\" >> \"$log\"\n"
                    "  if [ \"$prev\" = --attach ]; then cp \"$a\" '" +
                    dir +
                    "/mailed/'; fi\n"
                    "  prev=$a\ndone\necho --end-- >> \"$log\"\nexit 0\n");
}

// True means that the process was launched, not that a window or the tray icon is up; callers wait
// for those separately. The log is appended to, so the output from before a restart is kept.
bool QuorvelProgram::Start(const QStringList& arguments)
{
    Stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(m_environment);
    m_process->setWorkingDirectory(m_workDir);
    m_process->setStandardOutputFile(LogPath(), QIODevice::Append);
    m_process->setStandardErrorFile(LogPath(), QIODevice::Append);
    DieWithParent(*m_process);
    m_process->start(m_binary, arguments);
    return m_process->waitForStarted(10000);
}

// Uses a process object of its own, so m_process and Pid() still refer to the resident instance. A
// crash gives -1 too, as does a binary that cannot be launched.
int QuorvelProgram::RunOnce(const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setWorkingDirectory(m_workDir);
    process.setStandardOutputFile(LogPath(), QIODevice::Append);
    process.setStandardErrorFile(LogPath(), QIODevice::Append);
    DieWithParent(process);
    process.start(m_binary, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

qint64 QuorvelProgram::Pid() const
{
    return m_process ? m_process->processId() : 0;
}

// QProcess updates this state while it handles events or waits, so after a kill from outside the
// answer can lag and has to be polled.
bool QuorvelProgram::IsRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

int QuorvelProgram::WaitForExit(int timeoutMs)
{
    if (!m_process) {
        return -1;
    }
    // The state is checked first because waitForFinished returns false for a process that has
    // already ended, which would look like a timeout.
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(timeoutMs)) {
        return -1;
    }
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

// Asks with SIGTERM and allows 5 seconds, then uses SIGKILL. Afterwards Pid() is 0 and the window
// finders return nothing; a second call does nothing.
void QuorvelProgram::Stop()
{
    if (!m_process) {
        return;
    }
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
}

// The icon is recognised by place and size: a visible window of the program that lies wholly
// inside the panel and is at most 64 pixels wide.
QRect QuorvelProgram::TrayIcon() const
{
    const QList<quint32> panels = m_x.Search({"--name", "^panel$"});
    if (panels.isEmpty() || !IsRunning()) {
        return {};
    }
    const QRect panel = m_x.Rect(panels.first());
    for (const XDriver::Window& window : m_x.VisibleWindowRectsOf(Pid())) {
        if (panel.contains(window.rect) && window.rect.width() <= 64) {
            return window.rect;
        }
    }
    return {};
}

// True means that the click and the keys were sent, not that the menu acted on them, so callers
// check the effect. If something still covers the icon after 15 seconds, the click is tried
// anyway.
bool QuorvelProgram::TrayMenu(const QStringList& keys)
{
    const QRect icon = TrayIcon();
    if (icon.isNull()) {
        return false;
    }
    // Without a notification service the last send's notice is a balloon, which points at
    // the icon and would take the click: a user waits for it to go, or clicks it away.
    XDriver::WaitFor(
        [&] {
            for (const XDriver::Window& window : m_x.VisibleWindowRectsOf(Pid())) {
                if (window.rect != icon && window.rect.intersects(icon)) {
                    return false;
                }
            }
            return true;
        },
        15000);
    if (!m_x.Click(icon.center(), 3)) {
        return false;
    }
    // The menu grabs the keyboard once it is shown.
    QThread::msleep(400);
    for (const QString& key : keys) {
        if (!m_x.Key(key)) {
            return false;
        }
        // Gives a submenu time to open before the next key: with {"s", "a"} the second key is
        // meant for the menu that the first one opened.
        QThread::msleep(250);
    }
    return true;
}

// Recognised by covering the primary screen exactly; a window one pixel smaller is not taken for
// the editor.
std::optional<XDriver::Window> QuorvelProgram::Editor() const
{
    if (!IsRunning()) {
        return std::nullopt;
    }
    const QRect screen = ScreenRect();
    for (const XDriver::Window& window : m_x.VisibleWindowRectsOf(Pid())) {
        if (window.rect == screen) {
            return window;
        }
    }
    return std::nullopt;
}

std::optional<XDriver::Window> QuorvelProgram::Toolbar() const
{
    if (!IsRunning()) {
        return std::nullopt;
    }
    // The toolbar is the program's one utility window.
    for (const XDriver::Window& window : m_x.VisibleWindowRectsOf(Pid())) {
        if (m_x.WindowType(window.id) == "_NET_WM_WINDOW_TYPE_UTILITY") {
            return window;
        }
    }
    return std::nullopt;
}

std::optional<XDriver::Window> QuorvelProgram::Dialog(const QString& title) const
{
    if (!IsRunning()) {
        return std::nullopt;
    }
    const QRect screen = ScreenRect();
    // Both the process id and the name must match. The title is escaped and anchored, so "Account
    // Created" does not find a longer title and punctuation counts literally.
    const QList<quint32> named = m_x.Search({"--all", "--pid", QString::number(Pid()), "--name",
                                             "^" + QRegularExpression::escape(title) + "$"});
    for (quint32 id : named) {
        const QRect rect = m_x.Rect(id);
        // The toolbar and the tray icon carry the program's name too; dialogs say what
        // they are.
        if (!rect.isNull() && rect != screen && m_x.IsViewable(id) &&
            m_x.WindowType(id) == "_NET_WM_WINDOW_TYPE_DIALOG") {
            return XDriver::Window{id, rect};
        }
    }
    return std::nullopt;
}

// Settled means that two polls in a row, at least 150 ms apart, saw the same window at the same
// rectangle. Positions A, B, B settle at the third poll. On a timeout the last poll's result is
// returned, which may be a dialog that is still moving, or nothing.
std::optional<XDriver::Window> QuorvelProgram::WaitForDialog(const QString& title,
                                                             int timeoutMs) const
{
    std::optional<XDriver::Window> last;
    XDriver::WaitFor(
        [&] {
            const std::optional<XDriver::Window> now = Dialog(title);
            const bool settled = now && last && now->id == last->id && now->rect == last->rect;
            last = now;
            if (!settled) {
                QThread::msleep(150);
            }
            return settled;
        },
        timeoutMs);
    return last;
}

QStringList QuorvelProgram::OpenedAddresses() const
{
    return ReadText(m_workDir + "/opened.log").split('\n', Qt::SkipEmptyParts);
}

// A call counts once its end line is there. A record still being written is left out, as is the
// empty piece after the last newline. Empty arguments keep their place in the list.
QList<QStringList> QuorvelProgram::MailCalls() const
{
    QList<QStringList> calls;
    QStringList call;
    for (const QString& line : ReadText(m_workDir + "/mail.log").split('\n')) {
        if (line == "--end--") {
            calls << call;
            call.clear();
        } else {
            call << line;
        }
    }
    return calls;
}

QString ThreadBacktraces(qint64 pid)
{
    QProcess gdb;
    gdb.start(QStringLiteral("gdb"),
              {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"),
               QStringLiteral("-ex"), QStringLiteral("thread apply all bt")});
    // On a timeout the output gathered so far is still used.
    if (!gdb.waitForFinished(30000)) {
        gdb.kill();
        gdb.waitForFinished();
    }
    QStringList frames;
    // Keeps the thread headings and the numbered frames, and drops gdb's other messages.
    for (const QString& line : QString::fromLocal8Bit(gdb.readAllStandardOutput()).split('\n')) {
        if (line.startsWith(QLatin1String("Thread ")) || line.startsWith(QLatin1Char('#'))) {
            frames << line;
        }
    }
    return frames.join(QLatin1Char('\n'));
}
