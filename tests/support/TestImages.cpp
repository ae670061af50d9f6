/*
 * Generates image fixtures for the tests and reads files back in forms they can compare. Most
 * writers describe an image as a lazy libvips pipeline, starting from raw bytes or a solid colour,
 * and hand it to one shared save step that runs it and picks the format from the path's suffix.
 * Files whose headers must disagree with their pixel data are patched or assembled byte by byte
 * instead. The writers return the path they were given, so a call can be nested in the one that
 * opens the file. Failures in libvips or file access surface as exceptions, while a failed
 * full-size decode is recorded as a test failure.
 */
#include "TestImages.h"

#include "image/ImageCodec.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vips/vips8>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <variant>
#include <vector>

using vips::VImage;

namespace TestImages {
namespace {

// The bytes are packed rows with interleaved bands and no padding. The returned VImage takes over
// the one reference held by the raw pointer, so nothing is unreferenced here.
VImage fromBytes(const QByteArray& bytes, int width, int height, int bands, VipsBandFormat format)
{
    ImageCodec::initialise();
    // libvips keeps its own copy, so the image outlives `bytes`.
    VipsImage* image
        = vips_image_new_from_memory_copy(bytes.constData(), size_t(bytes.size()), width, height, bands, format);
    if (!image)
        throw vips::VError();
    return VImage(image);
}

// The band count comes from the number of colour entries: { 200 } gives a one-band grey image, {
// 255, 0, 0 } a three-band sRGB one. Adding the vector to black yields floats, hence the cast back
// to 8 bits. The interpretation is set explicitly because later colour conversions and the savers
// go by it.
VImage solid(int width, int height, std::vector<double> colour)
{
    ImageCodec::initialise();
    return (VImage::black(width, height, VImage::option()->set("bands", int(colour.size()))) + colour)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set(
            "interpretation", colour.size() == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
}

// Takes over `options`: libvips deletes the option set once the call has used it, so one must not
// be reused for a second write.
QString write(const VImage& image, const QString& path, vips::VOption* options = nullptr)
{
    // libvips counts its JPEG XL writer among the untrusted operations the
    // editor blocks; the tests write their JPEG XL fixtures with it all the same.
    if (path.endsWith(QLatin1String(".jxl")))
        vips_operation_block_set("VipsForeignSaveJxl", FALSE);
    image.write_to_file(QFile::encodeName(path).constData(), options);
    return path;
}

// The CRC-32 that PNG chunks use, one table lookup per byte. The table is built on the first call;
// for empty input the two inversions cancel and the result is 0.
quint32 crc32(const uchar* data, size_t length)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// PNG stores its integers most significant byte first: 40000 (0x9C40) becomes 00 00 9C 40.
void putBigEndian(uchar* at, quint32 value)
{
    at[0] = uchar(value >> 24);
    at[1] = uchar(value >> 16);
    at[2] = uchar(value >> 8);
    at[3] = uchar(value);
}

} // namespace

// Red follows the column, green the row, and values wrap at 256: at x = 37, red is 259 - 256 = 3.
// As 7 and 5 are odd, red and green together identify every pixel of an image up to 256 by 256, so
// a shifted or flipped result shows up.
QByteArray patternPixels(int width, int height)
{
    QByteArray bytes(qsizetype(width) * height * 4, Qt::Uninitialized);
    auto* p = reinterpret_cast<uchar*>(bytes.data());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 4) {
            p[0] = uchar(7 * x);
            p[1] = uchar(5 * y);
            p[2] = uchar(x + y);
            p[3] = 255;
        }
    }
    return bytes;
}

QString writePattern(const QString& path, int width, int height)
{
    const VImage rgba = fromBytes(patternPixels(width, height), width, height, 4, VIPS_FORMAT_UCHAR);
    return write(rgba.extract_band(0, VImage::option()->set("n", 3)), path);
}

