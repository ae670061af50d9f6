/*
 * Runs the inpainter with small networks whose answers are known in advance, so that the output
 * bytes reveal one stage at a time. A coordinate ramp shows which crop was fed in, a constant
 * colour shows the blend weights, and a pixel count shows the mask the network received. The photo
 * passes through prepare, predict and finish, called in turn or through run(), and may change only
 * where the mask is painted. Networks that fail on purpose show when the network is skipped and
 * how its errors travel. Dilation is also tested on its own.
 */
#include "erase/Inpainter.h"
#include "TestNetworks.h"
#include "network/Lama.h"

#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Answers every pixel with where it sits in the network's picture: R = column / 2,
// G = row / 2 (smooth ramps that survive resampling), B = 120 for an odd column
// plus 60 for an odd row (exact where nothing is resampled).
const QString CoordinatesForward
    = QStringLiteral("def forward(self, image, mask):\n"
                     "    n = image.size(3)\n"
                     "    c = torch.arange(n).to(image.dtype).view(1, 1, n).expand(1, n, n)\n"
                     "    r = torch.arange(n).to(image.dtype).view(1, n, 1).expand(1, n, n)\n"
                     "    parity = torch.remainder(c, 2.0) * 120.0 + torch.remainder(r, 2.0) * 60.0\n"
                     "    return torch.cat([c / 2.0, r / 2.0, parity], 0).unsqueeze(0)\n");

PixelImage uniformPhoto(int width, int height, uchar r, uchar g, uchar b, uchar a)
{
    QByteArray data(qsizetype(width) * height * 4, '\0');
    for (qsizetype i = 0; i < data.size(); i += 4)
        data[i] = char(r), data[i + 1] = char(g), data[i + 2] = char(b), data[i + 3] = char(a);
    return PixelImage(width, height, data);
}

// QRect's bottom() and right() are the last row and column inside it, hence the <=. A default
// QRect has bottom() -1, so it paints nothing and yields an empty mask. The area has to lie within
// the mask.
QByteArray paint(int width, int height, const QRect& area, uchar value = 255)
{
    QByteArray mask(qsizetype(width) * height, '\0');
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            mask[qsizetype(y) * width + x] = char(value);
    return mask;
}

uchar channel(const PixelImage& image, int x, int y, int c)
{
    return uchar(image.data[PixelImage::byteIndex(image.width, x, y, c)]);
}

// gtest builds a new fixture for each TEST_F, so each test writes its network files to its own
// folder, deleted with the fixture.
class InpainterTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
};

struct CropCase {
    const char* name;
    QSize photo;
    QRect painted;
    QRect crop; // expected, in photo pixels
};

