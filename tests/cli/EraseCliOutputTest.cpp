// What a run writes for one photo: upright with its metadata, full size, over a file if told, the editor's bytes.

#include "EraseCliFixture.h"
#include "OpenWait.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "image/ImageCodec.h"
#include "provisioning/LamaSource.h"
#include "provisioning/ModelManager.h"

#include <QTest>

#include <functional>

namespace {

using TestImages::Rgb;
using TestImages::rgbAt;

// Erases single photos and reads the written files back, comparing pixels, size and metadata with
// the source. The network installed at the start paints plain green, so painted pixels can be told
// from the photo's own by their colour. The last test installs another network, runs the same
// stroke through the editor's model in this process and through the command line, and expects
// equal pixels; it has to wait for the model, which works in the background.
TEST_F(EraseCli, OrientedJpegComesOutUprightWithItsMetadataAndOnlyThePaintChanged)
{
    // Stored 96 × 64 with orientation 6: upright it is 64 × 96.
    const QString photo = TestImages::writePatternWithMetadata(path("photo.jpg"), 96, 64, 6, cameraXmp);
    const QByteArray mask = softDisc(64, 96, 30, 50, 8, 16);
    TestImages::writeBands(path("mask.png"), mask, 64, 96, 1);

    const Outcome outcome = run({ photo, path("mask.png"), QStringLiteral("-o"), path("out.png") });
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.isEmpty()) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("out.png"))) << outcome.out.toStdString();

    // The reference is the decoded photo already turned upright, so both images share the
    // coordinates of the mask.
    const PixelImage upright = std::get<PixelImage>(ImageCodec::decodeFile(photo));
    const TestImages::Stored result = TestImages::readStored(path("out.png"));
    ASSERT_EQ(result.pixels.width, 64);
    ASSERT_EQ(result.pixels.height, 96);
    // Outside the painted box every pixel is the photo's own.
    int changedOutside = 0;
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The box reaches 16 pixels from the centre (30, 50) each way. Pixel (46, 66) is still
            // inside and isn't compared; (47, 50) is 17 away and must be unchanged.
            const bool painted = std::abs(x - 30) <= 16 && std::abs(y - 50) <= 16;
            const Rgb before = rgbAt(upright, x, y);
            const Rgb after = rgbAt(result.pixels, x, y);
            if (!painted && (before.r != after.r || before.g != after.g || before.b != after.b))
                ++changedOutside;
        }
    }
    EXPECT_EQ(changedOutside, 0);
    // The fully painted centre is the network's green; the soft edge lies between.
    const Rgb centre = rgbAt(result.pixels, 30, 50);
    EXPECT_EQ(centre.r, 0);
    EXPECT_EQ(centre.g, 255);
    // 12 pixels from the centre lies halfway between the disc's 8 and 16, where the result must be
    // a blend: greener than the photo but short of the full 255.
    const Rgb edge = rgbAt(result.pixels, 30 + 12, 50);
    const Rgb edgeBefore = rgbAt(upright, 30 + 12, 50);
    EXPECT_GT(edge.g, edgeBefore.g);
    EXPECT_LT(edge.g, 255);

    // The pixels are already turned, so the orientation must be reset to 1 here and in the XMP; a
    // remaining 6 would make viewers turn the picture a second time.
    EXPECT_EQ(result.orientation, 1);
    EXPECT_TRUE(result.exif.contains("Kestro Test Camera"));
    EXPECT_TRUE(result.xmp.contains("dc:source=\"kestro-test-roll\""));
    EXPECT_TRUE(result.xmp.contains("tiff:Orientation=\"1\""));
    EXPECT_TRUE(result.icc.contains("sRGB"));
}

TEST_F(EraseCli, PhotosKeepTheirFullSizeWithinThePixelLimit)
{
    // Longer than the editor's 3072 pixels.
    const QString photo = TestImages::writePattern(path("wide.png"), 3500, 300);
    // The disc's centre, x = 3300, lies beyond 3072, so the pixel checked below exists only if the
    // width wasn't reduced.
    TestImages::writeBands(path("mask.png"), softDisc(3500, 300, 3300, 150, 20, 40), 3500, 300, 1);
    const Outcome outcome = run({ photo, path("mask.png"), "-o", path("out.png") });
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
    const PixelImage result = TestImages::readStored(path("out.png")).pixels;
    EXPECT_EQ(result.width, 3500);
    EXPECT_EQ(rgbAt(result, 3300, 150).g, 255);

    // 40000 × 30000 is 1,200,000,000 pixels, the 1200 megapixels of the message. The mask doesn't
    // fit this photo either, yet only the size is reported: the limit is checked first.
    const QString bomb = TestImages::writeHugeHeaderPng(path("bomb.png"), 40000, 30000);
    const Outcome refused = run({ bomb, path("mask.png"), "-o", path("bomb-out.png") });
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(
        refused.err, "kestro-erase: " + bomb + ": the photo has 1200 megapixels, more than the 1073 a run opens\n");
}

