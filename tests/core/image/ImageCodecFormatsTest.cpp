// The loaders by format: BMP, PNM, TGA (plain and run-length), ICO, JPEG XL, and a GIF that clears its codes.

#include "ImageCodecFixture.h"

#include <QTemporaryFile>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include <unistd.h>

namespace {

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
