/*
 * Writes small image files into a temporary directory, decodes each as a mask and checks the
 * variant that comes back: a plane of one byte per pixel, or an error code. The first test
 * compares whole planes for one to four bands, the second covers 16-bit input, a turned picture
 * and three refusals.
 */
#include "TestImages.h"
#include "image/ImageCodec.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Levels come in as ints from 0 to 255, because a braced list of signed chars would reject 128 and
// above as narrowing; 200 is stored as the byte 0xC8.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out.append(char(uchar(value)));
    return out;
}

// Four pixels of each band layout and the mask they give.
TEST(MaskDecode, LuminanceOrTheAlphaOfAOneColourLayer)
{
    QTemporaryDir files;
    struct Case {
        const char* name;
        int bands;
        QByteArray pixels;
        QByteArray mask;
    };
    // The last case tells the two rules apart. Its colours differ, so luminance counts, scaled by
    // alpha: white at alpha 128 gives 128, and opaque black gives 0 where the alpha alone would
    // give 255.
    const Case cases[] = {
        { "grey", 1, bytes({ 0, 127, 128, 255 }), bytes({ 0, 127, 128, 255 }) },
        { "grey as RGB", 3, bytes({ 0, 0, 0, 64, 64, 64, 200, 200, 200, 255, 255, 255 }), bytes({ 0, 64, 200, 255 }) },
        // Rec. 709 luma: red 54, green 182, blue 18 of 255.
        { "colours", 3, bytes({ 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 }), bytes({ 54, 182, 19, 255 }) },
        { "one colour, paint in the alpha", 2, bytes({ 0, 0, 0, 90, 0, 200, 0, 255 }), bytes({ 0, 90, 200, 255 }) },
        { "one RGB colour, paint in the alpha", 4,
            bytes({ 255, 0, 0, 10, 255, 0, 0, 0, 255, 0, 0, 128, 255, 0, 0, 255 }), bytes({ 10, 0, 128, 255 }) },
        { "white paint on clear black", 4, bytes({ 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 128, 0, 0, 0, 255 }),
            bytes({ 0, 255, 128, 0 }) },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = TestImages::writeBands(files.filePath("mask.png"), test.pixels, 4, 1, test.bands);
        const ImageCodec::MaskResult result = ImageCodec::decodeMaskFile(path);
        // Stops the test here on a refusal, since std::get would throw on the other alternative.
        ASSERT_TRUE(std::holds_alternative<ImageCodec::MaskPlane>(result));
        const ImageCodec::MaskPlane& plane = std::get<ImageCodec::MaskPlane>(result);
        EXPECT_EQ(plane.width, 4);
        EXPECT_EQ(plane.height, 1);
        EXPECT_EQ(plane.data.toHex(' '), test.mask.toHex(' '));
    }
}

TEST(MaskDecode, SixteenBitsOrientationAndRefusals)
{
    QTemporaryDir files;
    // 16-bit (65535, 32896, 0) is 8-bit (255, 128, 0), of luma 145.
    const ImageCodec::MaskResult deep
        = ImageCodec::decodeMaskFile(TestImages::write16BitPng(files.filePath("deep.png"), 3, 2));
    ASSERT_TRUE(std::holds_alternative<ImageCodec::MaskPlane>(deep));
    // One byte for each of the 3 × 2 pixels.
    EXPECT_EQ(std::get<ImageCodec::MaskPlane>(deep).data, QByteArray(6, char(145)));

    // A mask stored sideways is read upright, like a photo.
    const ImageCodec::MaskResult turned
        = ImageCodec::decodeMaskFile(TestImages::writeMarked(files.filePath("turned.jpg"), 64, 32, 6));
    ASSERT_TRUE(std::holds_alternative<ImageCodec::MaskPlane>(turned));
    // The quarter turn swaps the stored 64 × 32 to 32 × 64.
    EXPECT_EQ(std::get<ImageCodec::MaskPlane>(turned).width, 32);
    EXPECT_EQ(std::get<ImageCodec::MaskPlane>(turned).height, 64);

    EXPECT_EQ(std::get<ImageCodec::DecodeError>(ImageCodec::decodeMaskFile(files.filePath("absent.png"))),
        ImageCodec::DecodeError::NoSource);
    // The claimed size is 10,000,000,000 pixels, more than a 32-bit count can hold.
    EXPECT_EQ(std::get<ImageCodec::DecodeError>(ImageCodec::decodeMaskFile(
                  TestImages::writeHugeHeaderPng(files.filePath("bomb.png"), 100000, 100000))),
        ImageCodec::DecodeError::TooManyPixels);
    // The decoder would fill the rows the data doesn't reach with blank, a
    // mask without the paint meant for them.
    const QByteArray gif = TestImages::readAll(TestImages::writePattern(files.filePath("whole.gif"), 23, 20));
    // The picture has 20 rows but claims 600, so 580 have no data.
    EXPECT_EQ(std::get<ImageCodec::DecodeError>(ImageCodec::decodeMaskFile(
                  TestImages::writeBytes(files.filePath("short.gif"), TestImages::gifClaimingHeight(gif, 600)))),
        ImageCodec::DecodeError::Undecodable);
}

} // namespace
