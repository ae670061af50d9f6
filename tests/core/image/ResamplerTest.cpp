#include "image/Resampler.h"

#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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
        const int constantBands = c.bands == 1 ? 1 : c.bands - 1;
        for (qsizetype i = 0; i < scaled.size(); i += c.bands)
            for (int band = 0; band < constantBands; ++band)
                ASSERT_EQ(uchar(scaled[i + band]), 40 + 60 * band) << "pixel " << i / c.bands;
    }
}

// A ramp of `slope` levels a pixel along one axis, the same on the other.
QByteArray ramp(int width, int height, int bands, bool alongRows, int slope, int offset)
{
    QByteArray bytes(qsizetype(width) * height * bands, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b)
                bytes[(qsizetype(y) * width + x) * bands + b] = char(offset + slope * (alongRows ? x : y));
    return bytes;
}

// Output pixel o samples the input at (o + 0.5) · scale − 0.5: pixel centres
// line up, so a scaled erase lands where it was painted.
TEST(Resampler, PixelCentresLineUp)
{
    struct RampCase {
        const char* name;
        int bands;
        bool alongRows;
        int size, newSize, slope, offset;
    };
    const std::vector<RampCase> cases = {
        { "down along a row", 1, true, 100, 25, 2, 0 },
        { "up along a row", 1, true, 25, 100, 8, 3 },
        { "down along a column", 4, false, 100, 25, 2, 0 },
        { "up along a column", 4, false, 25, 100, 8, 3 },
    };
    constexpr int across = 4; // the other side, not scaled
    for (const RampCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = c.alongRows ? c.size : across, height = c.alongRows ? across : c.size;
        const int newWidth = c.alongRows ? c.newSize : across, newHeight = c.alongRows ? across : c.newSize;
        const QByteArray scaled = Resampler::scale(
            ramp(width, height, c.bands, c.alongRows, c.slope, c.offset), width, height, c.bands, newWidth, newHeight);
        ASSERT_EQ(scaled.size(), qsizetype(newWidth) * newHeight * c.bands);
        const double scale = double(c.size) / c.newSize;
        for (int o = 0; o < c.newSize; ++o) {
            const double at = (o + 0.5) * scale - 0.5;
            // Near the ends the taps are cut off and the ramp bends.
            if (at < 3 * std::max(scale, 1.0) || at > c.size - 1 - 3 * std::max(scale, 1.0))
                continue;
            const int x = c.alongRows ? o : across / 2, y = c.alongRows ? across / 2 : o;
            for (int b = 0; b < c.bands; ++b)
                ASSERT_NEAR(uchar(scaled[(qsizetype(y) * newWidth + x) * c.bands + b]), c.offset + c.slope * at, 1.0)
                    << "output " << o << " band " << b;
        }
    }
}

// An enlargement is bicubic with a = −0.5 (Catmull-Rom): the levels beside a
// step from 50 to 150 enlarged four times, its overshoot included.
TEST(Resampler, EnlargesWithTheCatmullRomKernel)
{
    QByteArray step(8, char(50));
    step.replace(4, 4, QByteArray(4, char(150)));
    const QByteArray up = Resampler::scale(step, 8, 1, 1, 32, 1);
    ASSERT_EQ(up.size(), 32);
    const std::vector<int> expected = { 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 49, 46, 43, 45, 58, 85, 115, 142, 155,
        157, 154, 151, 150, 150, 150, 150, 150, 150, 150, 150, 150, 150 };
    std::vector<int> levels;
    for (char level : up)
        levels.push_back(uchar(level));
    EXPECT_EQ(levels, expected);
}

