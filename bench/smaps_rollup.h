#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <cstdio>

// RSS and PSS of a process in MB, from /proc/PID/smaps_rollup ("self" for this one).
struct RollupMemory
{
    double rssMb = 0, pssMb = 0;
};

inline RollupMemory ReadRollup(const QString& pid)
{
    RollupMemory m;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly)) {
        return m;
    }
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[0] == "Rss:") {
            m.rssMb = fields[1].toLong() / 1024.0;
        } else if (fields.size() >= 2 && fields[0] == "Pss:") {
            m.pssMb = fields[1].toLong() / 1024.0;
        }
    }
    return m;
}

// Prints this process's RSS and PSS after `when`.
inline void PrintOwnMemory(const char* when)
{
    const RollupMemory m = ReadRollup(QStringLiteral("self"));
    std::printf("%s: RSS %.1f MB, PSS %.1f MB\n", when, m.rssMb, m.pssMb);
    std::fflush(stdout);
}
