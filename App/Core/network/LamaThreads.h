#pragma once

// How many of the runtime's threads a forward runs on, and the one-thread
// scope that loading and compiling run in. The counts are OpenMP's, which are
// per thread: each function sets them for the thread that calls it.

class FreeCores;

namespace LamaThreads {

// The most threads a forward may use: the process's cores, or fewer when the
// environment sets an OpenMP limit (the test runner does).
int threadLimit();

// The process's estimate of the cores other programs leave free.
FreeCores& freeCores();

// Sets the threads of the next forward on the calling thread: as many as the
// cores other programs leave free, less those reserved, up to the limit, held
// steady while the estimate wavers, because a new count makes the runtime
// build its kernels again.
void useNetworkThreads();

// Keeps `count` of the free cores from later forwards, never more than half
// of them, for this process's own work beside the network (kestro-erase's
// readers and writers). None by default. Any thread.
void reserveCores(int count);

// Loading, freezing and saving run on one thread. They start the runtime's
// threads for many small pieces of work, and each piece waits for all of its
// threads: on a busy machine a load that takes 0.4 s on one thread took
// 46–57 s on eight.
class OneThread {
public:
    OneThread();
    ~OneThread();
    OneThread(const OneThread&) = delete;
    OneThread& operator=(const OneThread&) = delete;

private:
    int m_previous;
};

} // namespace LamaThreads
