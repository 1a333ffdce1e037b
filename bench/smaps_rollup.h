#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <cstdio>

// Prints this process's RSS and PSS (from /proc/self/smaps_rollup) after `when`.
inline void PrintOwnMemory(const char* when)
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly)) {
        return;
    }
    long rss = 0;
    long pss = 0;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[0] == "Rss:") {
            rss = fields[1].toLong();
        } else if (fields.size() >= 2 && fields[0] == "Pss:") {
            pss = fields[1].toLong();
        }
    }
    std::printf("%s: RSS %.1f MB, PSS %.1f MB\n", when, rss / 1024.0, pss / 1024.0);
    std::fflush(stdout);
}
