#include "image/ImageCodec.h"
#include "TestImages.h"
#include "image/ImageHeader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using ImageCodec::DecodeError;

// The verdict of one decode: the photo's size, or the error.
std::string verdict(const ImageCodec::DecodeResult& result)
{
    if (const auto* photo = std::get_if<PixelImage>(&result))
        return std::to_string(photo->width) + " x " + std::to_string(photo->height);
    switch (std::get<DecodeError>(result)) {
    case DecodeError::NoSource:
        return "no source";
    case DecodeError::NoProperties:
        return "no properties";
    case DecodeError::Undecodable:
        return "undecodable";
    case DecodeError::TooManyPixels:
        return "too many pixels";
    case DecodeError::TooMuchMemory:
        return "too much memory";
    }
    return "?";
}

void putBigEndian(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(uchar(value >> (24 - 8 * i)));
}

quint32 bigEndianAt(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | uchar(bytes[at + i]);
    return value;
}

// Where a PNG chunk of `type` starts (its length field), or -1.
qsizetype pngChunk(const QByteArray& png, const char* type)
{
    for (qsizetype at = 8; at + 12 <= png.size(); at += 12 + qsizetype(bigEndianAt(png, at))) {
        if (png.mid(at + 4, 4) == type)
            return at;
    }
    return -1;
}

// Rewrites the CRC of the chunk at `at` to match its type and data.
void fixPngCrc(QByteArray& png, qsizetype at)
{
    const qsizetype length = qsizetype(bigEndianAt(png, at));
    putBigEndian(png, at + 8 + length, TestImages::crc32(png.mid(at + 4, 4 + length)));
}

// One IHDR byte changed (offset within the chunk's data), its CRC kept valid.
QByteArray withIhdrByte(QByteArray png, int offset, char value)
{
    const qsizetype ihdr = pngChunk(png, "IHDR");
    png[ihdr + 8 + offset] = value;
    fixPngCrc(png, ihdr);
    return png;
}

QByteArray withoutChunks(const QByteArray& png, const char* type)
{
    QByteArray out = png.left(8);
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype next = at + 12 + qsizetype(bigEndianAt(png, at));
        if (png.mid(at + 4, 4) != type)
            out += png.mid(at, next - at);
        at = next;
    }
    return out;
}

class ImageCodecTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_files.filePath(name); }

    QTemporaryDir m_files;
};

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

// The test pattern as a QImage, for Qt's writers.
QImage patternImage(int width, int height)
{
    const QByteArray pixels = TestImages::patternPixels(width, height);
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), width, height, width * 4, QImage::Format_RGBA8888)
        .copy();
}

QByteArray qtEncoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// An uncompressed version 2 TGA, rows top first: RGB, or RGBA when `alpha`.
QByteArray tga(const QImage& image, bool alpha)
{
    QByteArray bytes(18, '\0');
    bytes[2] = 2; // true colour, uncompressed
    bytes[12] = char(image.width() & 0xff);
    bytes[13] = char(image.width() >> 8);
    bytes[14] = char(image.height() & 0xff);
    bytes[15] = char(image.height() >> 8);
    bytes[16] = char(alpha ? 32 : 24);
    bytes[17] = char(0x20 | (alpha ? 8 : 0)); // top-left origin, alpha bits
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            bytes += char(qBlue(pixel));
            bytes += char(qGreen(pixel));
            bytes += char(qRed(pixel));
            if (alpha)
                bytes += char(qAlpha(pixel));
        }
    }
    // The version 2 footer: no extension or developer area.
    bytes += QByteArray(8, '\0');
    bytes += QByteArray("TRUEVISION-XFILE.\0", 18);
    return bytes;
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

