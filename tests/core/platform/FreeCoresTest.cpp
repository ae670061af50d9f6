#include "platform/FreeCores.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <QByteArray>
#include <QScopeGuard>

#include <thread>
#include <vector>

namespace {

// /proc/stat text for CPUs with the given busy and idle ticks (busy split
// over user and system), steal and iowait ticks.
struct CpuTicks {
    quint64 busy = 0;
    quint64 idle = 0;
    quint64 steal = 0;
    quint64 iowait = 0;
};

QByteArray procStat(const std::vector<CpuTicks>& cpus)
{
    quint64 busy = 0, idle = 0, steal = 0, iowait = 0;
    for (const CpuTicks& cpu : cpus)
        busy += cpu.busy, idle += cpu.idle, steal += cpu.steal, iowait += cpu.iowait;
    const auto line = [](const QByteArray& name, const CpuTicks& t) {
        return name + ' ' + QByteArray::number(t.busy / 2) + " 0 " + QByteArray::number(t.busy - t.busy / 2) + ' '
            + QByteArray::number(t.idle) + ' ' + QByteArray::number(t.iowait) + " 0 0 " + QByteArray::number(t.steal)
            + " 0 0\n";
    };
    QByteArray text = line("cpu ", { busy, idle, steal, iowait });
    for (size_t i = 0; i < cpus.size(); ++i)
        text += line("cpu" + QByteArray::number(qulonglong(i)), cpus[i]);
    return text + "intr 12345\nctxt 678\n";
}

// /proc/self/stat text of a process (its name with a space and a bracket in
// it) that has spent `ticks` of CPU time.
QByteArray selfStat(quint64 ticks)
{
    return "4242 (kestro (x) y) S 1 1 1 0 -1 4194304 100 0 0 0 " + QByteArray::number(ticks / 2) + ' '
        + QByteArray::number(ticks - ticks / 2) + " 0 0 20 0 8 0 100 1000 100\n";
}

// Four CPUs over a window of 100 ticks each, from counters at zero.
FreeCores::Sample start()
{
    return FreeCores::parse(procStat({ {}, {}, {}, {} }), selfStat(0));
}

struct WindowCase {
    const char* name;
    std::vector<CpuTicks> window; // per CPU over the 100 ticks
    quint64 own;
    std::vector<int> allowed;
    int free;
};

class FreeCoresWindow : public ::testing::TestWithParam<WindowCase> { };

std::vector<int> cpusOfThisThread()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    }
    return cpus;
}

bool restrictThisThreadTo(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

} // namespace

TEST_P(FreeCoresWindow, CountsOnlyTheCoresTheProcessMayUse)
{
    const WindowCase& row = GetParam();
    const FreeCores::Sample to = FreeCores::parse(procStat(row.window), selfStat(row.own));
    ASSERT_TRUE(to.valid);
    EXPECT_EQ(FreeCores::freeBetween(start(), to, row.allowed), row.free);
}

