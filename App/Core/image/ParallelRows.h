#pragma once

#include "platform/FreeCores.h"

#include <functional>

// Runs body(first, last) over [0, count) in slices, on up to `threads`
// threads at once (by default one for each of the process's cores: on a
// machine of many cores a process may be given only a few): the calling
// thread and workers kept waiting for the next call. Starting fresh threads
// for every call cost more than the work on many cores (0.4 ms for 15, each
// time), as did mapping and unmapping their stacks beside a running network.
// The caller works through the slices too, so a worker that a busy machine
// does not schedule soon delays nothing: the caller takes its slices and
// waits only for slices already begun. Calls may come from any thread, also
// at once. The body must not throw.
void parallelRows(int count, const std::function<void(int, int)>& body, int threads = FreeCores::available());

// While one lives, parallelRows on this thread runs on the thread's own
// OpenMP threads (as many as it has) instead of the workers. Right after a
// forward on this thread those are still spinning for work and take it at
// once, where woken workers waited behind them for a core: scaling an
// erase's answer back took 2.6–3.4 ms that way on 8 cores, 0.2–0.8 ms on the
// forward's threads.
class RowsOnOpenMpThreads {
public:
    RowsOnOpenMpThreads();
    ~RowsOnOpenMpThreads();
    RowsOnOpenMpThreads(const RowsOnOpenMpThreads&) = delete;
    RowsOnOpenMpThreads& operator=(const RowsOnOpenMpThreads&) = delete;

private:
    bool m_previous;
};

// While one lives, parallelRows on this thread runs every slice itself: the
// threads that read and write kestro-erase's photos keep to their own cores,
// which the network's threads leave them, instead of waking a worker on each
// of the network's.
class RowsOnThisThread {
public:
    RowsOnThisThread();
    ~RowsOnThisThread();
    RowsOnThisThread(const RowsOnThisThread&) = delete;
    RowsOnThisThread& operator=(const RowsOnThisThread&) = delete;

private:
    bool m_previous;
};