TEST_F(EraseCli, OverwriteReplacesAnExistingFileAndThePhotoItself)
{
    const QString photo = TestImages::writePatternWithMetadata(path("photo.jpg"), 96, 64, 6, cameraXmp);
    TestImages::writeBands(path("mask.png"), softDisc(64, 96, 30, 50, 8, 16), 64, 96, 1);
    TestImages::writeBytes(path("out.png"), "old");

    EXPECT_EQ(run({ photo, path("mask.png"), "-o", path("out.png"), "--overwrite" }).status, 0);
    EXPECT_EQ(TestImages::readStored(path("out.png")).pixels.width, 64);
    // Comes second because it changes the photo: orientation 6 becomes 1. The mask fits before and
    // after, as it is drawn for the upright size.
    const Outcome inPlace = run({ photo, path("mask.png"), "-o", photo, "--overwrite" });
    EXPECT_EQ(inPlace.status, 0) << inPlace.err.toStdString();
    EXPECT_EQ(TestImages::readStored(photo).orientation, 1);
    // Replacing must leave no temporary file beside the results.
    EXPECT_EQ(files(), QStringList({ "mask.png", "out.png", "photo.jpg" }));
}

bool waitFor(const std::function<bool()>& condition)
{
    // Runs the event loop while it polls, so the model's queued work can arrive; after 60 seconds
    // it returns false and the caller's ASSERT ends the test.
    return QTest::qWaitFor(condition, 60000);
}

TEST_F(EraseCli, TheEditorAndTheCommandLineGiveTheSameBytes)
{
    // A network whose answer depends on every input pixel, and a stroke whose
    // crop is scaled to the network's size and back.
    installNetwork(TestNetworks::convolutionWithNorm(m_home.path()));
    const QString photo = TestImages::writePattern(path("photo.png"), 900, 700);
    // The editor's network runs in this process on as many threads as the
    // command line's: one, whatever the load.
    qputenv("OMP_NUM_THREADS", "1");

    // Reads the network from the same data folder as the command line, so both sides use the one
    // just installed.
    KestroModel model(LamaSource {}, dataFolder());
    ASSERT_TRUE(waitFor([&] { return model.lama().state().kind == ModelManager::State::Ready; }));
    model.load(photo);
    ASSERT_TRUE(waitForOpen(model));
    ASSERT_TRUE(model.hasImage());
    ASSERT_TRUE(model.beginStroke());
    // 41 overlapping stamps from (200, 350) to (600, 450) form one slanting stroke.
    for (int x = 200; x <= 600; x += 10)
        model.mask()->stamp(QPointF(x, 300 + x / 4), 30, 0.35);
    // Taken before erase(), so the command line gets exactly the mask the editor's pass starts
    // from.
    const QByteArray mask = model.mask()->gray();
    model.erase();
    ASSERT_TRUE(waitFor([&] { return !model.isBusy(); }));
    ASSERT_FALSE(model.message()) << model.message()->toStdString();
    ASSERT_EQ(model.passes(), 1);

    TestImages::writeBands(path("mask.png"), mask, 900, 700, 1);
    const Outcome outcome = run({ photo, path("mask.png"), "-o", path("out.png") });
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
    const PixelImage fromCli = TestImages::readStored(path("out.png")).pixels;
    const PixelImage& fromEditor = *model.current();
    ASSERT_EQ(fromCli.width, fromEditor.width);
    ASSERT_EQ(fromCli.height, fromEditor.height);
    EXPECT_TRUE(fromCli.data == fromEditor.data);
    // Equal results would also come from two runs that changed nothing; this rules that out.
    EXPECT_FALSE(fromCli.data == std::get<PixelImage>(ImageCodec::decodeFile(photo)).data);
}

} // namespace
