#pragma once

#include "e2e/x_driver.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <memory>
#include <optional>

// The real `quorvel` binary as a user runs it: started in the test's home with a recording
// xdg-open and xdg-email first on PATH, and driven only through X input. Every instance it
// starts dies with the test process, so a failed test never leaves one resident.
class QuorvelProgram
{
public:
    QuorvelProgram(XDriver& x, QString binary, QString workDir);
    ~QuorvelProgram();
    QuorvelProgram(const QuorvelProgram&) = delete;
    QuorvelProgram& operator=(const QuorvelProgram&) = delete;

    // Starts the resident instance (standard output and errors go to Log()).
    bool Start(const QStringList& arguments = {});
    // Runs another start of the program to its end; its exit code, or -1 when it did not
    // end within `timeoutMs`.
    int RunOnce(const QStringList& arguments, int timeoutMs = 20000);
    qint64 Pid() const;
    bool IsRunning() const;
    // Waits for the resident instance to end by itself; its exit code, or -1.
    int WaitForExit(int timeoutMs);
    void Stop();
    QString LogPath() const { return m_workDir + "/quorvel.log"; }

    // The icon docked in the tray host, in root coordinates; null when not docked.
    QRect TrayIcon() const;
    // Opens the icon's menu with the right button and types `keys` (the items' mnemonics).
    bool TrayMenu(const QStringList& keys);

    // The full-screen editor window while it is on screen.
    std::optional<XDriver::Window> Editor() const;
    // The floating toolbar while it is on screen.
    std::optional<XDriver::Window> Toolbar() const;
    // A dialog window of the program with this exact title.
    std::optional<XDriver::Window> Dialog(const QString& title) const;
    // Waits for that window to be on screen and to have stopped moving (the window manager
    // places a new window after it was mapped).
    std::optional<XDriver::Window> WaitForDialog(const QString& title, int timeoutMs = 15000) const;

    // What the recording xdg-open was given, oldest first.
    QStringList OpenedAddresses() const;
    // The arguments of each xdg-email call, oldest first; attachments are copied to
    // MailedDir() as they arrive.
    QList<QStringList> MailCalls() const;
    QString MailedDir() const { return m_workDir + "/mailed"; }

    QProcessEnvironment Environment() const { return m_environment; }

private:
    void WriteRecorders();

    XDriver& m_x;
    QString m_binary;
    QString m_workDir;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_process;
};

// Where every thread of a process that did not end is waiting (gdb's backtraces), for the
// failure's report; empty when gdb cannot attach.
QString ThreadBacktraces(qint64 pid);

// A point of a dialog laid out from dialog units: `du` is a point of its template, which is
// `templateSize` units large, mapped onto the window's client rectangle.
QPoint DialogPoint(const QRect& client, const QSize& templateSize, const QPointF& du);
