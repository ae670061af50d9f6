#include "ImageCodec.h"
#include "TestImages.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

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
        qint64 expectedWidth, expectedHeight; // 0: refused as undecodable
    };
    const Case cases[] = {
        { "landscape shrinks to the editor's cap", 3200, 40, {}, 3072, 38 },
        { "portrait shrinks to the editor's cap", 40, 3200, {}, 38, 3072 },
        { "no cap keeps the stored size", 3200, 40, { 0, ImageCodec::editorPixelBudget }, 3200, 40 },
        { "a smaller cap", 40, 3200, { 1000, ImageCodec::editorPixelBudget }, 13, 1000 },
        { "never enlarged", 300, 200, { 1000, ImageCodec::editorPixelBudget }, 300, 200 },
        { "exactly the budget opens", 3200, 40, { 0, 3200 * 40 }, 3200, 40 },
        { "one pixel over the budget is refused", 3200, 40, { 0, 3200 * 40 - 1 }, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = TestImages::writePattern(path(QStringLiteral("%1x%2.png").arg(c.width).arg(c.height)),
            c.width, c.height);
        for (bool fromData : { false, true }) {
            SCOPED_TRACE(fromData ? "from data" : "from file");
            const ImageCodec::DecodeResult result = fromData
                ? ImageCodec::decodeData(TestImages::readAll(file), c.limits)
                : ImageCodec::decodeFile(file, c.limits);
            if (c.expectedWidth == 0) {
                ASSERT_TRUE(std::holds_alternative<ImageCodec::DecodeError>(result));
                EXPECT_EQ(std::get<ImageCodec::DecodeError>(result), ImageCodec::DecodeError::Undecodable);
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

} // namespace