// A run-length encoded version 2 TGA of `image`: true colour (type 10) with or
// without alpha, grey (type 11) or colour-mapped (type 9, the image's first
// 256 colours), rows top first or bottom first.
enum class TgaKind { Rgb, Rgba, Grey, Mapped };
QByteArray rleTga(const QImage& image, TgaKind kind, bool bottomFirst = false)
{
    QList<QRgb> palette;
    QByteArray header(18, '\0');
    header[2] = char(kind == TgaKind::Grey ? 11 : kind == TgaKind::Mapped ? 9 : 10);
    header[12] = char(image.width() & 0xff);
    header[13] = char(image.width() >> 8);
    header[14] = char(image.height() & 0xff);
    header[15] = char(image.height() >> 8);
    header[16] = char(kind == TgaKind::Rgba ? 32 : kind == TgaKind::Rgb ? 24 : 8);
    header[17] = char((bottomFirst ? 0 : 0x20) | (kind == TgaKind::Rgba ? 8 : 0));
    QList<QByteArray> pixels;
    for (int row = 0; row < image.height(); ++row) {
        const int y = bottomFirst ? image.height() - 1 - row : row;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            QByteArray value;
            if (kind == TgaKind::Grey) {
                value += char(qGray(pixel));
            } else if (kind == TgaKind::Mapped) {
                qsizetype index = palette.indexOf(pixel);
                if (index < 0) {
                    index = palette.size();
                    palette.append(pixel);
                }
                value += char(index);
            } else {
                value += char(qBlue(pixel));
                value += char(qGreen(pixel));
                value += char(qRed(pixel));
                if (kind == TgaKind::Rgba)
                    value += char(qAlpha(pixel));
            }
            pixels.append(value);
        }
    }
    QByteArray bytes = header;
    if (kind == TgaKind::Mapped) {
        EXPECT_LE(palette.size(), 256);
        bytes[1] = 1;
        bytes[5] = char(palette.size() & 0xff);
        bytes[6] = char(palette.size() >> 8);
        bytes[7] = 24;
        for (const QRgb colour : palette)
            for (const int channel : { qBlue(colour), qGreen(colour), qRed(colour) })
                bytes += char(channel);
    }
    // Runs of equal pixels as run packets, the rest as raw packets, at most 128 pixels each.
    for (qsizetype at = 0; at < pixels.size();) {
        qsizetype run = 1;
        while (at + run < pixels.size() && run < 128 && pixels[at + run] == pixels[at])
            ++run;
        if (run > 1) {
            bytes += char(0x80 | (run - 1));
            bytes += pixels[at];
            at += run;
            continue;
        }
        qsizetype raw = 1;
        while (at + raw < pixels.size() && raw < 128
            && (at + raw + 1 >= pixels.size() || pixels[at + raw] != pixels[at + raw + 1]))
            ++raw;
        bytes += char(raw - 1);
        for (qsizetype i = 0; i < raw; ++i)
            bytes += pixels[at + i];
        at += raw;
    }
    bytes += QByteArray(8, '\0');
    bytes += QByteArray("TRUEVISION-XFILE.\0", 18);
    return bytes;
}

// What the process writes to its standard error while `work` runs.
std::string standardErrorOf(const std::function<void()>& work)
{
    std::fflush(stderr);
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    const int saved = ::dup(2);
    ::dup2(capture.handle(), 2);
    work();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    capture.seek(0);
    return capture.readAll().toStdString();
}

