// Thread counts of the runtime's kernels: the forward's, and one while loading.

#include "network/LamaThreads.h"

#include "platform/FreeCores.h"

#include <ATen/Parallel.h>
#include <c10/util/Exception.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

std::atomic<int> reservedCores { 0 };

// Sets the calling thread's count of threads for the runtime's kernels.
// at::set_num_threads would also make it a process-wide default: every
// OpenMP thread that then runs its first tensor operation (in a forward, the
// spread FFTs) sets that default again, and each time the runtime starts its
// second thread pool anew, under one lock, while the new threads spin beside
// the forward's. That cost the first forward at 8 threads about 0.3 s. The
// networks use no kernel that runs on that pool.
void setThreads(int count)
{
    at::get_num_threads(); // the runtime's own first set-up of this thread, which would undo the count
    omp_set_num_threads(count);
}

} // namespace

namespace LamaThreads {

int threadLimit()
{
    static const int limit = [] {
        int count = FreeCores::available();
        if (const char* value = std::getenv("OMP_NUM_THREADS")) {
            const int requested = std::atoi(value);
            if (requested > 0)
                count = std::min(count, requested);
        }
        return count;
    }();
    return limit;
}

FreeCores& freeCores()
{
    static FreeCores cores;
    return cores;
}

// The OpenMP thread count is a per-thread setting, so every run sets it for
// the thread it runs on (in the editor, always the network thread).
void useNetworkThreads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            // The networks use no inter-op parallelism; a pool per core would
            // only compete with the intra-op threads.
            at::set_num_interop_threads(1);
        } catch (const c10::Error&) {
            // Already started by an earlier user of the runtime: keep its pool.
        }
    });
    thread_local int chosen = 0;
    const int free = freeCores().estimate();
    const int unreserved = std::max(free - reservedCores.load(), (free + 1) / 2);
    chosen = FreeCores::steadyCount(chosen, std::min(threadLimit(), unreserved), threadLimit());
    const int threads = chosen;
    if (at::get_num_threads() != threads)
        setThreads(threads);
}

void reserveCores(int count)
{
    reservedCores = std::max(0, count);
}

OneThread::OneThread()
    : m_previous(at::get_num_threads())
{
    if (m_previous != 1)
        setThreads(1);
}

OneThread::~OneThread()
{
    if (m_previous != 1)
        setThreads(m_previous);
}

} // namespace LamaThreads
