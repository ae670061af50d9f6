/*
 * Checks MaskStore, which holds one byte of paint per pixel together with a coloured overlay of
 * the same size. Stamps raise bytes with a soft disc, unstamps lower them, and set() and clear()
 * replace the whole mask; after many of these steps expectOverlayInStep() recomputes the overlay
 * from the bytes and compares. The disc is checked against worked values, by shape, and against a
 * literal per-pixel version. Other tests compare data pointers and old copies, because a copy of
 * the gray bytes must keep its contents while the store goes on painting.
 */
#include "editor/MaskStore.h"
#include "image/PixelImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

uchar at(const MaskStore& mask, int x, int y)
{
    // The cast matters where char is signed: a full byte would otherwise read as -1 instead of
    // 255.
    return uchar(mask.gray()[qsizetype(y) * mask.width() + x]);
}

// The overlay pixel must always be the overlay colour of its mask byte.
void expectOverlayInStep(const MaskStore& mask)
{
    const QImage& overlay = mask.overlay();
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* row = overlay.constScanLine(y);
        for (int x = 0; x < mask.width(); ++x) {
            uchar expected[4];
            MaskStore::overlayColour(at(mask, x, y), expected);
            // A fatal failure leaves this helper at the first bad pixel, which avoids a flood of
            // messages, but the calling test carries on.
            ASSERT_EQ(0, std::memcmp(row + x * 4, expected, 4)) << "pixel " << x << "," << y;
        }
    }
}

