/*
 * Checks that erase masks stored in a photo's unturned sensor grid land on the right pixels, and
 * that a recipe survives being written and read. The masks come from hardBox as KeptMasks, are
 * turned upright and restored for comparison with decoded pixels, or go as a recipe's passes
 * through EraseReplay::run with a network that paints one colour. The same recipe then judges a
 * list of photo sizes as same, scalable or other. The last test sends a recipe through JSON and
 * back, then changes that JSON one way at a time and expects a refusal that names the kind of
 * fault.
 */
#include "erase/EraseRecipe.h"
#include "TestImages.h"
#include "TestNetworks.h"
#include "image/ImageCodec.h"
#include "network/Lama.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Decoding is held to the replay's own pixel limit, so both work with the same bound.
const ImageCodec::DecodeLimits fullSize { 0, EraseReplay::pixelLimit, {} };

// A hard rectangle painted on a width × height mask in the stored grid.
EraseReplay::KeptMask hardBox(qint64 width, qint64 height, QRect box)
{
    // One byte per pixel, row by row. The box must lie inside the mask, because the loops index it
    // without clipping. QRect's right() and bottom() are inclusive, hence the <=: QRect(20, 10,
    // 12, 8) paints columns 20 to 31 and rows 10 to 17.
    QByteArray mask(qsizetype(width * height), '\0');
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            mask[qsizetype(y * width + x)] = char(255);
    return EraseReplay::keep(mask, width, height);
}

PixelImage decoded(const QString& path)
{
    // A failed decode is recorded with EXPECT because ASSERT can't be used in a function that
    // returns a value. The caller then gets a default-constructed image and carries on, so it must
    // not rely on the size without checking it.
    ImageCodec::DecodeResult result = ImageCodec::decodeFile(path, fullSize);
    EXPECT_TRUE(std::holds_alternative<PixelImage>(result)) << path.toStdString();
    return std::holds_alternative<PixelImage>(result) ? std::get<PixelImage>(result) : PixelImage();
}

// The stored top-left square of a marked photo is red; turning its mask
// upright must put the paint where the decoder put the red, for every
// orientation, and turning it back gives the mask again.
TEST(EraseRecipe, AStoredMaskLandsWhereTheDecoderTurnsThePixels)
{
    QTemporaryDir folder;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QString path = TestImages::writeMarked(
            folder.filePath(QStringLiteral("marked%1.jpg").arg(orientation)), 160, 96, orientation);
        const PixelImage photo = decoded(path);
        // The square's side is min(w, h) / 8.
        const EraseReplay::KeptMask stored = hardBox(160, 96, QRect(0, 0, 12, 12));
        const EraseReplay::KeptMask upright = EraseReplay::upright(stored, orientation);
        // Orientations 5 to 8 swap the sides, so the 160 × 96 mask becomes 96 × 160. These are
        // assertions because the loops below index the mask with the photo's width and height.
        ASSERT_EQ(upright.width, photo.width) << orientation;
        ASSERT_EQ(upright.height, photo.height) << orientation;
        const EraseReplay::Pass pass = EraseReplay::restore(upright);
        // Compared inside, where the JPEG leaves the colours alone.
        int compared = 0;
        for (qint64 y = 0; y < photo.height; ++y)
            for (qint64 x = 0; x < photo.width; ++x) {
                const TestImages::Rgb rgb = TestImages::rgbAt(photo, x, y);
                // The two classes can't overlap: red needs r and g more than 140 apart, grey less
                // than 30. Blended pixels at the square's edge fit neither and are skipped.
                const bool red = rgb.r > 200 && rgb.g < 60 && rgb.b < 60;
                const bool grey = std::abs(rgb.r - rgb.g) < 30;
                if (!red && !grey)
                    continue;
                ++compared;
                // Works both ways: a red pixel must be fully painted, and a grey one must not be.
                EXPECT_EQ(uchar(pass.mask[qsizetype(y * photo.width + x)]) == 255, red)
                    << "orientation " << orientation << " at " << x << ", " << y;
            }
        // Keeps the test from passing by skipping too much. Of 15360 pixels more than 15264 must
        // be compared, so at most 95 may count as blended.
        EXPECT_GT(compared, 160 * 96 - 12 * 4 * 2);
        // The way back must restore the box and its bytes exactly, since a recipe keeps masks in
        // the stored grid.
        const EraseReplay::KeptMask back = EraseReplay::stored(upright, orientation);
        EXPECT_EQ(back.box, stored.box) << orientation;
        EXPECT_EQ(back.bytes, stored.bytes) << orientation;
    }
}

