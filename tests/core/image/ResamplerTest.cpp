#include "image/Resampler.h"

#include <QRect>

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

TEST(Resampler, ClampsTheRingingOfAHardEdge)
{
    // A hard black-white edge makes Lanczos ring; the ringing is clamped.
    QByteArray edge(64 * 8, '\0');
    for (qsizetype i = 0; i < edge.size(); ++i)
        edge[i] = char(i % 64 < 32 ? 0 : 255);
    const QByteArray up = Resampler::scale(edge, 64, 8, 1, 200, 8);
    ASSERT_EQ(up.size(), 200 * 8);
    EXPECT_EQ(uchar(up[0]), 0);
    EXPECT_EQ(uchar(up[199]), 255);
    EXPECT_EQ(uchar(up[100 - 20]), 0);
    EXPECT_EQ(uchar(up[100 + 20]), 255);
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