INSTANTIATE_TEST_SUITE_P(Windows, FreeCoresWindow,
    ::testing::Values(
        // Another program fills CPUs 0 and 1 while 2 and 3 idle.
        WindowCase { "BusyCoresOutsideTheMask", { { 100, 0 }, { 100, 0 }, { 0, 100 }, { 0, 100 } }, 0, { 2, 3 }, 2 },
        WindowCase { "BusyCoresInsideTheMask", { { 100, 0 }, { 100, 0 }, { 0, 100 }, { 0, 100 } }, 0, { 0, 1 }, 1 },
        WindowCase { "HalfTheMaskBusy", { { 100, 0 }, { 0, 100 }, { 0, 100 }, { 100, 0 } }, 0, { 0, 1, 2 }, 2 },
        WindowCase { "WholeMachine", { { 100, 0 }, { 100, 0 }, { 0, 100 }, { 0, 100 } }, 0, { 0, 1, 2, 3 }, 2 },
        // Our own threads on the allowed cores are no other program's.
        WindowCase { "OwnWork", { { 100, 0 }, { 100, 0 }, { 0, 100 }, { 0, 100 } }, 200, { 0, 1 }, 2 },
        // Daemons waking now and then leave an idle machine idle.
        WindowCase { "IdleWithDaemons", { { 30, 70 }, { 20, 80 }, { 10, 90 }, { 5, 95 } }, 0, { 0, 1, 2, 3 }, 4 },
        // Time the host gave to other guests is not another program here.
        WindowCase { "Steal", { { 0, 50, 50 }, { 0, 40, 60 }, { 0, 100 }, { 0, 100 } }, 0, { 0, 1, 2, 3 }, 4 },
        // A CPU waiting for the disk runs nothing: it is free for our threads.
        WindowCase { "IoWait", { { 0, 50, 0, 50 }, { 0, 20, 0, 80 }, { 0, 100 }, { 0, 100 } }, 0, { 0, 1, 2, 3 }, 4 }),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST(FreeCores, ParsesTheKernelsCounters)
{
    const FreeCores::Sample sample = FreeCores::parse(procStat({ { 7, 3 }, { 1, 9, 2 } }), selfStat(41));
    ASSERT_TRUE(sample.valid);
    EXPECT_EQ(sample.busy, (std::vector<quint64> { 7, 1 }));
    EXPECT_EQ(sample.total, (std::vector<quint64> { 10, 12 }));
    EXPECT_EQ(sample.own, 41u);
    EXPECT_FALSE(FreeCores::parse("garbage", selfStat(1)).valid);
    EXPECT_FALSE(FreeCores::parse(procStat({ { 1, 1 } }), "4242 (short)").valid);
}

struct SteadyCase {
    int current, estimate, available, expected;
};

TEST(FreeCores, ThreadCountHoldsWhileTheEstimateWavers)
{
    const SteadyCase cases[] = {
        { 0, 7, 15, 7 }, // the first forward takes the estimate
        { 15, 14, 15, 15 }, // one core less: no new kernels
        { 15, 13, 15, 15 }, { 15, 11, 15, 11 }, // a busier machine: fewer threads
        { 8, 9, 15, 8 }, { 8, 7, 15, 8 }, { 8, 6, 15, 6 }, { 8, 15, 15, 15 }, // an idle machine gets every core at once
        { 2, 1, 15, 2 }, { 15, 2, 2, 2 }, // never more than the process may use
    };
    for (const SteadyCase& row : cases) {
        SCOPED_TRACE(::testing::Message() << row.current << " with an estimate of " << row.estimate);
        EXPECT_EQ(FreeCores::steadyCount(row.current, row.estimate, row.available), row.expected);
    }
}

TEST(FreeCores, FollowsTheAffinityMask)
{
    const std::vector<int> cpus = cpusOfThisThread();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(FreeCores::available(), int(cpus.size()));
    const auto restore = qScopeGuard([&] { restrictThisThreadTo(cpus); });
    // The estimate is taken on a thread of its own, as the network thread would.
    for (size_t count = 1; count <= std::min<size_t>(cpus.size(), 3); ++count) {
        SCOPED_TRACE(count);
        const std::vector<int> mask(cpus.begin(), cpus.begin() + qsizetype(count));
        int available = 0, estimate = 0;
        std::thread([&] {
            if (!restrictThisThreadTo(mask))
                return;
            FreeCores cores;
            available = FreeCores::available();
            estimate = cores.estimate();
        }).join();
        EXPECT_EQ(available, int(count));
        EXPECT_GE(estimate, 1);
        EXPECT_LE(estimate, int(count));
    }
}

// Forwards back to back leave gaps too short to measure; the estimate still
// follows the machine, measured across the forward with our own work taken out.
TEST(FreeCores, BackToBackForwardsStillFollowTheMachine)
{
    const std::vector<int> all { 0, 1, 2, 3 };
    // Counters after `ticks` per CPU: `othersBusy` CPUs fully busy with other
    // programs until `quietFrom`, every CPU busy with our own work after it.
    const auto at = [](quint64 ticks, quint64 quietFrom) {
        std::vector<CpuTicks> cpus(4);
        const quint64 busyTime = std::min(ticks, quietFrom);
        for (int cpu = 0; cpu < 4; ++cpu) {
            const quint64 others = cpu < 2 ? busyTime : 0;
            const quint64 ours = ticks > quietFrom ? ticks - quietFrom : 0;
            cpus[size_t(cpu)] = { others + ours, ticks - others - ours };
        }
        const quint64 own = 4 * (ticks > quietFrom ? ticks - quietFrom : 0);
        return FreeCores::parse(procStat(cpus), selfStat(own));
    };
    FreeCores cores;
    cores.markEndAt(at(0, 100));
    EXPECT_EQ(cores.estimateAt(at(100, 100), all), 2); // two CPUs taken by another program
    // It ends; a forward of 100 ticks on every CPU, then the next one 1 tick later.
    cores.markEndAt(at(200, 100));
    EXPECT_EQ(cores.estimateAt(at(201, 100), all), 4);
    // A gap long enough is measured by itself, as before.
    cores.markEndAt(at(300, 100));
    EXPECT_EQ(cores.estimateAt(at(400, 100), all), 4);
}