// The noise makes the pixels compress poorly, so the file stays large. Casting clips sums outside
// 0 to 255 rather than wrapping them. No seed is set for the noise, so exact pixel values must not
// be relied on. Any `bands` other than 1 gives three.
QString writeLargePng(const QString& path, int width, int height, int bands)
{
    ImageCodec::initialise();
    const VImage xy = VImage::xyz(width, height);
    const VImage x = xy[0];
    const VImage y = xy[1];
    const VImage clean
        = bands == 1 ? (x * 3 + y * 2) % 256 : ((x * 7) % 256).bandjoin({ (y * 5) % 256, (x + y) % 256 });
    const VImage noise = VImage::gaussnoise(width, height, VImage::option()->set("mean", 0)->set("sigma", 6));
    VImage image = (clean + (bands == 1 ? noise : noise.bandjoin({ noise, noise })))
                       .cast(VIPS_FORMAT_UCHAR)
                       .copy(VImage::option()->set(
                           "interpretation", bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
    return write(image, path, VImage::option()->set("compression", 1));
}

// The red square sits at the top left of the stored pixels, before orientation is applied; with
// orientation 6 a viewer shows it at the top right. Its side is an eighth of the shorter side, 75
// for 800 by 600, so both sides need at least 8 pixels.
QString writeMarked(const QString& path, int width, int height, int orientation)
{
    const int side = std::min(width, height) / 8;
    VImage image = solid(width, height, { 128, 128, 128 }).insert(solid(side, side, { 255, 0, 0 }), 0, 0);
    if (orientation != 0) {
        // libvips images can be shared, so metadata is set on a copy of its own.
        image = image.copy();
        image.set(VIPS_META_ORIENTATION, orientation);
    }
    return write(image, path, VImage::option()->set("Q", 90));
}

QString writeTransparentPng(const QString& path)
{
    // The length is given because the data holds zero bytes, at the first of which a plain string
    // constructor would stop.
    const QByteArray pixels("\x00\x00\xff\xff"
                            "\xff\x00\x00\x00"
                            "\x00\x00\x00\x80"
                            "\xff\xff\xff\xff",
        16);
    return write(fromBytes(pixels, 4, 1, 4, VIPS_FORMAT_UCHAR), path);
}

QString writeAnimatedGif(const QString& path, int width, int height, int frames)
{
    std::vector<VImage> pages { solid(width, height, { 255, 0, 0 }) };
    for (int i = 1; i < frames; ++i)
        pages.push_back(solid(width, height, { 0, 0, 255 }));
    // libvips holds an animation as one tall image: three 40 by 30 frames become a 40 by 90 strip,
    // which the saver cuts up again by the page height.
    VImage strip = VImage::arrayjoin(pages, VImage::option()->set("across", 1)).copy();
    strip.set(VIPS_META_PAGE_HEIGHT, height);
    strip.set("delay", std::vector<int>(size_t(frames), 100));
    return write(strip, path);
}

QString write16BitPng(const QString& path, int width, int height)
{
    // 32896 is 128 * 257, so the three values reduce to exactly 255, 128 and 0 in 8 bits.
    VImage image
        = (VImage::black(width, height, VImage::option()->set("bands", 3)) + std::vector<double> { 65535, 32896, 0 })
              .cast(VIPS_FORMAT_USHORT)
              .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    return write(image, path, VImage::option()->set("bitdepth", 16));
}

QString writeGrayPng(const QString& path, int width, int height)
{
    return write(solid(width, height, { 200 }), path);
}

QString writePalettePng(const QString& path, int width, int height)
{
    return write(solid(width, height, { 30, 60, 90 }), path, VImage::option()->set("palette", true));
}

QString writeCmykJpeg(const QString& path, int width, int height)
{
    return write(solid(width, height, { 180, 100, 60 }).colourspace(VIPS_INTERPRETATION_CMYK), path);
}

QString writeDisplayP3Png(const QString& path, int width, int height)
{
    // The solid image embeds no profile, so the input one is named. The transform changes the
    // numbers to keep the colour and attaches the P3 profile, which is saved with the file.
    const VImage p3
        = solid(width, height, { 220, 40, 30 }).icc_transform("p3", VImage::option()->set("input_profile", "srgb"));
    return write(p3, path);
}

QString writeHugeHeaderPng(const QString& path, quint32 width, quint32 height)
{
    ImageCodec::initialise();
    void* buffer = nullptr;
    size_t length = 0;
    solid(16, 16, { 10, 20, 30 }).write_to_buffer(".png", &buffer, &length);
    QByteArray png(static_cast<const char*>(buffer), qsizetype(length));
    g_free(buffer);
    // IHDR follows the 8-byte signature: length (4), type (4), width, height,
    // five more bytes, then the CRC of type and data.
    auto* bytes = reinterpret_cast<uchar*>(png.data());
    putBigEndian(bytes + 16, width);
    putBigEndian(bytes + 20, height);
    // The checksum covers the 4 type bytes and 13 data bytes from offset 12, and is stored right
    // after them at 29. Without refreshing it a decoder could reject the header as corrupt before
    // considering the size. The pixel data remains that of a 16 by 16 image.
    putBigEndian(bytes + 29, crc32(bytes + 12, 17));
    return writeBytes(path, png);
}

quint32 crc32(const QByteArray& bytes)
{
    return crc32(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()));
}

// `bytes` must hold width * height * bands values. One or two bands are saved as grey without or
// with alpha, more as sRGB.
QString writeBands(const QString& path, const QByteArray& bytes, int width, int height, int bands)
{
    const VImage image = fromBytes(bytes, width, height, bands, VIPS_FORMAT_UCHAR)
                             .copy(VImage::option()->set(
                                 "interpretation", bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
    return write(image, path);
}

QString writePatternWithMetadata(const QString& path, int width, int height, int orientation, const QByteArray& xmp)
{
    const VImage rgba = fromBytes(patternPixels(width, height), width, height, 4, VIPS_FORMAT_UCHAR);
    VImage image = rgba.extract_band(0, VImage::option()->set("n", 3)).copy();
    image.set(VIPS_META_ORIENTATION, orientation);
    image.set("exif-ifd0-Make", "Kestro Test Camera");
    vips_image_set_blob_copy(image.get_image(), VIPS_META_XMP_NAME, xmp.constData(), size_t(xmp.size()));
    return write(image, path, VImage::option()->set("Q", 95));
}

namespace {

// Empty when the field is absent, which get_blob would report by throwing. The bytes are copied
// because the image owns them.
QByteArray blob(const VImage& image, const char* name)
{
    if (image.get_typeof(name) == 0)
        return {};
    size_t length = 0;
    const void* data = image.get_blob(name, &length);
    return QByteArray(static_cast<const char*>(data), qsizetype(length));
}

} // namespace

// Pixels come back as stored, with no rotation and no profile conversion; the file's alpha is
// dropped and replaced by 255. An orientation of 0 means the file has no such tag.
Stored readStored(const QString& path)
{
    ImageCodec::initialise();
    const VImage image = VImage::new_from_file(QFile::encodeName(path).constData());
    Stored stored;
    stored.orientation = image.get_typeof(VIPS_META_ORIENTATION) ? image.get_int(VIPS_META_ORIENTATION) : 0;
    stored.exif = blob(image, VIPS_META_EXIF_NAME);
    stored.xmp = blob(image, VIPS_META_XMP_NAME);
    stored.icc = blob(image, VIPS_META_ICC_NAME);
    VImage rgb = image.extract_band(0, VImage::option()->set("n", std::min(image.bands(), 3)));
    if (rgb.bands() == 1)
        rgb = VImage::bandjoin({ rgb, rgb, rgb });
    const VImage rgba = rgb.bandjoin_const({ 255 }).cast(VIPS_FORMAT_UCHAR);
    size_t size = 0;
    void* bytes = rgba.write_to_memory(&size);
    stored.pixels
        = PixelImage(rgba.width(), rgba.height(), QByteArray(static_cast<const char*>(bytes), qsizetype(size)));
    g_free(bytes);
    return stored;
}

Rgb rgbAt(const PixelImage& image, qint64 x, qint64 y)
{
    const auto* p
        = reinterpret_cast<const uchar*>(image.data.constData()) + PixelImage::byteIndex(image.width, x, y, 0);
    return { p[0], p[1], p[2] };
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

// Replaces any existing file; a short write counts as a failure.
QString writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

// Screen and frame sizes are separate, so a frame can disagree with its canvas, and the compressed
// data is the same whatever sizes are claimed. GIF numbers are little-endian: 300 goes out as 2C
// 01.
QByteArray gif(quint16 width, quint16 height, quint16 frameWidth, quint16 frameHeight)
{
    QByteArray gif("GIF89a");
    const auto put16 = [&gif](quint16 value) {
        gif += char(value & 0xff);
        gif += char(value >> 8);
    };
    put16(width);
    put16(height);
    gif += QByteArray("\x80\x00\x00"
                      "\x00\x00\x00\xff\xff\xff",
        9); // two-colour table
    gif += ',';
    put16(0);
    put16(0);
    put16(frameWidth);
    put16(frameHeight);
    gif += QByteArray("\x00\x02\x02\x44\x01\x00;", 7);
    return gif;
}

// Where the first image descriptor of a GIF starts, past the colour table and any extensions; -1 if none.
static qsizetype gifFirstImage(const QByteArray& gif)
{
    // The signature (6 bytes) and screen descriptor (7) come first. The flags at offset 10 tell
    // whether a colour table follows and its size: low bits 0 mean 2 entries of 3 bytes, putting
    // the next block at 19. The GIF must be long enough to hold those flags.
    qsizetype at = 13;
    if (uchar(gif[10]) & 0x80)
        at += 3 * (2 << (uchar(gif[10]) & 7));
    while (at < gif.size() && gif[at] == '!') {
        at += 2;
        // After the two introducer bytes, an extension is a run of sub-blocks, each a length byte
        // and that many bytes, ended by a zero length.
        while (at < gif.size() && gif[at] != 0)
            at += 1 + uchar(gif[at]);
        ++at;
    }
    return at < gif.size() && gif[at] == ',' ? at : -1;
}

QByteArray gifClaimingHeight(QByteArray gif, int height)
{
    const qsizetype image = gifFirstImage(gif);
    if (image < 0)
        throw std::runtime_error("no image descriptor in the GIF");
    // The height is patched in both places so they agree: offset 8 is in the screen descriptor,
    // and image + 7 lies past the comma, left, top and width. Only 16 bits fit, so `height` must
    // not exceed 65535.
    for (const qsizetype at : { qsizetype(8), image + 7 }) {
        gif[at] = char(height & 0xff);
        gif[at + 1] = char(height >> 8);
    }
    return gif;
}

PixelImage decodeFullSize(const QString& path)
{
    ImageCodec::DecodeLimits limits;
    limits.largestSide = 0;
    ImageCodec::DecodeResult decoded = ImageCodec::decodeFile(path, limits);
    // This does not stop the test: after a failed decode the caller gets a default-constructed
    // image and carries on.
    EXPECT_TRUE(std::holds_alternative<PixelImage>(decoded)) << path.toStdString();
    return std::holds_alternative<PixelImage>(decoded) ? std::get<PixelImage>(decoded) : PixelImage();
}

} // namespace TestImages
