/*
 * Finds a process's executable name under /proc, trying the exe link first and the comm file when
 * the link gives nothing.
 */
#include "platform/screen/process_name.h"

#include <QFile>
#include <QFileInfo>

namespace screen {

QString ExecutableNameOfProcess(qint64 processId)
{
    if (processId <= 0) {
        return QString();
    }
    const QString dir = QStringLiteral("/proc/%1/").arg(processId);
    QString target = QFile::symLinkTarget(dir + QStringLiteral("exe"));
    if (!target.isEmpty()) {
        // An executable replaced on disk (an update) reads as "/path/name (deleted)".
        const QString deleted = QStringLiteral(" (deleted)");
        // The suffix goes only when no file has that full name: a program really named "tool
        // (deleted)" keeps it.
        if (target.endsWith(deleted) && !QFileInfo::exists(target)) {
            target.chop(deleted.size());
        }
        return QFileInfo(target).fileName();
    }
    QFile comm(dir + QStringLiteral("comm"));
    if (!comm.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

} // namespace screen
