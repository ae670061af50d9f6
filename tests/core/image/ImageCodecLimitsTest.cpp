// The decoder's limits: the longest side and pixel budget, shrinking on load, cancelling, header bombs.

#include "ImageCodecFixture.h"
#include "image/ImageHeader.h"

#include <QElapsedTimer>
#include <QFile>

#include <cmath>

#include <sys/resource.h>

namespace {

TEST_F(ImageCodecTest, LimitsCapTheLongestSideAndBudgetThePixels)
{
    struct Case {
        const char* name;
        int width, height;
        ImageCodec::DecodeLimits limits;
        qint64 expectedWidth, expectedHeight; // 0: refused as too large
    };
    const Case cases[] = {
        { "landscape shrinks to the editor's cap", 3200, 40, {}, 3072, 38 },
        { "portrait shrinks to the editor's cap", 40, 3200, {}, 38, 3072 },
        { "no cap keeps the stored size", 3200, 40, { 0, ImageCodec::editorPixelBudget, {} }, 3200, 40 },
        { "a smaller cap", 40, 3200, { 1000, ImageCodec::editorPixelBudget, {} }, 13, 1000 },
        { "never enlarged", 300, 200, { 1000, ImageCodec::editorPixelBudget, {} }, 300, 200 },
        { "exactly the budget opens", 3200, 40, { 0, 3200 * 40, {} }, 3200, 40 },
        { "one pixel over the budget is refused", 3200, 40, { 0, 3200 * 40 - 1, {} }, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file
            = TestImages::writePattern(path(QStringLiteral("%1x%2.png").arg(c.width).arg(c.height)), c.width, c.height);
        for (bool fromData : { false, true }) {
            SCOPED_TRACE(fromData ? "from data" : "from file");
            const ImageCodec::DecodeResult result = fromData
                ? ImageCodec::decodeData(TestImages::readAll(file), c.limits)
                : ImageCodec::decodeFile(file, c.limits);
            if (c.expectedWidth == 0) {
                ASSERT_TRUE(std::holds_alternative<ImageCodec::DecodeError>(result));
                EXPECT_EQ(std::get<ImageCodec::DecodeError>(result), ImageCodec::DecodeError::TooManyPixels);
                continue;
            }
            ASSERT_TRUE(std::holds_alternative<PixelImage>(result));
            const PixelImage& photo = std::get<PixelImage>(result);
            ASSERT_EQ(photo.width, c.expectedWidth);
            ASSERT_EQ(photo.height, c.expectedHeight);
            ASSERT_EQ(photo.data.size(), photo.width * photo.height * 4);
            if (photo.width == c.width) {
                EXPECT_EQ(photo.data, TestImages::patternPixels(c.width, c.height));
            }
        }
    }
}

// A JPEG or WebP at four times the asked size is shrunk on load by only two,
// the resampling doing the rest: stripes finer than the result's pixels then
// fade to an even grey, where shrinking on load alone would leave them aliased
// into coarse stripes.
TEST_F(ImageCodecTest, ShrinkOnLoadLeavesTheResamplingItsShare)
{
    constexpr int stored = 1024, side = stored / 4;
    QByteArray stripes(qsizetype(stored) * stored, '\0');
    for (qsizetype i = 0; i < stripes.size(); ++i)
        stripes[i] = char(i % stored % 6 < 3 ? 255 : 0); // 3 pixels wide
    for (const char* name : { "stripes.jpg", "stripes.webp" }) {
        SCOPED_TRACE(name);
        const QString file = TestImages::writeBands(path(QString::fromLatin1(name)), stripes, stored, stored, 1);
        const ImageCodec::DecodeResult result
            = ImageCodec::decodeFile(file, { side, ImageCodec::editorPixelBudget, {} });
        ASSERT_TRUE(std::holds_alternative<PixelImage>(result)) << verdict(result);
        const PixelImage& photo = std::get<PixelImage>(result);
        ASSERT_EQ(photo.width, side);
        ASSERT_EQ(photo.height, side);
        // The spread of the levels along the middle row, away from the edges.
        double sum = 0, squares = 0;
        const int count = side - 40;
        for (int x = 20; x < side - 20; ++x) {
            const double level = uchar(photo.data[PixelImage::byteIndex(photo.width, x, side / 2, 0)]);
            sum += level;
            squares += level * level;
        }
        const double mean = sum / count;
        EXPECT_NEAR(mean, 127.5, 10);
        EXPECT_LT(std::sqrt(squares / count - mean * mean), 16) << "stripes left";
    }
}

// A decode asked to stop does so between strips, long before its end.
TEST_F(ImageCodecTest, ACancelledDecodeStopsEarly)
{
    const QString file = TestImages::writePattern(path("large.png"), 2000, 1500);
    int asked = 0;
    ImageCodec::DecodeLimits limits;
    limits.cancelled = [&asked] { return ++asked > 3; };
    EXPECT_EQ(verdict(ImageCodec::decodeFile(file, limits)), "undecodable");
    EXPECT_EQ(asked, 4);
    limits.cancelled = [] { return false; };
    EXPECT_EQ(verdict(ImageCodec::decodeFile(file, limits)), "2000 x 1500");
}

// A small JPEG whose frame header is rewritten to declare width × height.
QByteArray tinyJpeg(const QString& dir, quint16 width, quint16 height)
{
    QByteArray jpeg = TestImages::readAll(TestImages::writePattern(dir + "/tiny.jpg", 16, 16));
    const qsizetype frame = jpeg.indexOf("\xff\xc0");
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xff);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xff);
    return jpeg;
}

