/*
 * Submits one file to lp as a child process and blocks until it ends or the wait runs out.
 * Failures leave through Fail, which fills the optional reason and supplies the false result in
 * one statement.
 */
#include "platform/print/print_file.h"

#include <QProcess>
#include <QStandardPaths>

namespace print {

namespace {

bool Fail(QString* reason, const QString& text)
{
    if (reason) {
        *reason = text;
    }
    return false;
}

} // namespace

bool PrintFile(const QString& path, QString* reason, std::chrono::milliseconds wait)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (program.isEmpty()) {
        return Fail(reason, QStringLiteral("the print service's lp command is not installed"));
    }
    QProcess process;
    process.setProgram(program);
    // "--" ends the options, so no file name is ever read as one.
    process.setArguments({QStringLiteral("--"), path});
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1)) {
        return Fail(reason, QStringLiteral("lp could not be started"));
    }
    if (!process.waitForFinished(static_cast<int>(wait.count()))) {
        // The second wait reaps the killed child, so the local QProcess is not destroyed while it
        // still runs.
        process.kill();
        process.waitForFinished(-1);
        return Fail(reason, QStringLiteral("the print service did not answer"));
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        return true;
    }
    // The error stream is preferred, then standard output. When both are blank after trimming, the
    // exit code makes the text, such as "lp failed with status 1".
    QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (said.isEmpty()) {
        said = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }
    if (said.isEmpty()) {
        said = QStringLiteral("lp failed with status %1").arg(process.exitCode());
    }
    return Fail(reason, said);
}

} // namespace print
