/*
 * Drives ProgressReport by hand with finished and failed photos and compares what it prints on two
 * temporary streams. The flag given to the constructor chooses between a redrawn bar and plain
 * lines; in both forms written photos go to the first stream and failures to the second.
 */
#include "ProgressReport.h"
#include "StreamText.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct Streams {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ~Streams()
    {
        std::fclose(out);
        std::fclose(err);
    }
};

TEST(ProgressReport, OnATerminalOneBarWithFailuresOnTheirOwnLines)
{
    // Declared before the report so that it is destroyed after it, and the streams stay open for
    // as long as the report exists.
    Streams streams;
    ProgressReport report(3, true, streams.out, streams.err);
    report.succeeded(QStringLiteral("a.jpg"), QStringLiteral("clean/a.jpg"));
    report.failed(QStringLiteral("b.jpg"), QStringLiteral("no mask named b.* in masks"));
    report.succeeded(QStringLiteral("c.jpg"), QStringLiteral("clean/c.jpg"));
    report.finish();
    EXPECT_EQ(report.failures(), 1);

    // The photos written are listed on stdout whatever stderr is.
    EXPECT_EQ(readBack(streams.out), "a.jpg: written to clean/a.jpg\nc.jpg: written to clean/c.jpg\n");
    // The bar has 30 cells: one photo of three fills 10 and leaves 20 dots. A failed photo counts
    // as done, so the bar ends full with 2 written and 1 failed.
    const QString err = readBack(streams.err);
    // The bar is cleared before the failure, which ends with its own newline,
    // and drawn again after it.
    EXPECT_TRUE(err.contains(
        QStringLiteral("\r\033[K[##########....................] 1 of 3 photos (1 written, 0 skipped, 0 failed)")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("\r\033[Kkestro-erase: b.jpg: no mask named b.* in masks\n\r\033[K[")));
    EXPECT_TRUE(err.contains(QStringLiteral("about ")));
    EXPECT_TRUE(err.endsWith(QStringLiteral(
        "[##############################] 3 of 3 photos (2 written, 0 skipped, 1 failed), 0:00 elapsed\n")))
        << err.toStdString();
}

TEST(ProgressReport, ElsewhereOneLinePerPhoto)
{
    Streams streams;
    ProgressReport report(2, false, streams.out, streams.err);
    report.succeeded(QStringLiteral("a.jpg"), QStringLiteral("clean/a.jpg"));
    report.failed(QStringLiteral("b.jpg"), QStringLiteral("Couldn't decode that image."));
    // Both streams are compared whole, so a summary or an escape sequence printed here would fail
    // the test.
    report.finish();
    EXPECT_EQ(readBack(streams.out), QStringLiteral("a.jpg: written to clean/a.jpg\n"));
    EXPECT_EQ(readBack(streams.err), QStringLiteral("kestro-erase: b.jpg: Couldn't decode that image.\n"));
}

} // namespace
