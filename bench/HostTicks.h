#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// The machine's CPU time so far and the part of it the host gave to other
// guests: on a shared host a forward's time depends on it more than on
// anything a benchmark does, so the figures come with it.
struct CpuTicks {
    double total = 0;
    double stolen = 0;
};

inline CpuTicks cpuTicks()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = file.readLine().simplified().split(' ');
    CpuTicks ticks;
    for (qsizetype i = 1; i < fields.size(); ++i)
        ticks.total += fields[i].toDouble();
    ticks.stolen = fields.size() > 8 ? fields[8].toDouble() : 0;
    return ticks;
}

// The share of the CPU time since `start` that the host gave away, in per cent.
inline double stolenPercent(const CpuTicks& start)
{
    const CpuTicks end = cpuTicks();
    return end.total > start.total ? 100 * (end.stolen - start.stolen) / (end.total - start.total) : 0;
}