// The photo formats beyond libvips' trusted loaders open with the same rules:
// BMP, PNM, TGA and ICO through Qt's readers, JPEG XL through libvips.
TEST_F(ImageCodecTest, MoreFormatsOpenUnderTheSameRules)
{
    const QImage pattern = patternImage(60, 40);
    QImage transparent = pattern.convertToFormat(QImage::Format_ARGB32);
    transparent.setPixel(0, 0, qRgba(0, 0, 0, 0));
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 width, height;
        double tolerance; // of the mean difference from the pattern; -1: not compared
    };
    const Case cases[] = {
        { "BMP", qtEncoded(pattern, "bmp"), 60, 40, 0 },
        { "PPM", qtEncoded(pattern, "ppm"), 60, 40, 0 },
        { "PGM", qtEncoded(pattern.convertToFormat(QImage::Format_Grayscale8), "pgm"), 60, 40, -1 },
        { "PBM", qtEncoded(pattern.convertToFormat(QImage::Format_Mono), "pbm"), 60, 40, -1 },
        { "TGA", tga(pattern, false), 60, 40, 0 },
        { "TGA with alpha", tga(transparent, true), 60, 40, -1 },
        { "ICO", qtEncoded(pattern, "ico"), 60, 40, 0 },
        { "JPEG XL", TestImages::readAll(TestImages::writePattern(path("photo.jxl"), 60, 40)), 60, 40, 6 },
        { "large BMP shrinks to 3072", qtEncoded(patternImage(3200, 40), "bmp"), 3072, 38, -1 },
        { "large TGA shrinks to 3072", tga(patternImage(3200, 40), false), 3072, 38, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = TestImages::writeBytes(path("photo"), c.bytes);
        for (bool fromData : { false, true }) {
            SCOPED_TRACE(fromData ? "from data" : "from file");
            const ImageCodec::DecodeResult result
                = fromData ? ImageCodec::decodeData(c.bytes) : ImageCodec::decodeFile(file);
            ASSERT_EQ(verdict(result), std::to_string(c.width) + " x " + std::to_string(c.height));
            const PixelImage& photo = std::get<PixelImage>(result);
            ASSERT_EQ(photo.data.size(), photo.width * photo.height * 4);
            for (qint64 i = 3; i < photo.data.size(); i += 4)
                ASSERT_EQ(uchar(photo.data[i]), 255);
            if (c.tolerance < 0)
                continue;
            const QByteArray expected = TestImages::patternPixels(60, 40);
            double difference = 0;
            for (qsizetype i = 0; i < expected.size(); ++i)
                difference += std::abs(int(uchar(photo.data[i])) - int(uchar(expected[i])));
            EXPECT_LE(difference / double(expected.size()), c.tolerance);
        }
    }
    // What an export decodes again: the stored size of a shrunk photo.
    for (const char* format : { "bmp", "tga" }) {
        SCOPED_TRACE(format);
        const QImage large = patternImage(3200, 40);
        const QByteArray bytes = std::strcmp(format, "tga") == 0 ? tga(large, false) : qtEncoded(large, format);
        const std::optional<ImageCodec::PixelSize> stored = ImageCodec::uprightSizeOfData(bytes);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->width, 3200);
        EXPECT_EQ(stored->height, 40);
    }
    // A transparent pixel is flattened onto white.
    const auto withAlpha = ImageCodec::decodeData(tga(transparent, true));
    ASSERT_TRUE(std::holds_alternative<PixelImage>(withAlpha));
    const TestImages::Rgb corner = TestImages::rgbAt(std::get<PixelImage>(withAlpha), 0, 0);
    EXPECT_EQ(corner.r + corner.g + corner.b, 3 * 255);
}

// Run-length encoded TGA (the common kind) opens like any other, pixel for
// pixel, and the terminal stays quiet.
TEST_F(ImageCodecTest, RunLengthTgaOpensQuietly)
{
    // Runs and single pixels both: a white band across the pattern.
    QImage image = patternImage(60, 40).convertToFormat(QImage::Format_ARGB32);
    for (int y = 10; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    QImage transparent = image;
    transparent.setPixel(5, 5, qRgba(0, 0, 0, 0));
    // Few enough colours for a colour map.
    QImage mapped(60, 40, QImage::Format_ARGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            mapped.setPixel(x, y, qRgb((x / 6) * 25, (y / 4) * 25, 100));
    const auto opaque = [](QRgb pixel) { return qAlpha(pixel) == 0 ? qRgb(255, 255, 255) : pixel; };
    const auto grey = [](QRgb pixel) { return qRgb(qGray(pixel), qGray(pixel), qGray(pixel)); };
    struct Case {
        const char* name;
        QByteArray bytes;
        QImage expected;
        std::function<QRgb(QRgb)> colour;
    };
    const Case cases[] = {
        { "true colour", rleTga(image, TgaKind::Rgb), image, opaque },
        { "true colour, rows bottom first", rleTga(image, TgaKind::Rgb, true), image, opaque },
        { "true colour with alpha", rleTga(transparent, TgaKind::Rgba), transparent, opaque },
        { "grey", rleTga(image, TgaKind::Grey), image, grey },
        { "colour-mapped", rleTga(mapped, TgaKind::Mapped), mapped, opaque },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = TestImages::writeBytes(path("photo.tga"), c.bytes);
        ImageCodec::DecodeResult result = DecodeError::NoSource;
        const std::string printed = standardErrorOf([&] { result = ImageCodec::decodeFile(file); });
        EXPECT_EQ(printed, "");
        ASSERT_EQ(verdict(result), "60 x 40");
        const PixelImage& photo = std::get<PixelImage>(result);
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 60; ++x) {
                const TestImages::Rgb got = TestImages::rgbAt(photo, x, y);
                const QRgb want = c.colour(c.expected.pixel(x, y));
                ASSERT_EQ(qRgb(got.r, got.g, got.b), want) << x << ", " << y;
            }
        }
    }
    // A damaged one is refused as quietly.
    QByteArray cut = rleTga(image, TgaKind::Rgb);
    cut.remove(cut.size() - 26 - 100, 100);
    const QString damaged = TestImages::writeBytes(path("damaged.tga"), cut);
    ImageCodec::DecodeResult result = DecodeError::NoSource;
    EXPECT_EQ(standardErrorOf([&] { result = ImageCodec::decodeFile(damaged); }), "");
    EXPECT_EQ(verdict(result), "undecodable");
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

// The WebP cut to `share` of its length inside its last chunk (the image
// data), the chunk's and the file's sizes rewritten to match.
QByteArray webpCut(const QByteArray& webp, double share)
{
    QByteArray bytes = webp.left(qsizetype(webp.size() * share));
    bytes.resize(bytes.size() & ~qsizetype(1));
    const qsizetype chunk = bytes.lastIndexOf("VP8");
    EXPECT_GT(chunk, 0);
    const auto putLittleEndian = [&](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(uchar(value >> (8 * i)));
    };
    putLittleEndian(4, quint32(bytes.size() - 8));
    putLittleEndian(chunk + 4, quint32(bytes.size() - chunk - 8));
    return bytes;
}

// Where the JPEG frame header (SOF0 or SOF2) starts, or -1.
qsizetype jpegFrame(const QByteArray& jpeg)
{
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        if (uchar(jpeg[at]) != 0xff)
            return -1;
        const int marker = uchar(jpeg[at + 1]);
        if (marker == 0xc0 || marker == 0xc2)
            return at;
        at += 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
    }
    return -1;
}

