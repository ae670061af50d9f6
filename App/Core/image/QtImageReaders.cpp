// BMP, PNM, TGA and ICO through Qt's readers, under the same pixel budget as
// libvips' loaders.

#include "image/QtImageReaders.h"

#include <QColorSpace>
#include <QIODevice>
#include <QImageReader>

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

// Qt's TGA reader takes only version 2 files, which end in this footer, and
// says so on the terminal about any other.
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

std::optional<Header> readHeader(QIODevice& device, const QByteArray& format)
{
    QSize size;
    if (format == "tga") {
        // Qt's TGA reader tells no size before decoding; the header does.
        const QByteArray head = device.peek(18);
        if (looksLikeTga(head) && hasTgaFooter(device))
            size = QSize(uchar(head[12]) | uchar(head[13]) << 8, uchar(head[14]) | uchar(head[15]) << 8);
    } else {
        QImageReader reader(&device, format);
        prepare(reader);
        size = reader.size();
        device.seek(0);
    }
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return Header { size.width(), size.height() };
}

std::optional<QImage> read(QIODevice& device, const QByteArray& format)
{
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