// Three photos of one camera, one held upright (orientation 6): the fill
// lands on the same place of the sensor, the rest is left as decoded; a
// photo of another size is skipped with its reason, one of the same shape
// is scaled only when asked.
TEST(EraseRecipe, APassLandsOnTheSameSensorPositionOfEveryPhoto)
{
    QTemporaryDir folder;
    // The network answers with pure green for any input, so a filled pixel is recognised below as
    // exactly 0, 255, 0.
    const std::shared_ptr<LamaNetwork> network = Lama::load(TestNetworks::constantColour(folder.path(), 0, 1, 0));
    ASSERT_TRUE(network);
    EraseRecipe recipe;
    recipe.width = 96;
    recipe.height = 64;
    const QRect spot(20, 10, 12, 8);
    // The pass is given in the sensor's grid, not in any photo's upright one. Its edge is hard, so
    // a pixel is either filled entirely or left alone, with no blend to allow for.
    recipe.passes = { hardBox(96, 64, spot) };

    // All three are stored as 96 × 64 and differ in their orientation, so the one recipe has to
    // fit them without scaling.
    const struct {
        const char* name;
        int width, height, orientation;
    } photos[] = { { "a.jpg", 96, 64, 1 }, { "b.jpg", 96, 64, 3 }, { "portrait.jpg", 96, 64, 6 } };
    for (const auto& row : photos) {
        const QString path = TestImages::writePatternWithMetadata(
            folder.filePath(QLatin1String(row.name)), row.width, row.height, row.orientation, QByteArray());
        const std::optional<ImageCodec::PixelSize> size = ImageCodec::uprightSizeOfFile(path);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->orientation, row.orientation);
        // The portrait's upright size is 64 × 96, yet it must fit: orientation 6 swaps the sides
        // back to the recipe's 96 × 64.
        EXPECT_EQ(recipe.mismatch(*size, false), std::nullopt) << row.name;
        const PixelImage photo = decoded(path);
        const EraseReplay::Outcome outcome = EraseReplay::run(photo, size->orientation, recipe.passes, *network);
        ASSERT_TRUE(std::holds_alternative<PixelImage>(outcome)) << row.name;
        const PixelImage& result = std::get<PixelImage>(outcome);
        // The painted spot mapped through the orientation by hand.
        const auto onSensor = [&](qint64 x, qint64 y) -> QPoint {
            // Worked out apart from EraseReplay, so an error there can't cancel itself out. For
            // orientation 6 the upright photo is 64 × 96, and its pixel (53, 20) gives (20, 64 - 1
            // - 53) = (20, 10), the spot's first corner. For orientation 3 that corner is reached
            // from (95 - 20, 63 - 10) = (75, 53).
            switch (row.orientation) {
            case 3:
                return QPoint(int(row.width - 1 - x), int(row.height - 1 - y));
            case 6:
                return QPoint(int(y), int(row.height - 1 - x));
            default:
                return QPoint(int(x), int(y));
            }
        };
        for (qint64 y = 0; y < result.height; ++y)
            for (qint64 x = 0; x < result.width; ++x) {
                const TestImages::Rgb after = TestImages::rgbAt(result, x, y);
                const TestImages::Rgb before = TestImages::rgbAt(photo, x, y);
                if (spot.contains(onSensor(x, y)))
                    EXPECT_TRUE(after.r == 0 && after.g == 255 && after.b == 0) << row.name << " " << x << "," << y;
                else
                    EXPECT_TRUE(after.r == before.r && after.g == before.g && after.b == before.b)
                        << row.name << " " << x << "," << y;
            }
    }

    // Sizes are upright ones, turned back by their orientation before the comparison. 64 × 96 with
    // orientation 8 is 96 × 64 on the sensor, the same; 32 × 48 with orientation 6 is 48 × 32,
    // half of each side, so it can be scaled. 100 × 64 has another shape.
    const struct {
        ImageCodec::PixelSize size;
        EraseRecipe::Fit fit;
    } sizes[] = {
        { { 96, 64, 1 }, EraseRecipe::Fit::Same },
        { { 64, 96, 8 }, EraseRecipe::Fit::Same },
        { { 64, 96, 1 }, EraseRecipe::Fit::Other }, // turned in its pixels, not by its orientation
        { { 100, 64, 1 }, EraseRecipe::Fit::Other },
        { { 48, 32, 1 }, EraseRecipe::Fit::Scalable },
        { { 32, 48, 6 }, EraseRecipe::Fit::Scalable },
    };
    for (const auto& row : sizes) {
        EXPECT_EQ(recipe.fitOf(row.size), row.fit) << row.size.width << " × " << row.size.height;
        const std::optional<QString> skipped = recipe.mismatch(row.size, false);
        EXPECT_EQ(skipped.has_value(), row.fit != EraseRecipe::Fit::Same);
        // Either order of the sides is accepted, so the reason may name the upright size or the
        // sensor's.
        if (skipped)
            EXPECT_TRUE(skipped->contains(QStringLiteral("%1 × %2").arg(row.size.width).arg(row.size.height))
                || skipped->contains(QStringLiteral("%1 × %2").arg(row.size.height).arg(row.size.width)))
                << skipped->toStdString();
        // Allowing scaling excuses a different size of the same shape, but not a different shape.
        EXPECT_EQ(recipe.mismatch(row.size, true).has_value(), row.fit == EraseRecipe::Fit::Other);
    }
}