// The JPEG with its frame header claiming another size; the data stays.
QByteArray jpegClaiming(QByteArray jpeg, int width, int height)
{
    const qsizetype frame = jpegFrame(jpeg);
    EXPECT_GT(frame, 0);
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xff);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xff);
    return jpeg;
}

// `bytes` put in before the first marker of `type` (after the frame header's
// segments for 0xd9, the end of the image).
QByteArray insertedBefore(QByteArray jpeg, int marker, const QByteArray& bytes)
{
    const qsizetype at = marker == 0xd9 ? jpeg.size() - 2 : jpeg.indexOf(QByteArray("\xff") + char(marker));
    EXPECT_GT(at, 0);
    return jpeg.insert(at, bytes);
}

// Damaged files get the same verdict on every open, with libvips' default
// worker threads: a decode error lost by one of them would let a file with
// missing rows through now and then.
TEST_F(ImageCodecTest, DamagedFilesAreRefusedEveryTime)
{
    const QByteArray png = TestImages::readAll(TestImages::writePattern(path("whole.png"), 1200, 900));
    const QByteArray jpeg = TestImages::readAll(TestImages::writePattern(path("whole.jpg"), 1200, 900));
    const QByteArray jxl = TestImages::readAll(TestImages::writePattern(path("whole.jxl"), 600, 400));
    const QByteArray gif = TestImages::readAll(TestImages::writePattern(path("whole.gif"), 23, 20));
    const QByteArray column = TestImages::readAll(TestImages::writePattern(path("column.gif"), 1, 20));
    const QByteArray smallJpeg = TestImages::readAll(TestImages::writePattern(path("small.jpg"), 120, 80));
    const QByteArray webp = TestImages::readAll(TestImages::writePattern(path("whole.webp"), 600, 400));
    const qsizetype idat = pngChunk(png, "IDAT");
    ASSERT_GT(idat, 0);
    const qsizetype idatLength = qsizetype(bigEndianAt(png, idat));
    const auto cut = [](const QByteArray& bytes, double share) { return bytes.left(qsizetype(bytes.size() * share)); };
    const auto flipped = [](QByteArray bytes, qsizetype at) {
        bytes[at] = char(bytes[at] ^ 0x5a);
        return bytes;
    };

    struct Case {
        const char* name;
        QByteArray bytes;
        DecodeError error;
    };
    const Case cases[] = {
        { "PNG cut at 50 %", cut(png, 0.5), DecodeError::Undecodable },
        { "PNG cut at 80 %", cut(png, 0.8), DecodeError::Undecodable },
        { "PNG cut at 95 %", cut(png, 0.95), DecodeError::Undecodable },
        { "PNG cut at 99 %", cut(png, 0.99), DecodeError::Undecodable },
        { "PNG cut inside its last image data", png.left(idat + 8 + idatLength - 2), DecodeError::Undecodable },
        { "PNG with a byte of image data changed", flipped(png, idat + 8 + idatLength / 2), DecodeError::Undecodable },
        { "PNG with a late byte of image data changed, CRC made to match",
            [&] {
                QByteArray bytes = flipped(png, idat + 8 + idatLength * 95 / 100);
                fixPngCrc(bytes, idat);
                return bytes;
            }(),
            DecodeError::Undecodable },
        { "PNG whose image data CRC is wrong", flipped(png, idat + 8 + idatLength), DecodeError::Undecodable },
        { "PNG without image data", withoutChunks(png, "IDAT"), DecodeError::NoProperties },
        { "PNG whose header CRC is wrong", flipped(png, 8 + 8 + 13), DecodeError::NoProperties },
        { "PNG of colour type 1", withIhdrByte(png, 9, 1), DecodeError::NoProperties },
        { "PNG of colour type 9", withIhdrByte(png, 9, 9), DecodeError::NoProperties },
        { "PNG of bit depth 0", withIhdrByte(png, 8, 0), DecodeError::NoProperties },
        { "PNG of bit depth 3", withIhdrByte(png, 8, 3), DecodeError::NoProperties },
        { "PNG of bit depth 99", withIhdrByte(png, 8, 99), DecodeError::NoProperties },
        { "PNG signature with a changed byte", flipped(png, 1), DecodeError::NoSource },
        { "PNG signature with an added carriage return", QByteArray(png).insert(5, '\r'), DecodeError::NoSource },
        { "PNG signature with its line feed doubled", QByteArray(png).insert(6, '\n'), DecodeError::NoSource },
        { "JPEG cut at 50 %", cut(jpeg, 0.5), DecodeError::Undecodable },
        { "JPEG cut at 90 %", cut(jpeg, 0.9), DecodeError::Undecodable },
        { "JPEG cut at 99 %", cut(jpeg, 0.99), DecodeError::Undecodable },
        { "JPEG claiming 25 times its rows", jpegClaiming(smallJpeg, 120, 2000), DecodeError::Undecodable },
        { "JPEG claiming 136 times its columns", jpegClaiming(smallJpeg, 16385, 80), DecodeError::Undecodable },
        { "JPEG claiming 17 rows more", jpegClaiming(smallJpeg, 120, 97), DecodeError::Undecodable },
        { "WebP cut at 50 %", cut(webp, 0.5), DecodeError::NoProperties },
        { "WebP cut at 90 %", cut(webp, 0.9), DecodeError::NoProperties },
        { "WebP cut at 99 %", cut(webp, 0.99), DecodeError::NoProperties },
        { "WebP with bytes duplicated", QByteArray(webp).insert(webp.size() / 2, webp.mid(webp.size() / 2 - 20, 20)),
            DecodeError::NoProperties },
        { "WebP cut inside its image data, its sizes made to match", webpCut(webp, 0.7), DecodeError::Undecodable },
        { "WebP cut late in its image data, its sizes made to match", webpCut(webp, 0.97), DecodeError::Undecodable },
        { "BMP cut at 60 %", cut(qtEncoded(patternImage(300, 200), "bmp"), 0.6), DecodeError::Undecodable },
        { "BMP cut at 99 %", cut(qtEncoded(patternImage(300, 200), "bmp"), 0.99), DecodeError::Undecodable },
        { "PPM cut at 60 %", cut(qtEncoded(patternImage(300, 200), "ppm"), 0.6), DecodeError::Undecodable },
        { "PPM cut at 99 %", cut(qtEncoded(patternImage(300, 200), "ppm"), 0.99), DecodeError::Undecodable },
        { "ICO cut at 60 %", cut(qtEncoded(patternImage(64, 64), "ico"), 0.6), DecodeError::Undecodable },
        { "TGA without its last bytes", tga(patternImage(300, 200), false).remove(18 + 300 * 200, 3),
            DecodeError::Undecodable },
        { "GIF whose image data covers a sliver of its frame", TestImages::gifClaimingHeight(gif, 60970),
            DecodeError::Undecodable },
        { "run-length TGA without its last packets",
            [] {
                QByteArray bytes = rleTga(patternImage(300, 200), TgaKind::Rgb);
                return bytes.remove(bytes.size() - 26 - 200, 200);
            }(),
            DecodeError::Undecodable },
        { "colour-mapped TGA with an index just past its map",
            [] {
                QByteArray bytes(18, '\0');
                bytes[1] = 1; // a colour map
                bytes[2] = 1; // colour-mapped, uncompressed
                bytes[5] = 2; // of two entries
                bytes[7] = 24;
                bytes[12] = 3; // 3 x 1
                bytes[14] = 1;
                bytes[16] = 8;
                bytes[17] = 0x20;
                bytes += QByteArray("\x10\x20\x30\x40\x50\x60", 6);
                bytes += QByteArray("\0\1\2", 3);
                bytes += QByteArray(8, '\0');
                bytes += QByteArray("TRUEVISION-XFILE.\0", 18);
                return bytes;
            }(),
            DecodeError::Undecodable },
        { "GIF one pixel short of its frame", TestImages::gifClaimingHeight(column, 21), DecodeError::Undecodable },
        { "JPEG XL cut at 60 %", cut(jxl, 0.6), DecodeError::Undecodable },
        { "JPEG XL cut at 95 %", cut(jxl, 0.95), DecodeError::Undecodable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = TestImages::writeBytes(path("damaged"), c.bytes);
        for (int open = 0; open < 20; ++open) {
            SCOPED_TRACE(open);
            const ImageCodec::DecodeResult result
                = open % 2 ? ImageCodec::decodeData(c.bytes) : ImageCodec::decodeFile(file);
            ASSERT_EQ(verdict(result), verdict(c.error)) << "open " << open;
        }
    }
}

// One-byte mutations anywhere in a photo: each gets one verdict, whatever the
// threads do, and a changed byte of PNG image data (which its CRC covers) is
// never accepted.
TEST_F(ImageCodecTest, MutatedFilesGetOneVerdict)
{
    struct Format {
        const char* name;
        QByteArray bytes;
    };
    const Format formats[] = {
        { "PNG", TestImages::readAll(TestImages::writePattern(path("whole.png"), 600, 400)) },
        { "JPEG", TestImages::readAll(TestImages::writePattern(path("whole.jpg"), 600, 400)) },
        { "WebP", TestImages::readAll(TestImages::writePattern(path("whole.webp"), 120, 80)) },
        { "GIF", TestImages::readAll(TestImages::writePattern(path("whole.gif"), 120, 80)) },
        { "run-length TGA", rleTga(patternImage(120, 80), TgaKind::Rgb) },
    };
    std::mt19937 random(20261221);
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        const qsizetype idat = pngChunk(format.bytes, "IDAT");
        std::uniform_int_distribution<qsizetype> position(0, format.bytes.size() - 1);
        for (int mutation = 0; mutation < 40; ++mutation) {
            const qsizetype at = position(random);
            QByteArray bytes = format.bytes;
            bytes[at] = char(uchar(bytes[at]) ^ uchar(1 + random() % 255));
            SCOPED_TRACE(at);
            const std::string first = verdict(ImageCodec::decodeData(bytes));
            if (idat > 0 && at >= idat + 8 && at < idat + 8 + qsizetype(bigEndianAt(format.bytes, idat))) {
                EXPECT_EQ(first, "undecodable");
            }
            for (int open = 1; open < 5; ++open)
                ASSERT_EQ(verdict(ImageCodec::decodeData(bytes)), first) << "open " << open;
        }
    }
}

