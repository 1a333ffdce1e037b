#include "platform/shell/open_url.h"

#include <QProcess>
#include <QStandardPaths>
#include <memory>

namespace shell {

namespace {

int FromExitStatus(int exitCode)
{
    switch (exitCode) {
    case 0:
        return kOpened;
    case 1:
    case 2:
        return kFileNotFound;
    case 3:
        return kNoAssociation;
    default:
        return kAssociationIncomplete;
    }
}

} // namespace

int OpenUrl(const QString& url, std::chrono::milliseconds wait)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        return kNoAssociation;
    }

    auto process = std::make_unique<QProcess>();
    process->setProgram(opener);
    process->setArguments({url});
    // A browser may outlive this call: nothing of it may write into pipes that nobody reads.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(-1)) {
        return kBadFormat;
    }
    if (!process->waitForFinished(static_cast<int>(wait.count())) &&
        process->state() != QProcess::NotRunning) {
        // The browser runs in the foreground of xdg-open. Leave it running, unowned (an owner
        // would kill it when it goes away), and let the object go once the program ends.
        QProcess* running = process.release();
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
        return kOpened;
    }
    if (process->exitStatus() == QProcess::CrashExit) {
        return kOutOfResources;
    }
    return FromExitStatus(process->exitCode());
}

} // namespace shell
