/*
 * Checks who owns the pixel bytes: copies of a PixelImage share one buffer until a write, while
 * the QImage made from it keeps its pixels when the source changes.
 */
#include "image/PixelImage.h"

#include <gtest/gtest.h>

namespace {

// Four bytes a pixel without row padding, alpha last; the colour bytes vary, so a swapped channel
// or wrong offset shows.
PixelImage makeImage(qint64 width, qint64 height, uchar alpha)
{
    QByteArray data(qsizetype(width * height * 4), '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i % 4 == 3 ? alpha : (i * 7) % 251);
    return PixelImage(width, height, data);
}

TEST(PixelImage, CopiesShareBytesUntilOneIsWritten)
{
    const PixelImage original = makeImage(3, 2, 255);
    PixelImage copy = original;
    // constData is needed here, as data() on a non-const QByteArray would detach and end the
    // sharing.
    EXPECT_EQ(copy.data.constData(), original.data.constData());

    copy.data[0] = char(200);
    EXPECT_NE(copy.data.constData(), original.data.constData());
    EXPECT_EQ(uchar(original.data[0]), 0);
    EXPECT_EQ(uchar(copy.data[0]), 200);
}

TEST(PixelImage, ImageIsOpaqueSRGBAndOwnsItsBytes)
{
    // Alpha 0 in the source proves that the image ignores it.
    PixelImage photo = makeImage(3, 2, 0);
    const QImage image = photo.makeQImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(3, 2));
    EXPECT_FALSE(image.hasAlphaChannel());
    EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));

    // Row 1, column 0 starts at byte 12.
    const QColor pixel = image.pixelColor(0, 1);
    EXPECT_EQ(pixel.red(), uchar(photo.data[12]));
    EXPECT_EQ(pixel.green(), uchar(photo.data[13]));
    EXPECT_EQ(pixel.blue(), uchar(photo.data[14]));
    EXPECT_EQ(pixel.alpha(), 255);

    const QRgb before = image.pixel(0, 0);
    // Changes red from 0 to 1, which would show through a shared buffer.
    photo.data[0] = char(uchar(photo.data[0]) + 1);
    EXPECT_EQ(image.pixel(0, 0), before);

    QImage other = image;
    other.setPixel(0, 0, qRgb(1, 2, 3));
    EXPECT_EQ(image.pixel(0, 0), before);
}

} // namespace
