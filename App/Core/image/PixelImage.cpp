// The in-memory photo and its conversion to a QImage.

#include "image/PixelImage.h"

#include <cstring>

PixelImage::PixelImage(qint64 width, qint64 height, QByteArray data)
    : width(width)
    , height(height)
    , data(std::move(data))
{ }

QImage PixelImage::makeQImage() const
{
    if (width <= 0 || height <= 0 || data.size() < width * height * 4)
        return {};
    // Qt requires the fourth byte of RGBX to be 255; forcing it makes the
    // image opaque whatever the photo's fourth bytes hold.
    QImage image(int(width), int(height), QImage::Format_RGBX8888);
    if (image.isNull())
        return {};
    const auto rowBytes = size_t(width) * 4;
    for (qint64 y = 0; y < height; ++y) {
        uchar* row = image.scanLine(int(y));
        std::memcpy(row, data.constData() + y * qint64(rowBytes), rowBytes);
        for (size_t i = 3; i < rowBytes; i += 4)
            row[i] = 255;
    }
    image.setColorSpace(sRGB());
    return image;
}

const QColorSpace& sRGB()
{
    static const QColorSpace space(QColorSpace::SRgb);
    return space;
}
