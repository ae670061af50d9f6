// BMP, PNM and ICO through Qt's readers and TGA through our own, under the
// same pixel budget as libvips' loaders.

#include "image/QtImageReaders.h"

#include <QColorSpace>
#include <QIODevice>
#include <QImageReader>
#include <QList>

#include <algorithm>

namespace QtImageReaders {
namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// TGA has no signature; its header is checked field by field instead.
bool looksLikeTga(const QByteArray& head)
{
    if (head.size() < 18)
        return false;
    const int colourMapType = uchar(head[1]);
    const int imageType = uchar(head[2]);
    const int width = uchar(head[12]) | uchar(head[13]) << 8;
    const int height = uchar(head[14]) | uchar(head[15]) << 8;
    const int depth = uchar(head[16]);
    const int descriptor = uchar(head[17]);
    const bool mapped = imageType == 1 || imageType == 9;
    const bool known = mapped || imageType == 2 || imageType == 3 || imageType == 10 || imageType == 11;
    const bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    return known && colourMapType == (mapped ? 1 : 0) && width > 0 && height > 0 && knownDepth
        && (descriptor & 0xC0) == 0;
}

// The reader of `format` alone: Qt would otherwise ask every plugin.
void prepare(QImageReader& reader)
{
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
}

// Version 2 files end in this footer; older ones (as some writers still
// make them) simply end after the pixels.
bool hasTgaFooter(QIODevice& device)
{
    static const QByteArray signature("TRUEVISION-XFILE.\0", 18);
    const qint64 size = device.size();
    if (size < 18 + 26 || !device.seek(size - 18))
        return false;
    const bool found = device.read(18) == signature;
    device.seek(0);
    return found;
}

// A pixel of `depth` bits from its little-endian bytes: true colour (15, 16,
// 24 or 32 bits, blue first) or grey (8 bits, or 16 with alpha).
QRgb tgaColour(const uchar* bytes, int depth, bool grey, bool alpha)
{
    if (grey)
        return depth == 16 ? qRgba(bytes[0], bytes[0], bytes[0], alpha ? bytes[1] : 255)
                           : qRgb(bytes[0], bytes[0], bytes[0]);
    if (depth <= 16) {
        const int value = bytes[0] | bytes[1] << 8;
        const auto scaled = [](int five) { return (five * 255 + 15) / 31; };
        return qRgba(scaled(value >> 10 & 31), scaled(value >> 5 & 31), scaled(value & 31),
            depth == 16 && alpha ? (value & 0x8000 ? 255 : 0) : 255);
    }
    return qRgba(bytes[2], bytes[1], bytes[0], depth == 32 && alpha ? bytes[3] : 255);
}

// TGA of every kind in use: colour-mapped (1), true colour (2) and grey (3),
// plain or run-length encoded (9, 10, 11). Runs may cross rows. None when the
// file ends before the last pixel or an index lies outside the colour map.
std::optional<QImage> readTga(QIODevice& device)
{
    const QByteArray header = device.read(18);
    if (!looksLikeTga(header))
        return std::nullopt;
    const auto field = [&](int at) { return int(uchar(header[at]) | uchar(header[at + 1]) << 8); };
    const int type = uchar(header[2]);
    const int mapFirst = field(3);
    const int mapLength = field(5);
    const int mapDepth = uchar(header[7]);
    const int width = field(12);
    const int height = field(14);
    const int depth = uchar(header[16]);
    const int descriptor = uchar(header[17]);
    const bool alpha = (descriptor & 0x0F) != 0;
    const bool mapped = type == 1 || type == 9;
    const bool grey = type == 3 || type == 11;
    const bool encoded = type >= 9;
    if ((mapped && depth != 8 && depth != 16) || (grey && depth != 8 && depth != 16)
        || (!mapped && !grey && depth == 8))
        return std::nullopt;
    if (device.read(uchar(header[0])).size() != uchar(header[0]))
        return std::nullopt;

    QList<QRgb> map;
    if (uchar(header[1]) == 1) {
        if (mapDepth != 15 && mapDepth != 16 && mapDepth != 24 && mapDepth != 32)
            return std::nullopt;
        const int entryBytes = (mapDepth + 7) / 8;
        const QByteArray entries = device.read(qint64(mapLength) * entryBytes);
        if (entries.size() != qint64(mapLength) * entryBytes)
            return std::nullopt;
        for (int i = 0; i < mapLength; ++i)
            map.append(tgaColour(
                reinterpret_cast<const uchar*>(entries.constData()) + i * entryBytes, mapDepth, false, alpha));
    }

    const int pixelBytes = (depth + 7) / 8;
    const auto colourOf = [&](const uchar* bytes) -> std::optional<QRgb> {
        if (!mapped)
            return tgaColour(bytes, depth, grey, alpha);
        const int index = (depth == 16 ? bytes[0] | bytes[1] << 8 : bytes[0]) - mapFirst;
        if (index < 0 || index >= map.size())
            return std::nullopt;
        return map[index];
    };

    // Straight into the image, each pixel where the origin bits put it.
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        return std::nullopt;
    const bool topFirst = descriptor & 0x20;
    const bool rightFirst = descriptor & 0x10;
    const qint64 count = qint64(width) * height;
    qint64 placed = 0;
    const auto place = [&](QRgb colour, qint64 times) {
        for (; times > 0; --times, ++placed) {
            const int row = int(placed / width);
            const int x = int(placed % width);
            uchar* pixel = image.scanLine(topFirst ? row : height - 1 - row) + 4 * (rightFirst ? width - 1 - x : x);
            pixel[0] = uchar(qRed(colour));
            pixel[1] = uchar(qGreen(colour));
            pixel[2] = uchar(qBlue(colour));
            pixel[3] = uchar(qAlpha(colour));
        }
    };
    // Read in pieces: a run-length image's size is known only once read.
    QByteArray buffer;
    qsizetype at = 0;
    const auto take = [&](qsizetype bytes) -> const uchar* {
        if (buffer.size() - at < bytes) {
            buffer = buffer.mid(at) + device.read(1 << 16);
            at = 0;
            if (buffer.size() < bytes)
                return nullptr;
        }
        const uchar* start = reinterpret_cast<const uchar*>(buffer.constData()) + at;
        at += bytes;
        return start;
    };
    while (placed < count) {
        qint64 length = 1;
        bool run = false;
        if (encoded) {
            const uchar* packet = take(1);
            if (!packet)
                return std::nullopt;
            length = std::min<qint64>((*packet & 0x7F) + 1, count - placed);
            run = *packet & 0x80;
        }
        for (qint64 i = 0; i < (run ? 1 : length); ++i) {
            const uchar* bytes = take(pixelBytes);
            const std::optional<QRgb> colour = bytes ? colourOf(bytes) : std::nullopt;
            if (!colour)
                return std::nullopt;
            place(*colour, run ? length : 1);
        }
    }
    return image;
}

} // namespace

