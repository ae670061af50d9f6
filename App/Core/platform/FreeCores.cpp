// Estimating the cores other programs leave free, from /proc/stat.

#include "platform/FreeCores.h"

#include <sched.h>
#include <unistd.h>

#include <QFile>
#include <QList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

// Windows shorter than this many ticks per CPU say too little (a tick is 10 ms).
constexpr quint64 MinimumTicksPerCpu = 5;
// The longest the first estimate waits for such a window.
constexpr std::chrono::milliseconds MaximumWait(200);
// Other programs' use of less than this much of a core leaves it free:
// daemons wake now and then, and an idle machine must get every core.
constexpr double TakenCore = 0.75;

QByteArray contents(const char* path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int FreeCores::available()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

std::vector<int> FreeCores::allowedCpus()
{
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    }
    return cpus;
}

FreeCores::Sample FreeCores::parse(const QByteArray& procStat, const QByteArray& selfStat)
{
    Sample result;
    // "cpuN user nice system idle iowait irq softirq steal …": idle and
    // waiting for I/O leave a CPU free, and so does time the host gave to
    // other guests, which no choice of ours wins back.
    for (const QByteArray& line : procStat.split('\n')) {
        if (!line.startsWith("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8)
            continue;
        const int cpu = fields[0].mid(3).toInt();
        if (cpu < 0 || cpu >= CPU_SETSIZE)
            continue;
        if (size_t(cpu) >= result.total.size()) {
            result.total.resize(size_t(cpu) + 1);
            result.busy.resize(size_t(cpu) + 1);
        }
        for (qsizetype i = 1; i < std::min<qsizetype>(fields.size(), 9); ++i) {
            const quint64 ticks = fields[i].toULongLong();
            result.total[size_t(cpu)] += ticks;
            if (i != 4 && i != 5 && i != 8)
                result.busy[size_t(cpu)] += ticks;
        }
    }
    // Fields 14 and 15 are the process's user and system ticks; the name in
    // field 2 is bracketed and may hold spaces, so count from its end.
    const QList<QByteArray> own = selfStat.mid(selfStat.lastIndexOf(')') + 2).split(' ');
    if (result.total.empty() || own.size() < 13)
        return result;
    result.own = own[11].toULongLong() + own[12].toULongLong();
    result.valid = true;
    return result;
}

FreeCores::Sample FreeCores::sample()
{
    return parse(contents("/proc/stat"), contents("/proc/self/stat"));
}

quint64 FreeCores::allowedTicks(const Sample& sample, const std::vector<int>& allowed)
{
    quint64 ticks = 0;
    for (int cpu : allowed)
        ticks += size_t(cpu) < sample.total.size() ? sample.total[size_t(cpu)] : 0;
    return ticks;
}

int FreeCores::freeBetween(const Sample& from, const Sample& to, const std::vector<int>& allowed)
{
    double busy = 0, total = 0;
    int counted = 0;
    for (int cpu : allowed) {
        const auto index = size_t(cpu);
        if (index >= from.total.size() || index >= to.total.size())
            continue;
        busy += double(to.busy[index] - from.busy[index]);
        total += double(to.total[index] - from.total[index]);
        ++counted;
    }
    if (counted == 0 || total <= 0)
        return std::max(1, int(allowed.size()));
    // Our own threads ran on these CPUs only; what is left of the busy time is other programs'.
    const double others = std::max(0.0, busy - double(to.own - from.own));
    const double ticksPerCpu = total / counted;
    const int taken = int(std::floor(others / ticksPerCpu + (1 - TakenCore)));
    return std::clamp(counted - taken, 1, counted);
}

int FreeCores::estimate()
{
    const std::vector<int> allowed = allowedCpus();
    Sample now = sample();
    if (!now.valid || allowed.empty())
        return available();
    {
        std::lock_guard lock(m_mutex);
        if (!m_end.valid) {
            // Nothing to measure from yet: watch the machine for a moment. Some
            // sandboxes never advance /proc/stat; the prediction must not wait
            // for it forever.
            const quint64 minimum = MinimumTicksPerCpu * quint64(allowed.size());
            const Sample start = now;
            const auto deadline = std::chrono::steady_clock::now() + MaximumWait;
            do {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                now = sample();
            } while (now.valid && allowedTicks(now, allowed) - allowedTicks(start, allowed) < minimum
                && std::chrono::steady_clock::now() < deadline);
            const bool measured = now.valid && allowedTicks(now, allowed) - allowedTicks(start, allowed) >= minimum;
            m_estimate = measured ? freeBetween(start, now, allowed) : int(allowed.size());
            m_end = m_lastEstimate = now;
            return std::clamp(m_estimate, 1, int(allowed.size()));
        }
    }
    return estimateAt(now, allowed);
}

int FreeCores::estimateAt(const Sample& now, const std::vector<int>& allowed)
{
    std::lock_guard lock(m_mutex);
    if (allowed.empty())
        return std::max(1, m_estimate);
    const quint64 minimum = MinimumTicksPerCpu * quint64(allowed.size());
    const auto measurable = [&](const Sample& from) {
        return from.valid && allowedTicks(now, allowed) - allowedTicks(from, allowed) >= minimum;
    };
    if (measurable(m_end))
        m_estimate = freeBetween(m_end, now, allowed);
    else if (measurable(m_lastEstimate))
        m_estimate = freeBetween(m_lastEstimate, now, allowed);
    else if (m_estimate <= 0)
        m_estimate = int(allowed.size());
    m_end = m_lastEstimate = now;
    return std::clamp(m_estimate, 1, int(allowed.size()));
}

void FreeCores::markEnd()
{
    markEndAt(sample());
}

void FreeCores::markEndAt(const Sample& now)
{
    std::lock_guard lock(m_mutex);
    if (now.valid)
        m_end = now;
}

int FreeCores::steadyCount(int current, int estimate, int available)
{
    estimate = std::clamp(estimate, 1, available);
    if (current <= 0 || current > available || estimate == available)
        return estimate;
    const int margin = std::max(1, current / 5);
    return std::abs(estimate - current) > margin ? estimate : current;
}
