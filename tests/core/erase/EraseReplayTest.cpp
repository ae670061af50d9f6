#include "erase/EraseReplay.h"
#include "TestNetworks.h"
#include "editor/MaskStore.h"
#include "image/Resampler.h"
#include "network/Lama.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// A soft disc painted on a working-size mask.
EraseReplay::Pass paintedPass(int width, int height, QPointF centre, double diameter)
{
    MaskStore store(width, height);
    store.stamp(centre, diameter, 0.35);
    return { store.gray(), width, height };
}

// A square of full paint with no soft edge: the scaled mask's border is all
// the resampler's, so a window cut too small shows at once.
EraseReplay::Pass hardPass(int width, int height, QPointF centre, double side)
{
    QByteArray mask(qsizetype(width) * height, '\0');
    const QRect square
        = QRectF(centre - QPointF(side / 2, side / 2), QSizeF(side, side)).toRect() & QRect(0, 0, width, height);
    for (int y = square.top(); y <= square.bottom(); ++y)
        std::fill_n(mask.data() + qsizetype(y) * width + square.left(), square.width(), char(255));
    return { mask, width, height };
}

// Scaling only around the paint gives the bytes of scaling the whole mask:
// the soft edge comes out as the resampler makes it, and nothing is lost at
// the window's border.
TEST(EraseReplay, AMaskIsScaledWithItsSoftEdgeWhereverItLies)
{
    const struct {
        int width, height, toWidth, toHeight;
        QPointF centre;
        double diameter;
        bool hard = false;
    } rows[] = {
        { 307, 230, 400, 300, QPointF(100, 90), 40 }, // enlarged
        { 307, 230, 400, 300, QPointF(2, 228), 30 }, // at a corner
        { 300, 200, 301, 201, QPointF(150, 100), 60 }, // barely enlarged
        { 400, 300, 300, 225, QPointF(200, 150), 50 }, // reduced
        { 100, 75, 400, 300, QPointF(40, 30), 20, true }, // hard edge, enlarged four times
        { 307, 230, 400, 300, QPointF(150, 110), 40, true }, // hard edge, enlarged
        { 400, 300, 300, 225, QPointF(200, 150), 50, true }, // hard edge, reduced
        { 900, 600, 300, 200, QPointF(450, 300), 90, true }, // hard edge, reduced three times
        // The working copy of a 1000 × 3073 photo: as wide, one row shorter.
        { 1000, 3072, 1000, 3073, QPointF(500, 3000), 80 },
    };
    for (const auto& row : rows) {
        const EraseReplay::Pass pass = row.hard ? hardPass(row.width, row.height, row.centre, row.diameter)
                                                : paintedPass(row.width, row.height, row.centre, row.diameter);
        const QByteArray whole = Resampler::scale(pass.mask, row.width, row.height, 1, row.toWidth, row.toHeight);
        const QByteArray scaled = EraseReplay::maskAt(pass, row.toWidth, row.toHeight);
        EXPECT_EQ(scaled.size(), whole.size()) << row.toWidth << " × " << row.toHeight;
        EXPECT_TRUE(scaled == whole) << row.toWidth << " × " << row.toHeight << (row.hard ? " hard" : "");
        // Soft: values between unpainted and fully painted remain.
        EXPECT_TRUE(
            std::any_of(scaled.cbegin(), scaled.cend(), [](char v) { return uchar(v) > 20 && uchar(v) < 230; }));
    }
    const EraseReplay::Pass same = paintedPass(64, 48, QPointF(30, 20), 10);
    EXPECT_EQ(EraseReplay::maskAt(same, 64, 48).constData(), same.mask.constData());
    const EraseReplay::Pass empty { QByteArray(64 * 48, '\0'), 64, 48 };
    EXPECT_EQ(EraseReplay::maskAt(empty, 128, 96), QByteArray(128 * 96, '\0'));
}

// A history keeps only the box of a pass's paint, and gets the whole mask back.
TEST(EraseReplay, AKeptMaskHoldsOnlyItsPaintAndComesBackWhole)
{
    for (const QPointF centre : { QPointF(100, 80), QPointF(1, 1), QPointF(299, 199) }) {
        const EraseReplay::Pass pass = paintedPass(300, 200, centre, 24);
        const EraseReplay::KeptMask kept = EraseReplay::keep(pass.mask, 300, 200);
        EXPECT_EQ(kept.bytes.size(), qsizetype(kept.box.width()) * kept.box.height());
        EXPECT_LT(kept.bytes.size(), 300 * 200 / 20);
        const EraseReplay::Pass back = EraseReplay::restore(kept);
        EXPECT_EQ(back.width, 300);
        EXPECT_EQ(back.height, 200);
        EXPECT_TRUE(back.mask == pass.mask) << centre.x();
    }
    const EraseReplay::KeptMask none = EraseReplay::keep(QByteArray(300 * 200, '\0'), 300, 200);
    EXPECT_TRUE(none.bytes.isEmpty());
    EXPECT_EQ(EraseReplay::restore(none).mask, QByteArray(300 * 200, '\0'));
}

// A pass of the photo's own size is the editor's erase, byte for byte; a
// replay stops before a pass once asked to.
TEST(EraseReplay, OnePassIsTheEraseAndACancelledReplayStops)
{
    QTemporaryDir folder;
    const std::shared_ptr<LamaNetwork> network = Lama::load(TestNetworks::constantColour(folder.path(), 0, 1, 0));
    ASSERT_TRUE(network);
    const PixelImage photo(200, 150, QByteArray(200 * 150 * 4, char(128)));
    const EraseReplay::Pass pass = paintedPass(200, 150, QPointF(60, 70), 30);

    const EraseReplay::Outcome once = EraseReplay::run(photo, { pass }, *network);
    ASSERT_TRUE(std::holds_alternative<PixelImage>(once));
    EXPECT_TRUE(std::get<PixelImage>(once).data == Inpainter::run(photo, pass.mask, *network).data);

    // Each pass is told with its place among all of them.
    std::vector<std::pair<int, int>> told;
    const EraseReplay::Watch record { [&](int index, int count) { told.emplace_back(index, count); }, {} };
    ASSERT_TRUE(std::holds_alternative<PixelImage>(EraseReplay::run(photo, { pass, pass, pass }, *network, record)));
    EXPECT_EQ(told, (std::vector<std::pair<int, int>> { { 0, 3 }, { 1, 3 }, { 2, 3 } }));

    int started = 0;
    const EraseReplay::Watch stopAfterOne { [&](int, int) { ++started; }, [&] { return started == 1; } };
    const EraseReplay::Outcome stopped = EraseReplay::run(photo, { pass, pass }, *network, stopAfterOne);
    EXPECT_TRUE(std::holds_alternative<EraseReplay::Cancelled>(stopped));
    EXPECT_EQ(started, 1);
}

} // namespace
