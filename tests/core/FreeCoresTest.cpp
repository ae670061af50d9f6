/*
 * Checks FreeCores against the cores the scheduler allows this process, and that its estimate
 * stays between 1 and that count, both before and while the process keeps threads of its own busy.
 */
#include "FreeCores.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(FreeCores, CountsTheProcessCores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts, not the machine: a process pinned to 2 of 8 cores must get 2.
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(FreeCores::available(), CPU_COUNT(&set));
}

TEST(FreeCores, EstimateStaysWithinTheProcessCores)
{
    FreeCores cores;
    const int first = cores.estimate();
    EXPECT_GE(first, 1);
    EXPECT_LE(first, FreeCores::available());

    // Busy threads of this process are our own work, not another program's.
    std::atomic<bool> stop = false;
    std::vector<std::thread> spinners;
    for (int i = 0; i < 2; ++i)
        spinners.emplace_back([&] {
            while (!stop)
                ;
        });
    cores.markEnd();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int during = cores.estimate();
    // Joined before the checks, since destroying a joinable std::thread ends the program.
    stop = true;
    for (std::thread& spinner : spinners)
        spinner.join();
    EXPECT_GE(during, 1);
    EXPECT_LE(during, FreeCores::available());
}
