/*
 * Collects attachments and hands them with subject and text to xdg-email as a child process.
 * Send() waits a limited time, then either returns the exit status or lets the process run on by
 * itself.
 */
#include "platform/mail/send_mail.h"

#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

bool CSendMail::AddAttachment(const QString& path)
{
    if (m_paths.size() >= kMaxAttachments) {
        return false;
    }
    m_paths.append(path);
    return true;
}

int CSendMail::Send(std::chrono::milliseconds wait)
{
    if (m_paths.isEmpty()) {
        return kNoAttachment;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        return kNoXdgEmail;
    }
    // xdg-email refuses an empty --subject or --body, so empty texts are left out.
    QStringList arguments;
    if (!m_strSubject.isEmpty()) {
        arguments << QStringLiteral("--subject") << m_strSubject;
    }
    if (!m_strNoteText.isEmpty()) {
        arguments << QStringLiteral("--body") << m_strNoteText;
    }
    // Each file gets its own --attach, and as a separate argument a path with spaces needs no
    // quoting.
    for (const QString& path : m_paths) {
        arguments << QStringLiteral("--attach") << path;
    }

    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    // -1 waits without a time limit; false means the program could not be started.
    if (!process->waitForStarted(-1)) {
        return kNoXdgEmail;
    }
    // waitForFinished() also returns false for a process that has already ended, so the state is
    // checked before calling it still running.
    if (!process->waitForFinished(static_cast<int>(wait.count())) &&
        process->state() != QProcess::NotRunning) {
        // The client runs in the foreground of xdg-email: leave it running, unowned.
        QProcess* running = process.release();
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
        return 0;
    }
    // After a crash exitCode() is not valid, so a fixed status stands in for it.
    if (process->exitStatus() == QProcess::CrashExit) {
        return 4;
    }
    return process->exitCode();
}