TEST(EraseRecipe, AFileGivesBackItsPassesAndRefusesWhatIsDamaged)
{
    EraseRecipe recipe;
    // The photo is twenty times as wide and as high as the 300 × 200 masks below: a pass may be
    // smaller than the photo as long as the shape agrees.
    recipe.width = 6000;
    recipe.height = 4000;
    recipe.orientation = 6;
    recipe.network = QByteArray(64, 'a');
    // Covers an ordinary box, a pass without any paint, and a single pixel in the last column and
    // row, where an error of one in the bounds would show.
    recipe.passes = { hardBox(300, 200, QRect(10, 20, 30, 5)), EraseReplay::keep(QByteArray(300 * 200, '\0'), 300, 200),
        hardBox(300, 200, QRect(299, 199, 1, 1)) };
    const QByteArray json = recipe.toJson();
    const auto back = EraseRecipe::fromJson(json);
    // The streamed message is evaluated only if the assertion fails, which is when the variant
    // holds a QString; on success that get would throw.
    ASSERT_TRUE(std::holds_alternative<EraseRecipe>(back)) << std::get<QString>(back).toStdString();
    const EraseRecipe& read = std::get<EraseRecipe>(back);
    EXPECT_EQ(read.width, 6000);
    EXPECT_EQ(read.height, 4000);
    EXPECT_EQ(read.orientation, 6);
    EXPECT_EQ(read.network, recipe.network);
    ASSERT_EQ(read.passes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read.passes[i].box, recipe.passes[i].box) << i;
        EXPECT_EQ(read.passes[i].bytes, recipe.passes[i].bytes) << i;
        EXPECT_EQ(read.passes[i].width, 300);
    }

    // Replaces every occurrence, not just the first. The check on `from` matters because an edit
    // that matched nothing would hand back the valid file, and the row would then fail for a
    // misleading reason.
    const auto edited = [&json](const char* from, const QByteArray& to) {
        QByteArray copy = json;
        EXPECT_TRUE(copy.contains(from)) << from;
        return copy.replace(from, to);
    };
    // A PNG whose header claims more pixels than the pass holds.
    const QByteArray hugePng = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\x00\x0f\x42\x40\x00\x0f\x42\x40", 24);
    // Apart from the first two rows, each is the valid JSON with one edit. A left of 300 is one
    // past the last column, 299, of a 300-wide mask. The huge mask is slipped in by closing the
    // png string early and opening a new key, "x", which takes up the old data and keeps the JSON
    // well formed.
    const struct {
        const char* what;
        QByteArray bytes;
        // A fragment of the message: files that aren't recipes, later versions and damaged ones
        // must be told apart.
        const char* says;
    } damaged[] = {
        { "not JSON", json.left(json.size() / 2), "no erase recipe" },
        { "another format", "{\"photo\": {}}", "no erase recipe" },
        { "a later version", edited("\"kestro-erase-recipe\": 1", "\"kestro-erase-recipe\": 2"), "version 2" },
        { "a fractional width", edited("\"width\": 6000", "\"width\": 6000.5"), "damaged" },
        { "a negative height", edited("\"height\": 4000", "\"height\": -4000"), "damaged" },
        { "a gigantic photo", edited("\"width\": 6000", "\"width\": 1e300"), "damaged" },
        { "an orientation of 9", edited("\"orientation\": 6", "\"orientation\": 9"), "damaged" },
        { "a bad digest", edited(QByteArray(64, 'a').constData(), "zz"), "damaged" },
        { "a box outside", edited("\"left\": 299", "\"left\": 300"), "damaged" },
        { "broken base64", edited("\"png\": \"", "\"png\": \"*"), "damaged" },
        { "a claimed huge mask", edited("\"png\": \"", "\"png\": \"" + hugePng.toBase64() + "\", \"x\": \""),
            "damaged" },
        { "a mask of another shape", edited("\"height\": 200", "\"height\": 100"), "damaged" },
        { "passes not a list", edited("\"passes\": [", "\"passes\": 5, \"old\": ["), "damaged" },
    };
    for (const auto& row : damaged) {
        const auto result = EraseRecipe::fromJson(row.bytes);
        ASSERT_TRUE(std::holds_alternative<QString>(result)) << row.what;
        EXPECT_TRUE(std::get<QString>(result).contains(QLatin1String(row.says)))
            << row.what << ": " << std::get<QString>(result).toStdString();
    }
}

} // namespace
