#pragma once

#include <QtGlobal>

#include <mutex>

// How many of this process's cores other programs leave free. The network's
// OpenMP threads wait for each other many times per forward; with more of
// them than free cores, a forward was seen to take ten to twenty times
// longer on a busy machine. Thread-safe.
class FreeCores {
public:
    // The cores this process may run on (sched_getaffinity).
    static int available();

    // The cores that other processes have left idle since the last call to
    // markEnd() (measured over a short wait on the first call), never more
    // than available() nor fewer than 1. A window too short to measure gives
    // the previous estimate, or available() when there is none.
    int estimate();

    // Marks the end of our own work: the next estimate measures from here.
    void markEnd();

private:
    struct Sample {
        quint64 busy = 0; // ticks all CPUs spent on anything but idling
        quint64 total = 0; // all ticks of all CPUs
        quint64 own = 0; // ticks this process spent
        bool valid = false;
    };

    static Sample sample();
    int freeBetween(const Sample& from, const Sample& to) const;

    std::mutex m_mutex;
    Sample m_end;
    int m_estimate = 0;
};