// Valid files whose decoders find something to remark on, or that carry
// bytes a strict reader might take for damage, open as they are.
TEST_F(ImageCodecTest, ValidFilesWithHarmlessQuirksOpen)
{
    const QString plain = TestImages::writePattern(path("plain.jpg"), 120, 80);
    const QByteArray jpeg = TestImages::readAll(plain);
    const QByteArray progressive = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.setOptimizedWrite(true);
        EXPECT_TRUE(writer.write(patternImage(120, 80)));
        return bytes;
    }();
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "camera-style JPEG with EXIF and XMP",
            TestImages::readAll(TestImages::writePatternWithMetadata(
                path("camera.jpg"), 120, 80, 6, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>")) },
        { "progressive JPEG", progressive },
        { "JPEG of Qt's writer", qtEncoded(patternImage(120, 80), "jpeg") },
        { "JPEG with fill bytes before a marker", insertedBefore(jpeg, 0xda, QByteArray(5, '\xff')) },
        { "JPEG with extraneous bytes before its end", insertedBefore(jpeg, 0xd9, QByteArray("\0\x12\x34", 3)) },
        { "JPEG with bytes after its end", jpeg + QByteArray("trailing data of a camera's own", 31) },
        { "TGA without the version 2 footer", tga(patternImage(120, 80), false).chopped(26) },
        { "TGA with alpha without the version 2 footer", tga(patternImage(120, 80), true).chopped(26) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = TestImages::writeBytes(path("quirk"), c.bytes);
        for (int open = 0; open < 4; ++open) {
            const ImageCodec::DecodeResult result
                = open % 2 ? ImageCodec::decodeData(c.bytes) : ImageCodec::decodeFile(file);
            const std::string seen = verdict(result);
            EXPECT_TRUE(seen == "120 x 80" || seen == "80 x 120") << seen << ", open " << open;
        }
    }
    // A footerless TGA decodes to the same pixels as one with the footer.
    const auto withFooter = ImageCodec::decodeData(tga(patternImage(120, 80), false));
    const auto without = ImageCodec::decodeData(tga(patternImage(120, 80), false).chopped(26));
    ASSERT_TRUE(std::holds_alternative<PixelImage>(withFooter) && std::holds_alternative<PixelImage>(without));
    EXPECT_EQ(std::get<PixelImage>(without).data, std::get<PixelImage>(withFooter).data);
}

// Orientations 5 to 8 turn the picture a quarter, so its upright size has
// width and height swapped; 1 to 4 keep them.
TEST_F(ImageCodecTest, TheUprightSizeFollowsTheOrientation)
{
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QString file = TestImages::writeMarked(path("marked.jpg"), 60, 40, orientation);
        const std::optional<ImageCodec::PixelSize> size = ImageCodec::uprightSizeOfFile(file);
        ASSERT_TRUE(size);
        const bool turned = orientation >= 5;
        EXPECT_EQ(size->width, turned ? 40 : 60);
        EXPECT_EQ(size->height, turned ? 60 : 40);
        const ImageCodec::DecodeResult decoded = ImageCodec::decodeFile(file);
        EXPECT_EQ(verdict(decoded), turned ? "40 x 60" : "60 x 40");
    }
}