qint64 peakResidentBytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// Tiny files that declare a huge image within the pixel budget are refused
// before any decoder fills that image: the editor's memory stays bounded.
TEST_F(ImageCodecTest, HeaderBombsAreRefusedBeforeDecoding)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* verdict; // cut short, or too large for the decoder's memory
    };
    const Case cases[] = {
        { "35-byte GIF of 16384 x 16384", TestImages::gif(16384, 16384, 16384, 16384), "too much memory" },
        { "GIF of 12000 x 12000", TestImages::gif(12000, 12000, 12000, 12000), "too much memory" },
        { "tiny JPEG of 16384 x 16384", tinyJpeg(m_files.path(), 16384, 16384), "undecodable" },
        { "tiny JPEG of 12000 x 9000", tinyJpeg(m_files.path(), 12000, 9000), "undecodable" },
        { "tiny PNG of 16000 x 16000",
            TestImages::readAll(TestImages::writeHugeHeaderPng(path("huge.png"), 16000, 16000)), "undecodable" },
        { "tiny BMP of 12000 x 9000",
            [&] {
                QByteArray bmp = qtEncoded(patternImage(4, 4), "bmp");
                for (int i = 0; i < 4; ++i) {
                    bmp[18 + i] = char((12000 >> (8 * i)) & 0xff);
                    bmp[22 + i] = char((9000 >> (8 * i)) & 0xff);
                }
                return bmp;
            }(),
            "undecodable" },
        { "tiny BMP of 15000 x 15000, within the pixel budget",
            [&] {
                QByteArray bmp = qtEncoded(patternImage(4, 4), "bmp");
                for (int i = 0; i < 4; ++i) {
                    bmp[18 + i] = char((15000 >> (8 * i)) & 0xff);
                    bmp[22 + i] = char((15000 >> (8 * i)) & 0xff);
                }
                return bmp;
            }(),
            "too much memory" },
        { "tiny PPM of 12000 x 9000", QByteArray("P6\n12000 9000\n255\n") + QByteArray(300, '\x40'), "undecodable" },
        { "tiny PNG of 8000 x 30000",
            TestImages::readAll(TestImages::writeHugeHeaderPng(path("thin.png"), 8000, 30000)), "undecodable" },
    };
    ASSERT_EQ(cases[0].bytes.size(), 35);
    const qint64 peakBefore = peakResidentBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = TestImages::writeBytes(path("bomb"), c.bytes);
        EXPECT_EQ(verdict(ImageCodec::decodeFile(file)), c.verdict);
        EXPECT_EQ(verdict(ImageCodec::decodeData(c.bytes)), c.verdict);
    }
    EXPECT_LT(peakResidentBytes() - peakBefore, qint64(256) << 20);
}

