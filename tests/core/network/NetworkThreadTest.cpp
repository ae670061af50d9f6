#include "network/NetworkThread.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

} // namespace