// A valid 6 x 4 GIF of four colours whose image data starts over with a
// clear code after every three pixels: the third grows the codes to 4 bits,
// so each clear code comes in 4 bits and the codes after it in 3 again.
QByteArray gifWithClearCodes()
{
    QByteArray gif("GIF89a\x06\0\x04\0\x81\0\0", 13);
    gif += QByteArray("\xff\0\0\0\xff\0\0\0\xff\xff\xff\xff", 12);
    gif += QByteArray("\x2c\0\0\0\0\x06\0\x04\0\0\x02", 11);
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](int code, int size) {
        bits |= quint32(code) << count;
        for (count += size; count >= 8; count -= 8, bits >>= 8)
            data += char(bits & 0xff);
    };
    constexpr int clear = 4, end = 5;
    put(clear, 3);
    for (int pixel = 0; pixel < 24; pixel += 3) {
        if (pixel > 0)
            put(clear, 4);
        for (int i = 0; i < 3; ++i)
            put((pixel + i) % 4, 3);
    }
    put(end, 4);
    if (count > 0)
        data += char(bits & 0xff);
    gif += char(data.size());
    gif += data;
    gif += QByteArray("\0\x3b", 2);
    return gif;
}

TEST_F(ImageCodecTest, AGifThatClearsItsCodesMidStreamOpens)
{
    const QByteArray gif = gifWithClearCodes();
    for (int open = 0; open < 3; ++open)
        EXPECT_EQ(verdict(ImageCodec::decodeData(gif)), "6 x 4");
    const ImageCodec::DecodeResult result = ImageCodec::decodeData(gif, { 0, ImageCodec::editorPixelBudget, {} });
    ASSERT_TRUE(std::holds_alternative<PixelImage>(result));
    // Pixel 5 (x 5, y 0) is colour 5 mod 4: green.
    const QByteArray& pixels = std::get<PixelImage>(result).data;
    EXPECT_EQ(uchar(pixels[5 * 4]), 0);
    EXPECT_EQ(uchar(pixels[5 * 4 + 1]), 255);
}

} // namespace
