#include "network/NetworkThread.h"
#include "network/Lama.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The idle task runs once the thread has been free for its delay after some
// work, once per spell of work, and never while work keeps coming.
TEST(NetworkThreadTest, RunsTheIdleTaskOnceAfterEachSpellOfWork)
{
    NetworkThread& thread = NetworkThread::instance();
    thread.waitForIdle();
    std::atomic<int> idleRuns = 0;
    thread.setIdleTask(1s, [&] { ++idleRuns; });

    std::atomic<bool> done = false;
    thread.post([] {});
    thread.waitForIdle();
    int runsSeenByTheNextTask = -1;
    thread.post([&] {
        runsSeenByTheNextTask = idleRuns;
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10'000));
    EXPECT_EQ(runsSeenByTheNextTask, 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return idleRuns == 1; }, 10'000));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(idleRuns, 1);

    thread.post([] {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return idleRuns == 2; }, 10'000));

    thread.setIdleTask(0ms, nullptr);
    thread.waitForIdle();
}

// A task that throws, whatever it throws, ends as that task's failure with a
// message; the thread lives on and runs the next task.
TEST(NetworkThreadTest, AThrowingTaskFailsWithAMessageAndTheThreadGoesOn)
{
    const struct {
        const char* name;
        std::function<void()> task;
        QString message; // a part of the message
    } cases[] = {
        { "out of memory", [] { throw std::bad_alloc(); }, QStringLiteral("enough memory") },
        { "a standard exception", [] { throw std::runtime_error("the disk is on fire"); },
            QStringLiteral("the disk is on fire.") },
        { "a network error", [] { throw LamaError { QStringLiteral("The model returned no output.") }; },
            QStringLiteral("The model returned no output.") },
        { "anything else", [] { throw 42; }, QStringLiteral("unknown kind") },
    };
    NetworkThread& thread = NetworkThread::instance();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::mutex mutex;
        std::optional<QString> failure;
        thread.post(row.task, [&](const QString& message) {
            const std::lock_guard lock(mutex);
            failure = message;
        });
        std::atomic<bool> nextRan = false;
        thread.post([&] { nextRan = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return nextRan.load(); }, 10'000));
        thread.waitForIdle();
        const std::lock_guard lock(mutex);
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->contains(row.message)) << failure->toStdString();
        EXPECT_TRUE(failure->endsWith(QLatin1Char('.'))) << failure->toStdString();
    }

    // Without a failure path the message is only logged, and a task that
    // succeeds reports nothing.
    bool reported = false;
    thread.post([] { throw std::runtime_error("nobody listens"); });
    thread.post([] {}, [&](const QString&) { reported = true; });
    thread.waitForIdle();
    EXPECT_FALSE(reported);
    std::atomic<bool> ran = false;
    thread.post([&] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 10'000));
}

} // namespace
