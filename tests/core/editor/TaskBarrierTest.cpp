// An exception that escapes an open or an export off the GUI thread becomes
// the task's failure message; the editor goes on.

#include "editor/TaskBarrier.h"
#include "editor/PhotoExporter.h"
#include "editor/PhotoOpening.h"
#include "network/NetworkThread.h"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>

namespace {

// Each way a task can throw, and what its message then says.
struct Throwing {
    const char* name;
    std::function<void()> raise;
    // Fills the %1 of the message that each test expects. The last two rows share a text because
    // an empty what() and a thrown int both leave nothing to quote.
    const char* reason;
};

// The rows are a function-local static, so the tasks in both tests can hold a reference to a row
// without outliving it.
const std::vector<Throwing>& throwings()
{
    static const std::vector<Throwing> rows = {
        { "out of memory", [] { throw std::bad_alloc(); }, "there isn't enough memory" },
        { "a standard exception", [] { throw std::runtime_error("the disk went away"); }, "the disk went away" },
        { "a standard exception without text", [] { throw std::runtime_error(""); }, "an unexpected error occurred" },
        { "anything else", [] { throw 42; }, "an unexpected error occurred" },
    };
    return rows;
}

TEST(TaskBarrier, ADecodeThatThrowsIsAnOpenThatFailed)
{
    for (const Throwing& row : throwings()) {
        SCOPED_TRACE(row.name);
        QObject owner;
        // Declared before the opening, whose callback writes to it by reference, so it is
        // destroyed after the opening.
        std::optional<PhotoOpening::Opened> delivered;
        PhotoOpening opening(
            &owner, [&](const PhotoOpening::Opened& opened, const PhotoSource&) { delivered = opened; });
        opening.start([&row](const ImageCodec::DecodeLimits&, PhotoSource&) -> PhotoOpening::Opened {
            row.raise();
            // Not reached, because each row's raise() throws; it is here to give the lambda a
            // value of its return type.
            return QString();
        });
        // Waiting this way keeps the event loop turning, so a result queued for this thread can
        // arrive. The assertion has to stop the test on a timeout, since the optional is
        // dereferenced next.
        ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }, 30000));
        ASSERT_TRUE(std::holds_alternative<QString>(*delivered));
        EXPECT_EQ(std::get<QString>(*delivered), QStringLiteral("Couldn't open the photo: %1.").arg(row.reason));
    }
}

TEST(TaskBarrier, AnExportThatThrowsIsAnExportThatFailed)
{
    for (const Throwing& row : throwings()) {
        SCOPED_TRACE(row.name);
        QObject owner;
        std::optional<PhotoExport::Outcome> finished;
        PhotoExporter exporter(&owner,
            { [](const PhotoExport::Progress&) {},
                [&](const PhotoExport::Outcome& outcome, const QString&) { finished = outcome; } },
            [&row](const PhotoExport::Job&, const PhotoExport::Watch&) -> PhotoExport::Outcome {
                row.raise();
                // Stands for success, so a swallowed exception would show up below as the wrong
                // alternative.
                return PhotoExport::Written {};
            });
        PhotoExport::Job job;
        job.destination = QStringLiteral("/nonexistent/out.png");
        exporter.start(job);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.has_value(); }, 30000));
        // The throw must also end the running state, not just produce a message.
        EXPECT_FALSE(exporter.running());
        ASSERT_TRUE(std::holds_alternative<QString>(*finished));
        EXPECT_EQ(std::get<QString>(*finished), QStringLiteral("Exporting failed: %1.").arg(row.reason));
    }
    NetworkThread::instance().waitForIdle();
}

} // namespace