TEST_F(InpainterTest, CropsAroundThePaintedBox)
{
    const auto network
        = Lama::load(TestNetworks::save(m_dir.path(), QStringLiteral("coordinates.pt"), CoordinatesForward));
    // The expected crops are squares of 512, or of 1.8 times the longer painted side if that is
    // more, centred on the box and shifted into the photo. Columns 800 to 1099 have their integer
    // centre at 949, and 949 - 270 = 679. At the right edge the crop starts at 2000 - 512 = 1488.
    // The photo smaller than 512 is taken whole.
    const std::vector<CropCase> cases = {
        { "single pixel", { 2000, 1500 }, { 1000, 700, 1, 1 }, { 744, 444, 512, 512 } },
        { "box of 300 x 100 gives side 540", { 2000, 1500 }, { 800, 600, 300, 100 }, { 679, 379, 540, 540 } },
        { "small photo", { 300, 200 }, { 40, 30, 5, 5 }, { 0, 0, 300, 200 } },
        { "right edge", { 2000, 1500 }, { 1990, 700, 10, 10 }, { 1488, 448, 512, 512 } },
        { "top-left corner", { 2000, 1500 }, { 3, 2, 20, 20 }, { 0, 0, 512, 512 } },
        { "bottom edge", { 2000, 1500 }, { 700, 1490, 10, 10 }, { 448, 988, 512, 512 } },
    };
    for (const CropCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelImage photo = uniformPhoto(c.photo.width(), c.photo.height(), 10, 20, 30, 255);
        const PixelImage result = Inpainter::run(photo, paint(c.photo.width(), c.photo.height(), c.painted), *network);
        // A 512 x 512 crop reaches the network pixel for pixel, so positions are checked exactly.
        // Resampling blurs the parity in blue and leaves only the ramps usable.
        const bool scaled = c.crop.size() != QSize(512, 512);
        for (const QPoint& p : { c.painted.topLeft(), c.painted.bottomRight(), c.painted.center() }) {
            if (!scaled) {
                // Red holds half the column rounded down, and blue restores the lost bit: column
                // 257 in an even row gives R 128 and B 120, so 2 * 128 + 1 = 257. B 180 means that
                // both are odd, since 180 % 120 is 60.
                const int column = 2 * channel(result, p.x(), p.y(), 0) + (channel(result, p.x(), p.y(), 2) >= 120);
                const int row = 2 * channel(result, p.x(), p.y(), 1) + (channel(result, p.x(), p.y(), 2) % 120 == 60);
                EXPECT_EQ(column, p.x() - c.crop.x());
                EXPECT_EQ(row, p.y() - c.crop.y());
                continue;
            }
            // Where the photo pixel lands in the network's picture after stretching.
            const double column = (p.x() - c.crop.x() + 0.5) * 512.0 / c.crop.width() - 0.5;
            // The halves convert between pixel indices and pixel centres. Row 600 in the crop of
            // 540 starting at 379 maps to 221.5 * 512 / 540 - 0.5 = 209.5, so green should be near
            // 104.8.
            const double row = (p.y() - c.crop.y() + 0.5) * 512.0 / c.crop.height() - 0.5;
            EXPECT_NEAR(channel(result, p.x(), p.y(), 0), column / 2, 1.5);
            EXPECT_NEAR(channel(result, p.x(), p.y(), 1), row / 2, 1.5);
        }
    }
}

