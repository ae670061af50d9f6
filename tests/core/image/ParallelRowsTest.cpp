#include "image/ParallelRows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace {

// How often each row of [0, count) was handed to the body; every slice must
// lie inside the range.
std::vector<int> rowsVisited(int count, int threads)
{
    std::vector<std::atomic<int>> visits(size_t(std::max(count, 0)));
    std::atomic<bool> outside { false };
    parallelRows(
        count,
        [&](int first, int last) {
            if (first < 0 || last > count || first > last)
                outside = true;
            for (int row = first; row < last; ++row)
                ++visits[size_t(row)];
        },
        threads);
    EXPECT_FALSE(outside);
    std::vector<int> result;
    for (const std::atomic<int>& v : visits)
        result.push_back(v.load());
    return result;
}

TEST(ParallelRows, VisitsEveryRowOnce)
{
    struct Case {
        int count, threads;
    };
    const std::vector<Case> cases = {
        { 0, 4 },
        { 1, 15 },
        { 15, 15 },
        { 17, 4 },
        { 1000, 1 },
        { 1000, 4 },
        { 3072, 15 },
        { 3072, 100 },
    };
    for (const bool openMp : { false, true }) {
        const std::optional<RowsOnOpenMpThreads> onOpenMp
            = openMp ? std::make_optional<RowsOnOpenMpThreads>() : std::nullopt;
        for (const Case& c : cases) {
            SCOPED_TRACE(
                testing::Message() << c.count << " rows on " << c.threads << " threads" << (openMp ? ", OpenMP" : ""));
            EXPECT_EQ(rowsVisited(c.count, c.threads), std::vector<int>(size_t(c.count), 1));
        }
    }
}

// The erase copies the photo on one thread while it scales on another: calls
// at once share the workers, and each still gets all of its own rows.
TEST(ParallelRows, CallsAtOnceEachVisitTheirOwnRows)
{
    constexpr int Callers = 6;
    constexpr int CallsEach = 40;
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> callers;
    for (int caller = 0; caller < Callers; ++caller) {
        callers.emplace_back([&, caller] {
            for (int call = 0; call < CallsEach; ++call) {
                const int count = 200 + caller * 37 + call;
                if (rowsVisited(count, 4 + caller) != std::vector<int>(size_t(count), 1))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : callers)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
