#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The one long-lived thread on which the inpainting network is loaded, warmed
// up and run. The runtime keeps per-thread state (the OpenMP team, the thread
// count, its convolution kernels): made once here, it serves every erase,
// where a pool thread that had never run the network would build it again.
//
// Usage:
//     NetworkThread::instance().post([network] { Lama::predict(*network, …); });
//
// Threads: every function may be called from any thread. Tasks run one at a
// time, in the order they were posted; a task never runs on the caller's
// thread. The thread is never stopped or joined: quitting does not wait for
// a forward that cannot be interrupted.
class NetworkThread {
public:
    static NetworkThread& instance();

    // What a task reports when it ends by an exception instead of its
    // result: the exception's message, as one sentence. Called on this thread.
    using Failure = std::function<void(const QString& message)>;

    // Queues `task` behind the ones posted before it. A task that throws ends
    // there and hands its message to `failed`; without one the message is
    // logged. Either way the thread goes on with the next task.
    void post(std::function<void()> task, Failure failed = {});

    // The message of the exception being handled (call inside a catch block):
    // a LamaError's own, another exception's what(), else a general one.
    static QString messageOfCurrentException();

    // True while no task runs or waits.
    bool isIdle() const;

    // True while a task waits for its turn: work that may be given up (a
    // warm-up) asks it, so that nothing posted waits behind it.
    bool hasWaitingTask() const;

    // Blocks until no task runs or waits (tests, and a clean shutdown).
    void waitForIdle() const;

    // Runs `task` on this thread once it has had nothing to do for `delay`
    // after a task, and again after each later spell of work: for what only
    // pays while nobody waits, such as handing memory back. It counts as a
    // task while it runs. Replaces the one set before; none by default.
    void setIdleTask(std::chrono::milliseconds delay, std::function<void()> task);

    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

private:
    NetworkThread();
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    mutable std::condition_variable m_idle;
    struct Task {
        std::function<void()> run;
        Failure failed;
    };
    static void runGuarded(const Task& task);

    std::deque<Task> m_tasks;
    bool m_running = false;
    std::function<void()> m_idleTask;
    std::chrono::milliseconds m_idleDelay { 0 };
    // Whether a task ran since the idle task last did.
    bool m_workedSinceIdleTask = false;
};
