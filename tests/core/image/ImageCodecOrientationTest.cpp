// The upright size of a photo under each orientation.

#include "ImageCodecFixture.h"

#include <optional>

namespace {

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

} // namespace
