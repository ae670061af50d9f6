#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <mutex>
#include <vector>

// How many of this process's cores other programs leave free. The network's
// OpenMP threads wait for each other many times per forward; with more of
// them than free cores, a forward was seen to take ten to twenty times
// longer on a busy machine. Only the CPUs the process may run on
// (sched_getaffinity of the calling thread) are counted: under taskset onto
// busy cores, idle cores elsewhere are no use to it. Thread-safe.
class FreeCores {
public:
    // The cores this process may run on (sched_getaffinity).
    static int available();

    // The cores of available() that other processes have left idle since the
    // last call to markEnd() (measured over a short wait on the first call),
    // never fewer than 1. A window too short to measure is measured from the
    // estimate before (estimateAt); failing that, it gives the previous
    // estimate, or available() when there is none.
    int estimate();

    // Marks the end of our own work: the next estimate measures from here.
    void markEnd();

    // The thread count to run with next, given the one in use (0: none yet)
    // and a fresh estimate. Changing it makes the runtime build its kernels
    // again, so it only moves when the estimate moved by more than a core
    // and a fifth; an idle machine always gets every core.
    static int steadyCount(int current, int estimate, int available);

    // The ticks of one moment: per CPU (by number) the busy and all ticks,
    // and this process's own. Made from the text of /proc/stat and
    // /proc/self/stat.
    struct Sample {
        std::vector<quint64> busy;
        std::vector<quint64> total;
        quint64 own = 0;
        bool valid = false;
    };
    static Sample parse(const QByteArray& procStat, const QByteArray& selfStat);

    // What other processes left free between two samples, among `allowed`
    // CPUs (numbers), at least 1.
    static int freeBetween(const Sample& from, const Sample& to, const std::vector<int>& allowed);

    // estimate() and markEnd() at given moments, once a first one is marked
    // (tests give their own). A gap since markEnd too short to measure (a
    // batch runs its forwards back to back) is measured from the estimate
    // before, our own work taken out: other programs get less of the machine
    // while we run, so this leans to more cores, which the next idle gap
    // corrects, so a batch's estimate does not stay where it started.
    int estimateAt(const Sample& now, const std::vector<int>& allowed);
    void markEndAt(const Sample& now);

private:
    static Sample sample();
    static std::vector<int> allowedCpus();
    static quint64 allowedTicks(const Sample& sample, const std::vector<int>& allowed);

    std::mutex m_mutex;
    Sample m_end;
    Sample m_lastEstimate;
    int m_estimate = 0;
};
