/*
 * Scales synthetic pictures with Resampler::scale and checks the size, the separation of the bands
 * and the clamping of overshoot. The input is a packed array of width * height * bands bytes, and
 * an empty result stands for a refusal.
 */
#include "Resampler.h"

#include <gtest/gtest.h>

namespace {

struct ScaleCase {
    const char* name;
    int width, height, bands, newWidth, newHeight;
};

// Every band holds its own constant, except the last, which ramps: a
// premultiplying or band-mixing scaler would change the constants.
QByteArray bandsImage(int width, int height, int bands)
{
    QByteArray bytes(qsizetype(width) * height * bands, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int band = int(i % bands);
        // The constants are 40, 100 and 160 for bands 0 to 2. The ramp follows the column, (i /
        // bands) % width, from 0 to just below 255: with a width of 512 the last column gives 511
        // * 255 / 512 = 254. A single band gets the constant 40.
        bytes[i] = char(band == bands - 1 && bands > 1 ? (i / bands) % width * 255 / width : 40 + 60 * band);
    }
    return bytes;
}

TEST(Resampler, ScalesToTheExactSizeBandByBand)
{
    const std::vector<ScaleCase> cases = {
        { "down to the working size", 1800, 1800, 4, 512, 512 },
        { "up from the working size", 512, 512, 4, 1800, 1800 },
        { "stretched to a square", 300, 200, 4, 512, 512 },
        { "square back to a rectangle", 512, 512, 4, 300, 200 },
        { "odd ratio", 541, 539, 4, 512, 512 },
        { "one band down", 540, 540, 1, 512, 512 },
        { "one band up", 512, 512, 1, 777, 601 },
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray scaled = Resampler::scale(
            bandsImage(c.width, c.height, c.bands), c.width, c.height, c.bands, c.newWidth, c.newHeight);
        ASSERT_EQ(scaled.size(), qsizetype(c.newWidth) * c.newHeight * c.bands);
        // With several bands the last one holds the ramp and is left out; a single band has none.
        const int constantBands = c.bands == 1 ? 1 : c.bands - 1;
        for (qsizetype i = 0; i < scaled.size(); i += c.bands)
            for (int band = 0; band < constantBands; ++band)
                ASSERT_EQ(uchar(scaled[i + band]), 40 + 60 * band) << "pixel " << i / c.bands;
    }
}

TEST(Resampler, ClampsTheRingingOfAHardEdge)
{
    // A hard black-white edge makes Lanczos ring; the ringing is clamped.
    QByteArray edge(64 * 8, '\0');
    for (qsizetype i = 0; i < edge.size(); ++i)
        edge[i] = char(i % 64 < 32 ? 0 : 255);
    // Only the width changes, so the edge at column 32 moves to 32 * 200 / 64 = 100. The checks
    // look at both ends of the first row and 20 columns to either side of the edge, where an
    // unclamped overshoot would wrap round to the opposite shade.
    const QByteArray up = Resampler::scale(edge, 64, 8, 1, 200, 8);
    ASSERT_EQ(up.size(), 200 * 8);
    EXPECT_EQ(uchar(up[0]), 0);
    EXPECT_EQ(uchar(up[199]), 255);
    EXPECT_EQ(uchar(up[100 - 20]), 0);
    EXPECT_EQ(uchar(up[100 + 20]), 255);
}

TEST(Resampler, RefusesImpossibleSizes)
{
    EXPECT_TRUE(Resampler::scale(QByteArray(10, '\0'), 0, 5, 1, 4, 4).isEmpty());
    // 5 x 5 pixels of one band need 25 bytes, but the array has 10.
    EXPECT_TRUE(Resampler::scale(QByteArray(10, '\0'), 5, 5, 1, 4, 4).isEmpty());
}

} // namespace
