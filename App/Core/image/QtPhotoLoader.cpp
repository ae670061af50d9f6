// BMP, PNM, TGA and ICO photos through Qt's readers (QtImageReaders): the
// header and budget checks, then the pixels turned into the editor's RGBA by
// libvips' resampling, as for every other format.

#include "image/QtPhotoLoader.h"

#include "image/ImageHeader.h"
#include "image/QtImageReaders.h"
#include "image/VipsHelpers.h"

#include <QIODevice>
#include <QImage>

#include <algorithm>

using namespace ImageCodec;
using namespace VipsHelpers;
using vips::VError;
using vips::VImage;

namespace QtPhotoLoader {
namespace {

// The formats QtImageReaders decodes for us, by Qt's name.
struct QtFormat {
    const char* name;
    const char* mimeTypes;
};

constexpr QtFormat qtFormats[] = {
    { "bmp", "image/bmp" },
    { "ppm", "image/x-portable-pixmap image/x-portable-graymap image/x-portable-bitmap image/x-portable-anymap" },
    { "tga", "image/x-tga" },
    { "ico", "image/vnd.microsoft.icon" },
};

} // namespace

// A BMP, PNM, TGA or ICO file through Qt's reader (our own for TGA), under the same rules as
// libvips' loaders: the header first, then the pixel budget, then the
// pixels, flattened onto white and shrunk by the same resampling.
DecodeResult decode(QIODevice& device, const QByteArray& head, qint64 size, const DecodeLimits& limits)
{
    const std::optional<QByteArray> format = QtImageReaders::formatOf(head);
    if (!format || !QtImageReaders::canRead(*format))
        return DecodeError::NoSource;
    const std::optional<QtImageReaders::Header> header = QtImageReaders::readHeader(device, *format);
    if (!header)
        return DecodeError::NoProperties;
    const qint64 pixels = header->width * header->height;
    if (pixels > limits.pixelBudget)
        return DecodeError::TooManyPixels;
    // Qt decodes the whole image at four bytes a pixel.
    if (pixels * 4 > decoderMemoryLimit)
        return DecodeError::TooMuchMemory;
    const ImageHeader::Cost cost = *format == "tga" ? ImageHeader::estimateTga(head, size, header->tgaFooter)
                                                    : ImageHeader::estimate(head, size);
    if (cost.tooShort)
        return DecodeError::Undecodable;
    const std::optional<QImage> image = QtImageReaders::read(device, *format);
    if (!image)
        return DecodeError::Undecodable;
    try {
        VipsImage* copy = vips_image_new_from_memory_copy(
            image->constBits(), size_t(image->sizeInBytes()), image->width(), image->height(), 4, VIPS_FORMAT_UCHAR);
        if (!copy)
            throw VError();
        const VImage rgba = VImage(copy).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        const qint64 stored = std::max(image->width(), image->height());
        const int side = int(limits.largestSide > 0 ? std::min<qint64>(stored, limits.largestSide) : stored);
        return toPixelImage(toOpaqueRGB(rgba.thumbnail_image(
            side, VImage::option()->set("height", side)->set("size", VIPS_SIZE_DOWN)->set("no_rotate", true))));
    } catch (const VError&) {
        vips_error_clear();
        return DecodeError::Undecodable;
    }
}

std::optional<PixelSize> uprightSize(QIODevice& device, const QByteArray& head)
{
    const std::optional<QByteArray> format = QtImageReaders::formatOf(head);
    if (!format || !QtImageReaders::canRead(*format))
        return std::nullopt;
    const std::optional<QtImageReaders::Header> header = QtImageReaders::readHeader(device, *format);
    if (!header)
        return std::nullopt;
    return PixelSize { header->width, header->height };
}

QStringList readableMimeTypes()
{
    QStringList types;
    for (const QtFormat& format : qtFormats) {
        if (QtImageReaders::canRead(format.name))
            types += QString::fromLatin1(format.mimeTypes).split(QLatin1Char(' '));
    }
    return types;
}

} // namespace QtPhotoLoader