TEST(MaskStore, StartsEmptyWithAnOverlayOverItsOwnBytes)
{
    MaskStore mask(30, 20);
    EXPECT_EQ(mask.gray(), QByteArray(600, '\0'));
    EXPECT_FALSE(mask.hasPaint());
    EXPECT_EQ(mask.overlay().size(), QSize(30, 20));
    EXPECT_EQ(mask.overlay().format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_TRUE(mask.overlay().colorSpace() == sRGB());

    const uchar* bits = mask.overlay().constBits();
    mask.stamp(QPointF(10, 10), 5, 0.35);
    // The overlay must keep its address across a stamp: the pixels are rewritten in place, with no
    // new image made.
    EXPECT_EQ(mask.overlay().constBits(), bits);
    // The centre of pixel (10, 10) is about 0.71 from the stamp's centre, well inside the core of
    // 5 - 1.75 = 3.25. The mask byte is therefore 255, whose overlay alpha is 153.
    EXPECT_EQ(mask.overlay().pixelColor(10, 10).alpha(), 153);
    mask.clear();
    EXPECT_EQ(mask.overlay().pixelColor(10, 10).alpha(), 0);
    mask.stamp(QPointF(10, 10), 5, 0.35);
    EXPECT_EQ(mask.overlay().pixelColor(10, 10).alpha(), 153);
}

TEST(MaskStore, AnOverlayCopyOutlivesTheStore)
{
    QImage kept;
    {
        MaskStore mask(30, 20);
        mask.stamp(QPointF(10, 10), 5, 0.35);
        kept = mask.overlay();
    }
    // The store is gone by now, so the copy must own its pixels or keep them alive itself.
    EXPECT_EQ(kept.pixelColor(10, 10).alpha(), 153);
    EXPECT_EQ(kept.pixelColor(29, 19).alpha(), 0);
}

TEST(MaskStore, OverlayColours)
{
    struct Case {
        uchar gray;
        uchar rgba[4];
    };
    // The colours are premultiplied and rounded down. For 128 the alpha is 153 * 128 / 255 = 76.8,
    // stored as 76, and the other channels shrink in the same proportion. A value of 1 gives 0.6
    // and so an invisible pixel.
    const Case cases[] = {
        { 255, { 153, 22, 38, 153 } },
        { 128, { 76, 11, 19, 76 } },
        { 1, { 0, 0, 0, 0 } },
        { 0, { 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        uchar rgba[4];
        MaskStore::overlayColour(c.gray, rgba);
        EXPECT_EQ(0, std::memcmp(rgba, c.rgba, 4)) << int(c.gray);

        MaskStore mask(1, 1);
        ASSERT_TRUE(mask.set(QByteArray(1, char(c.gray))));
        EXPECT_EQ(0, std::memcmp(mask.overlay().constBits(), c.rgba, 4)) << int(c.gray);
        // A byte of 1 counts as paint although its overlay pixel is fully transparent, so
        // hasPaint() cannot be judged from the overlay.
        EXPECT_EQ(mask.hasPaint(), c.gray != 0);
    }
}

TEST(MaskStore, SoftDiscWorkedValues)
{
    // Radius 10 and feather 0.35: soft edge 3.5, core 6.5. The stamp is
    // placed so that pixel (20, 20) has its centre at `distance`.
    struct Case {
        double distance;
        int value;
    };
    // Between core and rim the value is (1 - t * t * (3 - 2 * t)) * 255, cut to a whole number,
    // with t = (distance - 6.5) / 3.5. At 8.25, t is 0.5 and 127.5 becomes 127; at 7, t is about
    // 0.143 and 240.9 becomes 240.
    const Case cases[]
        = { { 0, 255 }, { 6.5, 255 }, { 7, 240 }, { 8.25, 127 }, { 9, 50 }, { 9.99, 0 }, { 10, 0 }, { 12, 0 } };
    for (const Case& c : cases) {
        MaskStore mask(40, 40);
        mask.stamp(QPointF(20.5 - c.distance, 20.5), 10, 0.35);
        EXPECT_EQ(at(mask, 20, 20), c.value) << "distance " << c.distance;
        // Holds for distance 12 too: pixel (20, 20) stays 0 there, but the disc has painted pixels
        // further left.
        EXPECT_TRUE(mask.hasPaint());
        expectOverlayInStep(mask);
    }
}

TEST(MaskStore, DiscShapes)
{
    struct Case {
        const char* name;
        QPointF point;
        double radius;
        double feather;
        // The area stamp() reports, clipped to the mask. It runs from the floor of centre - radius
        // through the ceiling of centre + radius, so it can be looser than the disc: 20.5 and
        // radius 10 give columns 10 to 31, a width of 22, while the rows stop at 29.
        QRect box;
        // The expected value of a pixel from the distance of its centre.
        std::function<void(double distance, int value)> check;
    };
    const Case cases[] = {
        { "feather 0 keeps a one-pixel rim", { 20.5, 20.5 }, 10, 0, QRect(10, 10, 22, 20),
            [](double d, int v) {
                // The soft edge is never narrower than one pixel, so feather 0 still leaves a rim
                // from 9 to 10.
                if (d <= 9) {
                    EXPECT_EQ(v, 255) << d;
                } else if (d >= 10) {
                    EXPECT_EQ(v, 0) << d;
                } else {
                    EXPECT_LT(v, 255) << d;
                }
            } },
        { "radius 1 paints one pixel", { 5.5, 5.5 }, 1, 0.35, QRect(4, 4, 4, 4),
            [](double d, int v) { EXPECT_EQ(v, d == 0 ? 255 : 0) << d; } },
        { "half outside paints the inside part", { 0, 0 }, 10, 0.35, QRect(0, 0, 11, 11),
            [](double d, int v) {
                if (d <= 6.5) {
                    EXPECT_EQ(v, 255) << d;
                } else if (d >= 10) {
                    EXPECT_EQ(v, 0) << d;
                }
            } },
        { "far corner, clipped at the last row and column", { 40, 30 }, 10, 0.35, QRect(30, 20, 10, 10),
            [](double d, int v) {
                if (d <= 6.5) {
                    EXPECT_EQ(v, 255) << d;
                }
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaskStore mask(40, 30);
        EXPECT_EQ(mask.stamp(c.point, c.radius, c.feather), c.box);
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                const double d = std::hypot(x + 0.5 - c.point.x(), y + 0.5 - c.point.y());
                if (!c.box.contains(x, y)) {
                    // Nothing outside the reported box may change, so a caller can treat the box
                    // as the full extent of the stamp.
                    EXPECT_EQ(at(mask, x, y), 0);
                } else {
                    c.check(d, at(mask, x, y));
                }
            }
        }
        expectOverlayInStep(mask);
    }
}

// The soft disc computed literally, pixel by pixel over the whole mask, in
// single precision.
QByteArray literalDisc(int width, int height, QPointF point, double radius, double feather)
{
    QByteArray expected(width * height, '\0');
    const float cx = float(point.x()), cy = float(point.y()), r = float(radius);
    // The minimum of 1 also keeps the division by soft below from dividing by zero when feather is
    // 0.
    const float soft = float(std::max(radius * feather, 1.0));
    const float inner = r - soft;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Kept in float throughout, because the result is compared byte for byte and a value
            // near a whole number could be cut to a different byte in double.
            const float dy = float(y) + 0.5f - cy, dx = float(x) + 0.5f - cx;
            const float d = std::sqrt(dy * dy + dx * dx);
            float a = 0;
            if (d <= inner) {
                a = 255;
            } else if (d < r) {
                const float t = (d - inner) / soft;
                a = (1 - t * t * (3 - 2 * t)) * 255;
            }
            // Cuts the fraction off; rounding would turn 127.5 into 128 and disagree with the
            // worked values.
            expected[y * width + x] = char(int(a));
        }
    }
    return expected;
}

TEST(MaskStore, StampEqualsTheLiteralDisc)
{
    struct Case {
        QPointF point;
        double radius, feather;
    };
    // The rows cover a disc larger than the mask on all four sides, fractional centres, a centre
    // left of the mask, feather 1 where the core shrinks to the centre point, and small discs
    // where the one-pixel minimum edge applies.
    const Case cases[] = {
        { { 20, 15 }, 24, 0.35 },
        { { 17.3, 11.71 }, 9.6, 0.35 },
        { { 3.25, 28.9 }, 13.01, 0.8 },
        { { 0.5, 0.5 }, 1.5, 0 },
        { { 39.99, 0.01 }, 30, 1 },
        { { 20.5, 15.5 }, 2, 0.35 },
        { { -3.7, 12.2 }, 7.77, 0.5 },
    };
    for (const Case& c : cases) {
        MaskStore mask(40, 30);
        mask.stamp(c.point, c.radius, c.feather);
        EXPECT_EQ(mask.gray(), literalDisc(40, 30, c.point, c.radius, c.feather))
            << c.point.x() << "," << c.point.y() << " r " << c.radius << " f " << c.feather;
    }
}

TEST(MaskStore, DiscWhollyOutsideChangesNothing)
{
    // At (10, -11) a radius of 10 reaches down to y = -1, just short of the mask. The 1e30 points
    // do not fit an int, so the reach has to be tested or clamped before any conversion to pixel
    // indices.
    const QPointF points[] = { { -50, -50 }, { 200, 10 }, { 10, -11 }, { 1e30, 1e30 }, { -1e30, 5 } };
    for (const QPointF point : points) {
        MaskStore mask(40, 30);
        EXPECT_TRUE(mask.stamp(point, 10, 0.35).isEmpty());
        EXPECT_FALSE(mask.hasPaint());
        EXPECT_EQ(mask.gray(), QByteArray(1200, '\0'));
    }
}

TEST(MaskStore, MaximumBlendNeverLowersAndLeavesCopiesShared)
{
    MaskStore mask(40, 40);
    mask.stamp(QPointF(20, 20), 10, 0.35);
    const QByteArray strong = mask.gray();

    // An identical stamp and a weaker one: no byte changes, so the bytes stay
    // shared with the copy.
    mask.stamp(QPointF(20, 20), 10, 0.35);
    // This disc lies within the first one's core of 6.5, where the bytes are already 255, so the
    // maximum has nothing to raise.
    mask.stamp(QPointF(20, 20), 6, 1.0);
    EXPECT_EQ(mask.gray(), strong);
    // Equal pointers show that no copy was made, which equal contents alone would not.
    EXPECT_EQ(mask.gray().constData(), strong.constData());
}

TEST(MaskStore, FirstWritingStampAfterACopyDetachesOnce)
{
    MaskStore mask(40, 40);
    mask.stamp(QPointF(10, 10), 5, 0.35);
    const QByteArray record = mask.gray();

    mask.stamp(QPointF(30, 30), 5, 0.35);
    const char* detached = mask.gray().constData();
    EXPECT_NE(detached, record.constData());
    mask.stamp(QPointF(30, 10), 5, 0.35);
    // The bytes are the store's own after the first writing stamp, so the second must write in
    // place. Copying again for each stamp would cost a whole mask every time.
    EXPECT_EQ(mask.gray().constData(), detached);
    EXPECT_EQ(record[30 * 40 + 30], 0);
    EXPECT_EQ(record[30 * 40 + 10], 0);
    EXPECT_EQ(uchar(record[10 * 40 + 10]), 255);
}

// Clearing resets only what was written since the last clear: whatever wrote
// the overlay (stamps at the edges, a whole new mask, stamps after it) must
// leave nothing behind.
TEST(MaskStore, ClearLeavesNoOverlayWhereverItWasWritten)
{
    MaskStore mask(40, 30);
    mask.stamp(QPointF(0, 0), 6, 0.35);
    // Together with the stamp at the origin this puts paint in opposite corners, so clear() must
    // cover both areas and not just the latest.
    mask.stamp(QPointF(39.5, 29.5), 6, 0.35);
    mask.clear();
    expectOverlayInStep(mask);

    QByteArray corner(1200, '\0');
    corner[29 * 40 + 39] = char(200);
    ASSERT_TRUE(mask.set(corner));
    // A small stamp after set() must not narrow the area to be cleared, or the byte in the last
    // pixel would leave its overlay colour behind.
    mask.stamp(QPointF(5, 5), 3, 0.35);
    mask.clear();
    expectOverlayInStep(mask);

    mask.stamp(QPointF(20, 15), 8, 0.35);
    mask.unstamp(QPointF(20, 15), 4, 0.35);
    mask.clear();
    // Clearing again with nothing written in between must be harmless.
    mask.clear();
    EXPECT_EQ(mask.gray(), QByteArray(1200, '\0'));
    expectOverlayInStep(mask);
}

TEST(MaskStore, SetAndClearLeaveEarlierCopiesAlone)
{
    MaskStore mask(40, 40);
    mask.stamp(QPointF(20, 20), 10, 0.35);
    const QByteArray painted = mask.gray();

    mask.clear();
    EXPECT_FALSE(mask.hasPaint());
    EXPECT_EQ(mask.gray(), QByteArray(1600, '\0'));
    // The copy was taken before clear(), so zeroing the shared bytes in place would have wiped it.
    EXPECT_EQ(uchar(painted[20 * 40 + 20]), 255);
    expectOverlayInStep(mask);

    ASSERT_TRUE(mask.set(painted));
    EXPECT_TRUE(mask.hasPaint());
    EXPECT_EQ(mask.gray(), painted);
    expectOverlayInStep(mask);

    ASSERT_TRUE(mask.set(QByteArray(1600, '\0')));
    // The answer follows the contents given to set(): an all-zero mask is accepted and counts as
    // no paint.
    EXPECT_FALSE(mask.hasPaint());
    EXPECT_EQ(uchar(painted[20 * 40 + 20]), 255);
    expectOverlayInStep(mask);

    MaskStore empty(0, 0);
    // A store with no pixels expects zero bytes, so an empty array has the right length here.
    EXPECT_TRUE(empty.set(QByteArray()));
    EXPECT_FALSE(empty.hasPaint());
}

// Bytes of another size are refused, and the store keeps its paint, its
// overlay and what it says about them.
TEST(MaskStore, SetRefusesBytesOfTheWrongLength)
{
    MaskStore mask(40, 40);
    mask.stamp(QPointF(20, 20), 10, 0.35);
    const QByteArray painted = mask.gray();
    // The right length is 1600. The lengths tried are none, one short, one over, and one whole
    // extra row.
    for (const qsizetype length : { qsizetype(0), qsizetype(1599), qsizetype(1601), qsizetype(40 * 41) }) {
        EXPECT_FALSE(mask.set(QByteArray(length, '\0'))) << length;
        EXPECT_TRUE(mask.hasPaint()) << length;
        EXPECT_EQ(mask.gray(), painted) << length;
        expectOverlayInStep(mask);
    }
    MaskStore blank(40, 40);
    EXPECT_FALSE(blank.set(QByteArray(1599, char(255))));
    // The refused bytes were all 255, so this fails if hasPaint() is updated before the length is
    // checked.
    EXPECT_FALSE(blank.hasPaint());
    EXPECT_EQ(blank.gray(), QByteArray(1600, '\0'));
    expectOverlayInStep(blank);
}

TEST(MaskStore, UnstampLowersToTheDiscsComplement)
{
    MaskStore mask(40, 40);
    ASSERT_TRUE(mask.set(QByteArray(1600, char(200))));
    const QByteArray before = mask.gray();

    // Unstamping reports its box by the same rule as stamping, here unclipped: 10 to 31 both ways.
    EXPECT_EQ(mask.unstamp(QPointF(20.5, 20.5), 10, 0.35), QRect(10, 10, 22, 22));
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const double d = std::hypot(x + 0.5 - 20.5, y + 0.5 - 20.5);
            if (d <= 6.5) {
                EXPECT_EQ(at(mask, x, y), 0);
            } else if (d >= 10) {
                EXPECT_EQ(at(mask, x, y), 200);
            } else {
                EXPECT_LE(at(mask, x, y), 200);
            }
        }
    }
    // This pixel is 7 from the centre, where the disc is 240. Its complement, 15, is below the old
    // 200 and replaces it; where the complement is higher, the old value stays.
    EXPECT_EQ(at(mask, 20 + 7, 20), 255 - 240);
    EXPECT_TRUE(mask.hasPaint());
    EXPECT_EQ(uchar(before[20 * 40 + 20]), 200);
    expectOverlayInStep(mask);
}

TEST(MaskStore, UnstampingTheLastPaintClearsHasPaint)
{
    MaskStore mask(40, 40);
    mask.stamp(QPointF(20, 20), 4, 0.35);
    mask.unstamp(QPointF(5, 5), 4, 0.35);
    // The first unstamp is about 21 away from the paint, beyond both radii together, so it lowers
    // nothing.
    EXPECT_TRUE(mask.hasPaint());
    mask.unstamp(QPointF(20, 20), 8, 0.35);
    // Radius 8 has a core of 5.2, which covers the whole radius-4 stamp and takes it to 0. The
    // store must notice that no paint is left.
    EXPECT_FALSE(mask.hasPaint());
    EXPECT_EQ(mask.gray(), QByteArray(1600, '\0'));
    expectOverlayInStep(mask);

    // A stamp that reaches the mask counts as paint even when no byte rose.
    mask.stamp(QPointF(-0.9, -0.9), 1, 0);
    // The disc ends at 0.1, so its box touches pixel (0, 0), but that pixel's centre is about 1.98
    // away and stays 0. A true hasPaint() therefore does not promise a nonzero byte.
    EXPECT_TRUE(mask.hasPaint());
}

} // namespace
