// The one long-lived thread the network is loaded, warmed up and run on.

#include "network/NetworkThread.h"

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

void NetworkThread::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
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

void NetworkThread::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        std::function<void()> task;
        if (m_tasks.empty()) {
            if (!m_idleTask || !m_workedSinceIdleTask) {
                m_posted.wait(lock); // for a task or a new idle task
                continue;
            }
            if (m_posted.wait_for(lock, m_idleDelay, [this] { return !m_tasks.empty(); }))
                continue;
            task = m_idleTask;
            m_workedSinceIdleTask = false;
        } else {
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            m_workedSinceIdleTask = true;
        }
        m_running = true;
        lock.unlock();
        task();
        task = nullptr; // what the task holds goes before the thread counts as idle
        lock.lock();
        m_running = false;
        if (m_tasks.empty())
            m_idle.notify_all();
    }
}
