// The one long-lived thread the network is loaded, warmed up and run on.

#include "network/NetworkThread.h"

#include "network/LamaMessages.h"

#include <QtDebug>

#include <exception>
#include <new>
#include <thread>

NetworkThread& NetworkThread::instance()
{
    // Never destroyed: at exit the thread may still be inside a forward, and
    // a destroyed queue under it would be worse than a thread left running.
    static NetworkThread* const thread = new NetworkThread;
    return *thread;
}

NetworkThread::NetworkThread()
{
    std::thread([this] { run(); }).detach();
}

void NetworkThread::post(std::function<void()> task, Failure failed)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back({ std::move(task), std::move(failed) });
    }
    m_posted.notify_one();
}

bool NetworkThread::isIdle() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.empty() && !m_running;
}

bool NetworkThread::hasWaitingTask() const
{
    std::lock_guard lock(m_mutex);
    return !m_tasks.empty();
}

void NetworkThread::waitForIdle() const
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_tasks.empty() && !m_running; });
}

void NetworkThread::setIdleTask(std::chrono::milliseconds delay, std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_idleDelay = delay;
        m_idleTask = std::move(task);
    }
    // The thread may be waiting without an idle task to count towards.
    m_posted.notify_one();
}

QString NetworkThread::messageOfCurrentException()
{
    try {
        throw;
    } catch (const LamaError& error) {
        return error.message;
    } catch (const std::bad_alloc&) {
        return LamaMessages::outOfMemory();
    } catch (const std::exception& error) {
        return LamaMessages::sentence(QString::fromUtf8(error.what()));
    } catch (...) {
        return LamaMessages::unknownFailure();
    }
}

// The one barrier between a task and the thread: an exception that left the
// thread's function would end the process, and one that left the loop would
// leave the thread busy for good.
void NetworkThread::runGuarded(const Task& task)
{
    try {
        task.run();
        return;
    } catch (...) {
        const QString message = messageOfCurrentException();
        if (!task.failed) {
            qWarning("A task of the network thread failed: %s", qUtf8Printable(message));
            return;
        }
        try {
            task.failed(message);
        } catch (...) {
            qWarning("A task of the network thread failed, and so did its report: %s", qUtf8Printable(message));
        }
    }
}

void NetworkThread::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        Task task;
        if (m_tasks.empty()) {
            if (!m_idleTask || !m_workedSinceIdleTask) {
                m_posted.wait(lock); // for a task or a new idle task
                continue;
            }
            if (m_posted.wait_for(lock, m_idleDelay, [this] { return !m_tasks.empty(); }))
                continue;
            task = { m_idleTask, {} };
            m_workedSinceIdleTask = false;
        } else {
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            m_workedSinceIdleTask = true;
        }
        m_running = true;
        lock.unlock();
        runGuarded(task);
        task = {}; // what the task holds goes before the thread counts as idle
        lock.lock();
        m_running = false;
        if (m_tasks.empty())
            m_idle.notify_all();
    }
}