// The first bytes of a PNG: its signature and IHDR chunk (the CRC is not read).
QByteArray pngHead(quint32 width, quint32 height, int depth, int colourType, bool interlaced)
{
    QByteArray head("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    head += QByteArray(17, '\0');
    putBigEndian(head, 16, width);
    putBigEndian(head, 20, height);
    head[24] = char(depth);
    head[25] = char(colourType);
    head[28] = char(interlaced ? 1 : 0);
    return head;
}

// The first bytes of a JPEG: an APP1 segment, then the frame header `marker`
// (0xC0 baseline, 0xC2 progressive, 0xC9 arithmetic) of Y, Cb, Cr with the
// luma sampled `lumaSampling` (0x22: 4:2:0) and the chroma once.
QByteArray jpegHead(int marker, int width, int height, int lumaSampling)
{
    QByteArray head("\xff\xd8\xff\xe1\x00\x10", 6);
    head += QByteArray(14, 'x'); // the APP1 segment's data, skipped
    head += char(0xff);
    head += char(marker);
    head += QByteArray("\x00\x11\x08", 3); // length 17, precision 8
    for (int value : { height, width })
        head += char(value >> 8), head += char(value & 0xff);
    head += char(3);
    for (int component = 1; component <= 3; ++component)
        head += char(component), head += char(component == 1 ? lumaSampling : 0x11), head += char(0);
    return head;
}

// The header estimate that refuses a bomb before any decoder allocates: the
// least bytes a file of the declared size needs, and what the decoder holds.
TEST(ImageHeader, EstimatesTheCostOfTheDeclaredSize)
{
    // 16384² RGBA: 16384 rows of a filter byte and 65536 bytes, deflated at
    // most 1032 to 1.
    const qint64 pngLeast = qint64(16384) * (1 + 16384 * 4) / 1032;
    // 16384² at 4:2:0: 2048² luma blocks of at least a bit each; with the two
    // chroma planes 1.5 times as many blocks of 64 two-byte coefficients.
    const qint64 jpegLeast = qint64(2048) * 2048 / 8;
    const qint64 coefficients = qint64(2048) * 2048 * 3 / 2 * 128;
    struct Case {
        const char* name;
        QByteArray head;
        qint64 fileSize;
        bool tooShort;
        qint64 decoderMemory;
    };
    const Case cases[] = {
        { "PNG one byte short of deflate's limit", pngHead(16384, 16384, 8, 6, false), pngLeast - 1, true, 0 },
        { "PNG at deflate's limit", pngHead(16384, 16384, 8, 6, false), pngLeast, false, 0 },
        { "interlaced PNG is held whole", pngHead(4000, 3000, 8, 6, true), 1 << 20, false, qint64(4000) * 3000 * 4 },
        { "interlaced 16-bit grey PNG", pngHead(4000, 3000, 16, 0, true), 1 << 20, false, qint64(4000) * 3000 * 2 },
        { "interlaced palette PNG becomes RGBA", pngHead(4000, 3000, 8, 3, true), 1 << 20, false,
            qint64(4000) * 3000 * 4 },
        { "baseline JPEG one byte short of a bit a block", jpegHead(0xC0, 16384, 16384, 0x22), jpegLeast - 1, true, 0 },
        { "baseline JPEG at a bit a block", jpegHead(0xC0, 16384, 16384, 0x22), jpegLeast, false, 0 },
        { "progressive JPEG keeps its coefficients", jpegHead(0xC2, 16384, 16384, 0x22), jpegLeast, false,
            coefficients },
        { "progressive JPEG too short", jpegHead(0xC2, 16384, 16384, 0x22), jpegLeast - 1, true, coefficients },
        { "arithmetic coding has no least size", jpegHead(0xC9, 16384, 16384, 0x11), 100, false, 0 },
        { "GIF canvases", QByteArray("GIF89a\x00\x40\x00\x30\x00\x00\x00", 13), 35, false,
            qint64(16384) * 12288 * 4 * 2 },
        { "binary PPM holds every sample", QByteArray("P6\n100 50\n255\n"), 100 * 50 * 3, true, 0 },
        { "unknown format", QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), 20, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageHeader::Cost cost = ImageHeader::estimate(c.head, c.fileSize);
        EXPECT_EQ(cost.tooShort, c.tooShort);
        EXPECT_EQ(cost.decoderMemory, c.decoderMemory);
    }
}

// Only our own loaders look at a file: a text loader's sniffer would read a
// whole gigabyte of zeros looking for a line.
TEST_F(ImageCodecTest, ALargeFileOfZerosIsRefusedAtOnce)
{
    QFile zeros(path("zeros.jpg"));
    ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
    ASSERT_TRUE(zeros.resize(qint64(1) << 30)); // sparse: no disk space needed
    zeros.close();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(verdict(ImageCodec::decodeFile(zeros.fileName())), "no source");
    EXPECT_LT(timer.elapsed(), 1000);
}

} // namespace
