// The guard of the network library's entry points: whatever its code throws
// leaves it as a LamaError with one sentence, and nothing else crosses the
// library's C boundary.

#include "network/LamaNetwork.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

TEST(LamaGuardTest, EveryExceptionLeavesAsALamaError)
{
    const struct {
        const char* name;
        std::function<int()> body;
        QString message;
    } cases[] = {
        { "a LamaError", []() -> int { throw LamaError { QStringLiteral("Its own words.") }; },
            QStringLiteral("Its own words.") },
        { "a runtime error", []() -> int { TORCH_CHECK(false, "the tensor is too small"); },
            QStringLiteral("the tensor is too small.") },
        { "out of memory", []() -> int { throw std::bad_alloc(); }, LamaMessages::outOfMemory() },
        { "a standard exception", []() -> int { throw std::runtime_error("no room left"); },
            QStringLiteral("no room left.") },
        { "anything else", []() -> int { throw 42; }, LamaMessages::unknownFailure() },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            LamaRuntime::guarded(row.body);
            ADD_FAILURE() << "nothing thrown";
        } catch (const LamaError& error) {
            EXPECT_EQ(error.message, row.message);
        } catch (...) {
            ADD_FAILURE() << "something else than a LamaError left the guard";
        }
    }
    EXPECT_EQ(LamaRuntime::guarded([] { return 7; }), 7);
}

} // namespace
