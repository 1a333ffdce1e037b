/*
 * Runs one program to its end and returns its exit code and standard output. Every early return
 * hands back the untouched default result, with exit code -1 and no output.
 */
#include "platform/keybinding/desktop_command.h"

#include <QProcess>

namespace keybinding {

CommandResult RunCommand(const QString& program, const QStringList& arguments, int timeoutMs)
{
    CommandResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs)) {
        return result;
    }
    process.closeWriteChannel();
    // The limit counts anew here, so with the default a call can last 5 s + 5 s, plus 1 s for a
    // killed program to end.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        return result;
    }
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    while (result.output.endsWith(QLatin1Char('\n'))) {
        result.output.chop(1);
    }
    return result;
}

} // namespace keybinding
