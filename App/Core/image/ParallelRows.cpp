// A small team of kept threads that runs row slices, for the pixel work
// around a forward.

#include "image/ParallelRows.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Fewer rows than this are not worth handing to another thread.
constexpr int MinimumRowsPerSlice = 16;
// Slices per thread: a thread that starts late leaves the others less to wait for.
constexpr int SlicesPerThread = 2;

// Where slice `slice` of `slices` over [0, count) begins; it ends where the next begins.
int sliceStart(int count, int slice, int slices)
{
    return int(qint64(count) * slice / slices);
}

// Whether parallelRows on this thread runs on its OpenMP threads.
thread_local bool onOpenMpThreads = false;
// Whether parallelRows on this thread runs on it alone.
thread_local bool onThisThreadOnly = false;

// One call's work: whoever takes part claims the next slice until none is left.
struct Job {
    const std::function<void(int, int)>* body = nullptr;
    int count = 0;
    int slices = 0;
    std::atomic<int> next { 0 };
    std::atomic<int> finished { 0 };
    std::mutex mutex;
    std::condition_variable allFinished;

    void takePart()
    {
        for (int slice = next++; slice < slices; slice = next++) {
            (*body)(sliceStart(count, slice, slices), sliceStart(count, slice + 1, slices));
            if (++finished == slices) {
                std::lock_guard lock(mutex);
                allFinished.notify_all();
            }
        }
    }

    void waitUntilFinished()
    {
        std::unique_lock lock(mutex);
        allFinished.wait(lock, [this] { return finished == slices; });
    }
};

// The workers, started as calls first need them and never stopped: quitting
// does not wait for them, and they hold nothing but their place in the queue.
class Workers {
public:
    static Workers& instance()
    {
        static Workers* const workers = new Workers;
        return *workers;
    }

    // Asks `helpers` workers to take part in `job`.
    void invite(const std::shared_ptr<Job>& job, int helpers)
    {
        {
            std::lock_guard lock(m_mutex);
            for (; m_started < helpers; ++m_started)
                std::thread([this] { serve(); }).detach();
            for (int i = 0; i < helpers; ++i)
                m_invitations.push_back(job);
        }
        for (int i = 0; i < helpers; ++i)
            m_invited.notify_one();
    }

private:
    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_invited.wait(lock, [this] { return !m_invitations.empty(); });
            const std::shared_ptr<Job> job = std::move(m_invitations.front());
            m_invitations.pop_front();
            lock.unlock();
            // An invitation to a job whose slices are all taken costs a look.
            job->takePart();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_invited;
    std::deque<std::shared_ptr<Job>> m_invitations;
    int m_started = 0;
};

} // namespace

void parallelRows(int count, const std::function<void(int, int)>& body, int threads)
{
    const int available = onOpenMpThreads ? omp_get_max_threads() : FreeCores::available();
    threads = std::clamp(std::min(threads, count / MinimumRowsPerSlice), 1, available);
    if (threads == 1 || onThisThreadOnly) {
        body(0, count);
        return;
    }
    const int slices = std::min(threads * SlicesPerThread, count / MinimumRowsPerSlice);
    if (onOpenMpThreads) {
#pragma omp parallel for num_threads(threads) schedule(dynamic)
        for (int slice = 0; slice < slices; ++slice)
            body(sliceStart(count, slice, slices), sliceStart(count, slice + 1, slices));
        return;
    }
    const auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    job->slices = slices;
    Workers::instance().invite(job, threads - 1);
    job->takePart();
    job->waitUntilFinished();
}

RowsOnOpenMpThreads::RowsOnOpenMpThreads()
    : m_previous(onOpenMpThreads)
{
    onOpenMpThreads = true;
}

RowsOnOpenMpThreads::~RowsOnOpenMpThreads()
{
    onOpenMpThreads = m_previous;
}

RowsOnThisThread::RowsOnThisThread()
    : m_previous(onThisThreadOnly)
{
    onThisThreadOnly = true;
}

RowsOnThisThread::~RowsOnThisThread()
{
    onThisThreadOnly = m_previous;
}
