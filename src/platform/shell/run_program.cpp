/*
 * Runs a program through QProcess and either waits for its exit code or leaves it running
 * detached. Both ways set up the process with the same helper, so program, arguments, directory
 * and input are treated alike.
 */
#include "platform/shell/run_program.h"

#include <QProcess>

namespace shell {

namespace {

// The program reads nothing from us: its standard input is the null device.
void Prepare(QProcess& process, const QString& program, const QStringList& arguments,
             const QString& workingDirectory)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
}

} // namespace

int RunAndWait(const QString& program, const QStringList& arguments,
               const QString& workingDirectory)
{
    QProcess process;
    Prepare(process, program, arguments, workingDirectory);
    // The program's output goes straight to our own stdout and stderr, so nothing has to be read
    // while we wait.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1)) {
        return -1;
    }
    process.waitForFinished(-1);
    // Checked before exitCode, which means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process.exitCode();
}

bool StartDetached(const QString& program, const QStringList& arguments,
                   const QString& workingDirectory)
{
    QProcess process;
    Prepare(process, program, arguments, workingDirectory);
    return process.startDetached();
}

} // namespace shell