// kestro-erase runs an erase as its three steps, on three threads: together
// they give run()'s bytes, and fill a photo that holds its bytes alone in
// place, without a copy of it.
TEST_F(InpainterTest, ItsStepsInTurnAreTheEraseFillingThePhotoInPlace)
{
    const auto network
        = Lama::load(TestNetworks::save(m_dir.path(), QStringLiteral("coordinates.pt"), CoordinatesForward));
    const struct {
        const char* name;
        QSize photo;
        QRect painted;
    } cases[] = {
        { "a crop of the working size", { 900, 700 }, { 300, 200, 40, 30 } },
        { "a crop scaled to it and back", { 1600, 1200 }, { 200, 300, 700, 400 } },
        { "nothing painted", { 300, 200 }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = c.photo.width(), height = c.photo.height();
        QByteArray pattern(qsizetype(width) * height * 4, '\0');
        for (qsizetype i = 0; i < pattern.size(); ++i)
            pattern[i] = char((i * 7) % 251);
        const QByteArray mask = paint(width, height, c.painted, 200);
        const PixelImage erased = Inpainter::run(PixelImage(width, height, pattern), mask, *network);

        // Building from the pointer makes a separate buffer. Passing pattern itself would share
        // it, and the first write would then detach and change the address checked below. The move
        // into prepare keeps that single ownership.
        PixelImage own(width, height, QByteArray(pattern.constData(), pattern.size()));
        const char* bytes = own.data.constData();
        Inpainter::Prepared prepared = Inpainter::prepare(std::move(own), mask);
        const QByteArray answer = Inpainter::predict(prepared, *network);
        const PixelImage filled = Inpainter::finish(std::move(prepared), answer);
        EXPECT_EQ(filled.width, width);
        EXPECT_EQ(filled.height, height);
        EXPECT_TRUE(filled.data == erased.data);
        EXPECT_EQ(filled.data.constData(), bytes);
        EXPECT_EQ(filled.data != pattern, !c.painted.isEmpty());
    }
}

TEST_F(InpainterTest, BlendsUnderTheSoftMask)
{
    // The network answers (255, 0, 51) everywhere; the photo is (100, 150, 200).
    const auto network = Lama::load(TestNetworks::constantColour(m_dir.path(), 1.0, 0.0, 0.2));
    const PixelImage photo = uniformPhoto(600, 600, 100, 150, 200, 77);
    struct Weight {
        QPoint at;
        uchar mask;
        uchar r, g, b;
    };
    // The expected bytes fit t = 1.5 * mask / 255, at most 1, with t * t * (3 - 2 * t) as the
    // network's weight. Mask 85 gives t = 0.5 and weight 0.5, so red is 100 + 0.5 * 155 = 177.5,
    // rounded to 178. Mask 10 gives weight 0.00997, and red 101.55 becomes 102.
    const std::vector<Weight> weights = {
        { { 300, 300 }, 255, 255, 0, 51 }, // full replacement, clamped after the +0.5
        { { 302, 300 }, 170, 255, 0, 51 }, // 170 and more replace fully
        { { 304, 300 }, 85, 178, 75, 126 }, // an even mix, rounded half up
        { { 100, 500 }, 10, 102, 149, 199 }, // faint edge bytes still blend
        { { 110, 500 }, 1, 100, 150, 200 },
    };
    QByteArray mask(600 * 600, '\0');
    for (const Weight& w : weights)
        mask[w.at.y() * 600 + w.at.x()] = char(w.mask);

    const PixelImage result = Inpainter::run(photo, mask, *network);
    ASSERT_EQ(result.width, 600);
    ASSERT_EQ(result.height, 600);
    QByteArray expected = photo.data;
    for (const Weight& w : weights) {
        SCOPED_TRACE(int(w.mask));
        EXPECT_EQ(channel(result, w.at.x(), w.at.y(), 0), w.r);
        EXPECT_EQ(channel(result, w.at.x(), w.at.y(), 1), w.g);
        EXPECT_EQ(channel(result, w.at.x(), w.at.y(), 2), w.b);
        // The three colour bytes were checked just above, so copying them over leaves the final
        // comparison to catch a change anywhere else.
        for (int c = 0; c < 3; ++c)
            expected[PixelImage::byteIndex(600, w.at.x(), w.at.y(), c)] = char(channel(result, w.at.x(), w.at.y(), c));
    }
    // Alpha, unpainted pixels and everything outside the crop are untouched.
    EXPECT_EQ(result.data, expected);
    EXPECT_EQ(photo.data, uniformPhoto(600, 600, 100, 150, 200, 77).data);
}

// A painted area 301 pixels wide: eight-pixel groups and a row's tail of
// five are blended by the same rule to the same bytes, whatever the CPU.
TEST_F(InpainterTest, EveryPixelOfARowBlendsAlike)
{
    const auto network = Lama::load(TestNetworks::constantColour(m_dir.path(), 1.0, 0.0, 0.2));
    // The width is 37 * 8 + 5, so columns 296 to 300 form the tail, and the height gives one row
    // to each possible mask byte. The photo is smaller than 512, but resampling does not matter
    // here because the network answers with one colour.
    const int width = 301, height = 256;
    const PixelImage photo = uniformPhoto(width, height, 100, 150, 200, 77);
    // Row y is painted at mask value y throughout.
    QByteArray mask(qsizetype(width) * height, '\0');
    for (int y = 0; y < height; ++y)
        mask.replace(qsizetype(y) * width, width, QByteArray(width, char(y)));
    const PixelImage result = Inpainter::run(photo, mask, *network);
    ASSERT_EQ(result.data.size(), photo.data.size());
    struct Level {
        int mask;
        uchar r, g, b;
    };
    // As BlendsUnderTheSoftMask finds them for single pixels.
    const std::vector<Level> levels = { { 255, 255, 0, 51 }, { 170, 255, 0, 51 }, { 85, 178, 75, 126 },
        { 10, 102, 149, 199 }, { 1, 100, 150, 200 } };
    for (const Level& level : levels) {
        SCOPED_TRACE(level.mask);
        // The last column lies in the tail; the loop below ties it to column 0, which lies in an
        // eight-pixel group.
        EXPECT_EQ(channel(result, width - 1, level.mask, 0), level.r);
        EXPECT_EQ(channel(result, width - 1, level.mask, 1), level.g);
        EXPECT_EQ(channel(result, width - 1, level.mask, 2), level.b);
    }
    for (int y = 0; y < height; ++y) {
        const QByteArray first = result.data.mid(qsizetype(y) * width * 4, 4);
        for (int x = 1; x < width; ++x)
            ASSERT_EQ(result.data.mid((qsizetype(y) * width + x) * 4, 4), first) << "mask " << y << ", column " << x;
    }
}

TEST_F(InpainterTest, NetworkMaskIsThresholdedAndDilated)
{
    // Answers, in every pixel and as levels, how many pixels its mask marks.
    const auto network = Lama::load(TestNetworks::save(m_dir.path(), QStringLiteral("count.pt"),
        QStringLiteral("def forward(self, image, mask):\n"
                       "    return torch.zeros_like(image) + mask.sum()\n")));
    // The count comes back as a red level, so it has to stay below 256, and it can be read only
    // where the mask replaces fully, which is why each case starts with a point of 255. A 512 x
    // 512 photo is not rescaled, so the marked pixels are counted exactly.
    struct Case {
        const char* name;
        std::vector<std::pair<QPoint, uchar>> painted;
        int marked;
    };
    // Each byte above the threshold marks the 7 × 7 square around it.
    const std::vector<Case> cases = {
        { "one full byte", { { { 100, 100 }, 255 } }, 49 },
        { "just above the threshold", { { { 100, 100 }, 255 }, { { 300, 300 }, 11 } }, 98 },
        { "at the threshold", { { { 100, 100 }, 255 }, { { 300, 300 }, 10 } }, 49 },
        { "clipped at the corner", { { { 0, 0 }, 255 } }, 16 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray mask(512 * 512, '\0');
        for (const auto& [at, value] : c.painted)
            mask[at.y() * 512 + at.x()] = char(value);
        const PixelImage result = Inpainter::run(uniformPhoto(512, 512, 0, 0, 0, 255), mask, *network);
        const QPoint full = c.painted.front().first;
        EXPECT_EQ(channel(result, full.x(), full.y(), 0), c.marked);
    }
}

TEST_F(InpainterTest, NothingToFillNeverRunsTheNetwork)
{
    // This network throws when it runs, so getting a photo back proves that it was skipped. Equal
    // addresses show that the photo came back shared, not copied.
    const auto failing = Lama::load(TestNetworks::failing(m_dir.path(), QStringLiteral("must not run")));
    const PixelImage photo = uniformPhoto(40, 30, 1, 2, 3, 255);
    const PixelImage unchanged = Inpainter::run(photo, QByteArray(40 * 30, '\0'), *failing);
    EXPECT_EQ(unchanged.data.constData(), photo.data.constData());
    const PixelImage empty(40, 0, QByteArray());
    EXPECT_EQ(Inpainter::run(empty, QByteArray(), *failing).width, 40);
}

TEST_F(InpainterTest, PassesNetworkErrorsOnUnchanged)
{
    const auto failing = Lama::load(TestNetworks::failing(m_dir.path(), QStringLiteral("out of ideas")));
    // The direct call supplies the reference message. Both strings stay empty if nothing is
    // thrown, so the check for the known text keeps two empty strings from passing as equal.
    QString direct, throughRun;
    try {
        Lama::predict(*failing, QByteArray(512 * 512 * 4, '\0'), QByteArray(512 * 512, '\0'));
    } catch (const LamaError& error) {
        direct = error.message;
    }
    try {
        Inpainter::run(uniformPhoto(700, 700, 1, 2, 3, 255), paint(700, 700, { 10, 10, 4, 4 }), *failing);
    } catch (const LamaError& error) {
        throughRun = error.message;
    }
    EXPECT_TRUE(direct.contains(QLatin1String("out of ideas"))) << direct.toStdString();
    EXPECT_EQ(throughRun, direct);
}

TEST(Dilate, GrowsASquareClippedAtTheEdges)
{
    struct Case {
        QPoint point;
        QRect square;
    };
    // Radius 3 gives a side of 2 * 3 + 1 = 7, so 10 grows to 7 through 13. Around (19, 14), the
    // last pixel of the plane, only columns 16 to 19 and rows 11 to 14 remain.
    const std::vector<Case> cases
        = { { { 10, 10 }, { 7, 7, 7, 7 } }, { { 0, 0 }, { 0, 0, 4, 4 } }, { { 19, 14 }, { 16, 11, 4, 4 } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point.x());
        const QByteArray plane = paint(20, 15, QRect(c.point, QSize(1, 1)));
        const QByteArray dilated = Inpainter::dilate(plane, 20, 15, 3);
        EXPECT_EQ(dilated, paint(20, 15, c.square));
        EXPECT_EQ(plane, paint(20, 15, QRect(c.point, QSize(1, 1))));
    }
}

} // namespace