std::optional<QByteArray> formatOf(const QByteArray& head)
{
    if (head.startsWith("BM") && head.size() >= 26)
        return QByteArray("bmp");
    if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && isSpace(head[2])) {
        const char kind = head[1];
        return QByteArray(kind == '1' || kind == '4' ? "pbm" : kind == '2' || kind == '5' ? "pgm" : "ppm");
    }
    // Reserved 0, type 1 (icon), at least one image.
    if (head.size() >= 6 && head.startsWith(QByteArray("\0\0\1\0", 4)) && (head[4] != 0 || head[5] != 0))
        return QByteArray("ico");
    if (looksLikeTga(head))
        return QByteArray("tga");
    return std::nullopt;
}

bool canRead(const QByteArray& format)
{
    return format == "tga" || QImageReader::supportedImageFormats().contains(format);
}

std::optional<Header> readHeader(QIODevice& device, const QByteArray& format)
{
    QSize size;
    bool footer = false;
    if (format == "tga") {
        // Qt's TGA reader tells no size before decoding; the header does.
        const QByteArray head = device.peek(18);
        if (looksLikeTga(head)) {
            size = QSize(uchar(head[12]) | uchar(head[13]) << 8, uchar(head[14]) | uchar(head[15]) << 8);
            footer = hasTgaFooter(device);
        }
    } else {
        QImageReader reader(&device, format);
        prepare(reader);
        size = reader.size();
        device.seek(0);
    }
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return Header { size.width(), size.height(), footer };
}

std::optional<QImage> read(QIODevice& device, const QByteArray& format)
{
    if (format == "tga") {
        const std::optional<QImage> image = readTga(device);
        device.seek(0);
        return image;
    }
    QImageReader reader(&device, format);
    prepare(reader);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return image.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace QtImageReaders