// A hard black-white edge makes both kernels overshoot; the overshoot is
// clamped, so every line still rises from 0 to 255 and never falls back (by
// more than the level that the reduction's faint far lobes move).
TEST(Resampler, ClampsTheRingingOfAHardEdge)
{
    struct EdgeCase {
        const char* name;
        int bands;
        bool alongRows;
        int size, newSize;
    };
    const std::vector<EdgeCase> cases = {
        { "enlarged along a row", 1, true, 64, 200 },
        { "reduced along a row", 1, true, 200, 64 },
        { "enlarged along a column", 4, false, 64, 200 },
        { "reduced along a column", 4, false, 200, 64 },
    };
    constexpr int across = 8;
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = c.alongRows ? c.size : across, height = c.alongRows ? across : c.size;
        const int newWidth = c.alongRows ? c.newSize : across, newHeight = c.alongRows ? across : c.newSize;
        QByteArray edge(qsizetype(width) * height * c.bands, '\0');
        for (qsizetype i = 0; i < edge.size(); ++i) {
            const qsizetype pixel = i / c.bands;
            const int position = int(c.alongRows ? pixel % width : pixel / width);
            edge[i] = char(position < c.size / 2 ? 0 : 255);
        }
        const QByteArray scaled = Resampler::scale(edge, width, height, c.bands, newWidth, newHeight);
        ASSERT_EQ(scaled.size(), qsizetype(newWidth) * newHeight * c.bands);
        for (int line = 0; line < across; ++line) {
            for (int b = 0; b < c.bands; ++b) {
                const auto level = [&](int o) {
                    const int x = c.alongRows ? o : line, y = c.alongRows ? line : o;
                    return uchar(scaled[(qsizetype(y) * newWidth + x) * c.bands + b]);
                };
                ASSERT_EQ(level(0), 0);
                ASSERT_EQ(level(c.newSize / 2 - 20), 0);
                ASSERT_EQ(level(c.newSize / 2 + 20), 255);
                ASSERT_EQ(level(c.newSize - 1), 255);
                for (int o = 1; o < c.newSize; ++o)
                    ASSERT_GE(level(o) + 1, level(o - 1)) << "line " << line << " band " << b << " at " << o;
            }
        }
    }
}

// Pixels that differ everywhere, so a shifted tap or row shows.
QByteArray noise(int width, int height, int bands)
{
    QByteArray bytes(qsizetype(width) * height * bands, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 2654435761u) >> 24);
    return bytes;
}

QByteArray cropOf(const QByteArray& bytes, int width, int bands, const QRect& rect)
{
    QByteArray out;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        out += bytes.mid((qsizetype(y) * width + rect.left()) * bands, qsizetype(rect.width()) * bands);
    return out;
}

// A rectangle of a larger image, and only a window of the result, give the
// same bytes as scaling the rectangle alone and cropping the whole result.
TEST(Resampler, ScalesARectangleIntoAWindowOfTheResult)
{
    struct WindowCase {
        const char* name;
        int bands, newWidth, newHeight;
        QRect window;
    };
    const std::vector<WindowCase> cases = {
        { "down, inner window", 4, 60, 50, QRect(7, 9, 30, 20) },
        { "down, window at the far corner", 4, 60, 50, QRect(40, 30, 20, 20) },
        { "up, inner window", 4, 400, 300, QRect(101, 57, 150, 90) },
        { "up, window at the origin", 1, 400, 300, QRect(0, 0, 33, 17) },
        { "up, whole result", 1, 400, 300, QRect(0, 0, 400, 300) },
    };
    const int fullWidth = 230, fullHeight = 190;
    const QRect rect(13, 21, 180, 150);
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray image = noise(fullWidth, fullHeight, c.bands);
        const QByteArray packed = cropOf(image, fullWidth, c.bands, rect);
        const QByteArray whole
            = Resampler::scale(packed, rect.width(), rect.height(), c.bands, c.newWidth, c.newHeight);
        const Resampler::Plane plane { reinterpret_cast<const uchar*>(image.constData())
                + (qsizetype(rect.top()) * fullWidth + rect.left()) * c.bands,
            rect.width(), rect.height(), c.bands, qsizetype(fullWidth) * c.bands };
        const QByteArray window = Resampler::scale(plane, c.newWidth, c.newHeight, c.window);
        EXPECT_EQ(window, cropOf(whole, c.newWidth, c.bands, c.window));
    }
}

TEST(Resampler, RefusesImpossibleSizes)
{
    EXPECT_TRUE(Resampler::scale(QByteArray(10, '\0'), 0, 5, 1, 4, 4).isEmpty());
    EXPECT_TRUE(Resampler::scale(QByteArray(10, '\0'), 5, 5, 1, 4, 4).isEmpty());
    const QByteArray bytes(100, '\0');
    const Resampler::Plane plane { reinterpret_cast<const uchar*>(bytes.constData()), 10, 10, 1, 10 };
    EXPECT_TRUE(Resampler::scale(plane, 20, 20, QRect(15, 15, 10, 10)).isEmpty()); // window beyond the result
    EXPECT_TRUE(Resampler::scale({ plane.data, 10, 10, 1, 9 }, 20, 20, QRect(0, 0, 5, 5)).isEmpty()); // rows overlap
}

} // namespace
