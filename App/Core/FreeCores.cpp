#include "FreeCores.h"

#include <sched.h>
#include <unistd.h>

#include <QFile>
#include <QList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Windows shorter than this many ticks per CPU say too little (a tick is 10 ms).
constexpr quint64 MinimumTicksPerCpu = 3;
// The longest the first estimate waits for such a window.
constexpr std::chrono::milliseconds MaximumWait(200);

QList<QByteArray> fieldsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readLine().simplified().split(' ');
}

int onlineCpus()
{
    return int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

} // namespace

int FreeCores::available()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return onlineCpus();
}

FreeCores::Sample FreeCores::sample()
{
    Sample result;
    // "cpu  user nice system idle iowait irq softirq steal guest guest_nice"
    const QList<QByteArray> cpu = fieldsOf(QStringLiteral("/proc/stat"));
    // Fields 14 and 15 are the process's user and system ticks; the name in
    // field 2 is bracketed and may hold spaces, so count from its end.
    QFile self(QStringLiteral("/proc/self/stat"));
    if (cpu.size() < 9 || cpu[0] != "cpu" || !self.open(QIODevice::ReadOnly))
        return result;
    const QByteArray stat = self.readAll();
    const QList<QByteArray> own = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (own.size() < 13)
        return result;
    for (int i = 1; i <= 8; ++i) {
        const quint64 ticks = cpu[i].toULongLong();
        result.total += ticks;
        if (i != 4 && i != 5) // idle and waiting for I/O leave the CPU free
            result.busy += ticks;
    }
    result.own = own[11].toULongLong() + own[12].toULongLong();
    result.valid = true;
    return result;
}

int FreeCores::freeBetween(const Sample& from, const Sample& to) const
{
    const double total = double(to.total - from.total);
    const double others = double(to.busy - from.busy) - double(to.own - from.own);
    const double busyCpus = std::max(0.0, others) / total * onlineCpus();
    const int free = int(std::lround(onlineCpus() - busyCpus));
    return std::clamp(free, 1, available());
}

int FreeCores::estimate()
{
    std::lock_guard lock(m_mutex);
    Sample now = sample();
    if (!now.valid)
        return available();
    const quint64 minimum = MinimumTicksPerCpu * quint64(onlineCpus());
    if (!m_end.valid) {
        // Nothing to measure from yet: watch the machine for a moment. Some
        // sandboxes never advance /proc/stat; the prediction must not wait
        // for it forever.
        const Sample start = now;
        const auto deadline = std::chrono::steady_clock::now() + MaximumWait;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            now = sample();
        } while (now.valid && now.total - start.total < minimum && std::chrono::steady_clock::now() < deadline);
        m_estimate = now.valid && now.total - start.total >= minimum ? freeBetween(start, now) : available();
    } else if (now.total - m_end.total >= minimum) {
        m_estimate = freeBetween(m_end, now);
    }
    m_end = now;
    return m_estimate;
}

void FreeCores::markEnd()
{
    std::lock_guard lock(m_mutex);
    const Sample now = sample();
    if (now.valid)
        m_end = now;
}
