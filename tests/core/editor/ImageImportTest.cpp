/*
 * Opens images of many kinds through the editor model and checks the resulting pixels, the exact
 * failure messages and the state left behind. load and loadData return at once and the decoding
 * runs on another thread, so assertions about the new photo come after waitForOpen. A success
 * replaces the photo, mask, history and view together, while a failure leaves them alone and sets
 * a message. When two opens overlap, the later one decides. The input files are written into a
 * temporary directory while the tests run.
 */
#include "OpenWait.h"
#include "TestImages.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "provisioning/LamaSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using TestImages::Rgb;
using TestImages::rgbAt;

// The tolerance applies to each channel by itself: 0 demands the exact value, while lossy formats
// and colour conversions are given more.
void expectNear(Rgb actual, Rgb expected, int tolerance, const char* where)
{
    EXPECT_NEAR(actual.r, expected.r, tolerance) << where;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << where;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << where;
}

// Checks that pixels are packed four bytes each without row padding and that every alpha byte is
// 255. The size is asserted first, so that a buffer that is too short or empty can't pass as
// opaque.
void expectOpaque(const PixelImage& image)
{
    ASSERT_EQ(image.data.size(), image.width * image.height * 4);
    // Alpha is the fourth byte of a pixel, at 3, 7, 11 and so on. The cast matters because a plain
    // char may be signed and would then read 255 as -1.
    for (qint64 i = 3; i < image.data.size(); i += 4)
        ASSERT_EQ(uchar(image.data[i]), 255) << "byte " << i;
}

class ImageImport : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_files.filePath(name); }

    QTemporaryDir m_files;
    QTemporaryDir m_data;
    KestroModel m_model { LamaSource {}, m_data.path() };
};

TEST_F(ImageImport, DecodesUprightSizeLimitedOpaqueSrgb)
{
    struct Case {
        const char* name;
        std::function<QString(const QString& dir)> write;
        qint64 width, height;
        // Empty where the size and the opacity are all there is to check.
        std::function<void(const PixelImage&)> check;
    };
    // The longer side is limited to 3072 and the other is scaled and rounded: 3200 × 40 gives 40 ×
    // 3072 / 3200 = 38.4, so 38, and 3600 × 480 gives 409.6, so 410. Orientation 6 swaps the sides
    // as well, which is why the same stored size then opens as 410 × 3072.
    const Case cases[] = {
        { "large photo shrinks to 3072",
            [](const QString& d) { return TestImages::writePattern(d + "/wide.jpg", 3200, 40); }, 3072, 38, nullptr },
        { "portrait photo shrinks to 3072 by its height",
            [](const QString& d) { return TestImages::writePattern(d + "/tall.png", 40, 3200); }, 38, 3072, nullptr },
        { "large JPEG keeps its content when shrunk",
            [](const QString& d) { return TestImages::writeMarked(d + "/camera.jpg", 3600, 480); }, 3072, 410,
            [](const PixelImage& p) {
                expectNear(rgbAt(p, 20, 20), { 255, 0, 0 }, 12, "marked corner");
                expectNear(rgbAt(p, 3000, 400), { 128, 128, 128 }, 12, "grey");
            } },
        { "small photo opens pixel-exact",
            [](const QString& d) { return TestImages::writePattern(d + "/small.png", 100, 80); }, 100, 80,
            [](const PixelImage& p) { EXPECT_EQ(p.data, TestImages::patternPixels(100, 80)); } },
        { "orientation 6 opens upright",
            [](const QString& d) { return TestImages::writeMarked(d + "/turned.jpg", 3600, 480, 6); }, 410, 3072,
            [](const PixelImage& p) {
                // The stored top-left corner turns to the top right.
                expectNear(rgbAt(p, 409 - 20, 20), { 255, 0, 0 }, 12, "top right");
                expectNear(rgbAt(p, 20, 20), { 128, 128, 128 }, 12, "top left");
                expectNear(rgbAt(p, 409 - 20, 3071 - 20), { 128, 128, 128 }, 12, "bottom right");
            } },
        { "transparency flattens onto white",
            [](const QString& d) { return TestImages::writeTransparentPng(d + "/alpha.png"); }, 4, 1,
            [](const PixelImage& p) {
                expectNear(rgbAt(p, 0, 0), { 0, 0, 255 }, 0, "opaque blue");
                expectNear(rgbAt(p, 1, 0), { 255, 255, 255 }, 0, "transparent");
                // Half-transparent black over white lands near the middle of 0 to 255; the
                // tolerance of 1 allows for rounding.
                expectNear(rgbAt(p, 2, 0), { 127, 127, 127 }, 1, "half black");
                expectNear(rgbAt(p, 3, 0), { 255, 255, 255 }, 0, "opaque white");
            } },
        { "animated GIF opens its first frame",
            [](const QString& d) { return TestImages::writeAnimatedGif(d + "/moving.gif", 40, 30, 3); }, 40, 30,
            [](const PixelImage& p) {
                expectNear(rgbAt(p, 0, 0), { 255, 0, 0 }, 2, "first");
                expectNear(rgbAt(p, 39, 29), { 255, 0, 0 }, 2, "last");
            } },
        { "16-bit PNG becomes 8-bit",
            [](const QString& d) { return TestImages::write16BitPng(d + "/deep.png", 30, 20); }, 30, 20,
            [](const PixelImage& p) {
                expectNear(rgbAt(p, 5, 5), { 255, 128, 0 }, 1, "deep");
            } },
        { "grey PNG becomes RGB", [](const QString& d) { return TestImages::writeGrayPng(d + "/grey.png", 30, 20); },
            30, 20,
            [](const PixelImage& p) {
                expectNear(rgbAt(p, 5, 5), { 200, 200, 200 }, 0, "grey");
            } },
        { "palette PNG becomes RGB",
            [](const QString& d) { return TestImages::writePalettePng(d + "/palette.png", 30, 20); }, 30, 20,
            [](const PixelImage& p) {
                expectNear(rgbAt(p, 5, 5), { 30, 60, 90 }, 2, "palette");
            } },
        { "embedded Display P3 profile becomes sRGB",
            [](const QString& d) { return TestImages::writeDisplayP3Png(d + "/wide.png", 30, 20); }, 30, 20,
            [](const PixelImage& p) {
                expectNear(rgbAt(p, 5, 5), { 220, 40, 30 }, 3, "p3");
            } },
        { "CMYK JPEG becomes sRGB",
            [](const QString& d) { return TestImages::writeCmykJpeg(d + "/print.jpg", 30, 20); }, 30, 20,
            [](const PixelImage& p) {
                // The widest tolerance in the table, since both JPEG loss and the conversion from
                // CMYK shift the values.
                expectNear(rgbAt(p, 5, 5), { 180, 100, 60 }, 24, "cmyk");
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.write(m_files.path());
        const QByteArray bytes = TestImages::readAll(file);
        // Each case runs twice, by path and from the bytes in memory, and both ways have to give
        // the same photo.
        for (bool fromData : { false, true }) {
            SCOPED_TRACE(fromData ? "from data" : "from file");
            if (fromData)
                m_model.loadData(bytes);
            else
                m_model.load(file);
            ASSERT_TRUE(waitForOpen(m_model));
            ASSERT_FALSE(m_model.message().has_value()) << m_model.message()->toStdString();
            const PixelImage& photo = *m_model.current();
            // Asserted: the checks below read pixels at coordinates of this size.
            ASSERT_EQ(photo.width, c.width);
            ASSERT_EQ(photo.height, c.height);
            expectOpaque(photo);
            if (c.check)
                c.check(photo);
            EXPECT_EQ(m_model.currentImage().size(), QSize(int(c.width), int(c.height)));
        }
    }
}

// Moves the settings away from their defaults first, so that a default found afterwards proves a
// reset. Brush size and feather are the exceptions and must keep the values 90 and 0.6.
TEST_F(ImageImport, NewPhotoResetsTheEditorButKeepsTheBrush)
{
    m_model.load(TestImages::writePattern(path("first.png"), 60, 40));
    ASSERT_TRUE(waitForOpen(m_model));
    m_model.setBrushSize(90);
    m_model.setFeather(0.6);
    ASSERT_TRUE(m_model.beginStroke());
    m_model.mask()->stamp(QPointF(10, 10), 5, 0.35);
    // Comes after the stroke, because beginStroke refuses while comparison mode is on.
    m_model.setCompare(true);
    m_model.setZoom(3);
    m_model.setPan(QPointF(12, -4));
    m_model.setCompareSplit(0.8);
    // This failed open leaves a message behind, which the next successful open has to clear.
    m_model.load(path("missing.png"));
    ASSERT_TRUE(waitForOpen(m_model));
    ASSERT_TRUE(m_model.message().has_value());
    int redraws = 0;
    // Installed after the failed open, so the single redraw counted below belongs to second.png.
    m_model.setRedraw([&redraws] { ++redraws; });

    m_model.load(TestImages::writePattern(path("second.png"), 30, 50));
    ASSERT_TRUE(waitForOpen(m_model));
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(m_model.hasImage());
    EXPECT_EQ(m_model.current()->width, 30);
    // Equal addresses: a freshly opened photo and its original share one buffer instead of being
    // two copies.
    EXPECT_EQ(m_model.original()->data.constData(), m_model.current()->data.constData());
    EXPECT_EQ(m_model.mask()->width(), 30);
    EXPECT_EQ(m_model.mask()->height(), 50);
    EXPECT_FALSE(m_model.mask()->hasPaint());
    EXPECT_EQ(m_model.undoCount(), 0);
    EXPECT_EQ(m_model.redoCount(), 0);
    EXPECT_FALSE(m_model.canUndo());
    EXPECT_FALSE(m_model.canRedo());
    EXPECT_FALSE(m_model.maskHasPaint());
    EXPECT_FALSE(m_model.compare());
    EXPECT_FALSE(m_model.edited());
    EXPECT_EQ(m_model.passes(), 0);
    EXPECT_FALSE(m_model.message().has_value());
    EXPECT_EQ(m_model.zoom(), 1.0);
    EXPECT_EQ(m_model.pan(), QPointF(0, 0));
    EXPECT_EQ(m_model.compareSplit(), 0.5);
    EXPECT_EQ(m_model.brushSize(), 90);
    EXPECT_EQ(m_model.feather(), 0.6);
}

// The window shows the photo the model holds (its title, size and the
// recent list follow changed()), even when no flag of the model differs from
// the photo before.
TEST_F(ImageImport, EachOpenedPhotoIsAnnounced)
{
    m_model.load(TestImages::writePattern(path("first.png"), 60, 40));
    ASSERT_TRUE(waitForOpen(m_model));
    qint64 seenWidth = 0;
    // Connected after the first open, so only the second can set seenWidth. Reading the size
    // inside the slot shows that the new photo is already in place when changed() is emitted.
    QObject::connect(&m_model, &KestroModel::changed, [&] { seenWidth = m_model.photoSize().width; });

    m_model.load(TestImages::writePattern(path("second.png"), 30, 50));
    ASSERT_TRUE(waitForOpen(m_model));
    EXPECT_EQ(seenWidth, 30);
}

// Each way an import fails says what failed, with the file's name, and why.
TEST_F(ImageImport, BadInputGivesItsMessageAndKeepsThePhoto)
{
    const QString dir = m_files.path();
    const QByteArray jpeg = TestImages::readAll(TestImages::writePattern(dir + "/whole.jpg", 640, 480));
    // Cut short below to make damaged inputs. A PNG starts with an 8-byte signature and a 25-byte
    // IHDR chunk, so its first 40 bytes hold the dimensions but no pixel data.
    const QByteArray png = TestImages::readAll(TestImages::writePattern(dir + "/whole.png", 640, 480));
    const QString notInAFormat = QStringLiteral("Couldn't read %1 as an image: it isn't in a format Kestro opens.");
    // The limit is 16384 × 16384 = 268,435,456 pixels. One column more is refused with this
    // message, while a GIF of exactly that size passes the pixel limit and is stopped by the
    // memory limit instead.
    const QString tooManyPixels = QStringLiteral("%1 is too large: Kestro opens up to 268 megapixels.");
    const QString tooMuchMemory = QStringLiteral("%1 is too large: decoding it needs over 768 MB of memory.");
    const QString unreadable = dir + "/unreadable.jpg";
    QFile::copy(dir + "/whole.jpg", unreadable);
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
    // Permissions do not bind the superuser.
    const bool permissionsBind = access(QFile::encodeName(unreadable).constData(), R_OK) != 0;

    struct Case {
        const char* name;
        std::function<void(KestroModel&)> load;
        QString message;
    };
    // The lambdas capture the locals above by reference and run only in the loop below, while
    // those locals are still alive. Input files made inside a lambda therefore don't exist until
    // its case is reached.
    std::vector<Case> cases = {
        { "empty file", [&](KestroModel& m) { m.load(TestImages::writeBytes(dir + "/empty.png", {})); },
            "Couldn't read empty.png: the file is empty." },
        { "empty data", [&](KestroModel& m) { m.loadData({}); }, "Couldn't read that image: it is empty." },
        { "garbage data", [&](KestroModel& m) { m.loadData(QByteArray(5000, '\x5a')); },
            "Couldn't read that image: it isn't in a format Kestro opens." },
        { "text named .jpg",
            [&](KestroModel& m) { m.load(TestImages::writeBytes(dir + "/notes.jpg", "2 2\n1 2\n3 4\n")); },
            notInAFormat.arg("notes.jpg") },
        { "text as data", [&](KestroModel& m) { m.loadData("2 2\n1 2\n3 4\n"); },
            "Couldn't read that image: it isn't in a format Kestro opens." },
        { "SVG, an untrusted loader",
            [&](KestroModel& m) {
                m.load(TestImages::writeBytes(dir + "/drawing.svg",
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"></svg>"));
            },
            notInAFormat.arg("drawing.svg") },
        { "file that vanished", [&](KestroModel& m) { m.load(dir + "/gone.jpg"); },
            "Couldn't read gone.jpg: No such file or directory." },
        { "folder", [&](KestroModel& m) { m.load(dir); },
            QStringLiteral("Couldn't read %1: it is a folder, not a file.").arg(QFileInfo(dir).fileName()) },
        { "link to a file that is gone",
            [&](KestroModel& m) {
                // The target is never created, so the link leads nowhere, and the message has to
                // name the target as well as the link.
                QFile::link(dir + "/moved.jpg", dir + "/link.jpg");
                m.load(dir + "/link.jpg");
            },
            "Couldn't read link.jpg: it is a link to moved.jpg, which doesn't exist." },
        { "pipe that nobody writes",
            [&](KestroModel& m) {
                // Opening a pipe for reading normally blocks until someone opens it for writing,
                // which nobody does here. The import has to recognise the pipe instead of waiting
                // on it, or the open would not finish.
                mkfifo(QFile::encodeName(dir + "/pipe.jpg").constData(), 0600);
                m.load(dir + "/pipe.jpg");
            },
            "Couldn't read pipe.jpg: it is a named pipe, not a file." },
        { "device", [&](KestroModel& m) { m.load("/dev/zero"); }, "Couldn't read zero: it is a device, not a file." },
        { "truncated JPEG",
            [&](KestroModel& m) { m.load(TestImages::writeBytes(dir + "/cut.jpg", jpeg.left(jpeg.size() / 2))); },
            "Couldn't decode cut.jpg: it is damaged or incomplete." },
        { "truncated PNG data", [&](KestroModel& m) { m.loadData(png.left(png.size() / 2)); },
            "Couldn't decode that image: it is damaged or incomplete." },
        { "PNG header only", [&](KestroModel& m) { m.loadData(png.left(40)); },
            "Couldn't read that image: its header is incomplete or damaged." },
        { "PNG header only, as a file",
            [&](KestroModel& m) { m.load(TestImages::writeBytes(dir + "/head.png", png.left(40))); },
            "Couldn't read head.png as an image: its header is incomplete or damaged." },
        { "header claiming 100000 × 100000",
            [&](KestroModel& m) { m.load(TestImages::writeHugeHeaderPng(dir + "/huge.png", 100000, 100000)); },
            tooManyPixels.arg("huge.png") },
        { "PNG of 16385 × 16384, one column over",
            [&](KestroModel& m) { m.load(TestImages::writeHugeHeaderPng(dir + "/wide.png", 16385, 16384)); },
            tooManyPixels.arg("wide.png") },
        { "GIF of 16384 × 16384, within the pixels but not the memory",
            [&](KestroModel& m) {
                m.load(TestImages::writeBytes(dir + "/screen.gif", TestImages::gif(16384, 16384, 1, 1)));
            },
            tooMuchMemory.arg("screen.gif") },
        { "header claiming 16000 × 16000, within the budget, data short",
            [&](KestroModel& m) { m.load(TestImages::writeHugeHeaderPng(dir + "/tall.png", 16000, 16000)); },
            "Couldn't decode tall.png: it is damaged or incomplete." },
        { "huge header as data",
            [&](KestroModel& m) {
                m.loadData(TestImages::readAll(TestImages::writeHugeHeaderPng(dir + "/huge2.png", 100000, 100000)));
            },
            "That image is too large: Kestro opens up to 268 megapixels." },
    };
    // For the superuser the file would open as an ordinary photo and give no message, so the case
    // is added only where the missing read permission takes effect.
    if (permissionsBind)
        cases.push_back({ "unreadable file", [&](KestroModel& m) { m.load(unreadable); },
            "Couldn't read unreadable.jpg: Permission denied." });

    // One photo, one stroke and a zoom of 2 form the state that every failure must leave alone.
    // The loop does not set it up again, so a change made by one case would show in the later ones
    // too.
    m_model.load(TestImages::writePattern(path("open.png"), 50, 40));
    ASSERT_TRUE(waitForOpen(m_model));
    ASSERT_TRUE(m_model.beginStroke());
    m_model.mask()->stamp(QPointF(20, 20), 8, 0.35);
    m_model.setZoom(2);
    // This copy shares its bytes with the model and keeps them alive, so a new buffer can't turn
    // up at the same address. Comparing addresses below therefore proves that the photo was not
    // replaced.
    const PixelImage photo = *m_model.current();
    const QByteArray mask = m_model.mask()->gray();
    // Compared by address as well as by content: a failed open must not even put an equal mask in
    // place of the old one.
    const MaskStore* store = m_model.mask();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.load(m_model);
        ASSERT_TRUE(waitForOpen(m_model));
        ASSERT_TRUE(m_model.message().has_value());
        EXPECT_EQ(m_model.message()->toStdString(), c.message.toStdString());
        EXPECT_EQ(m_model.current()->data.constData(), photo.data.constData());
        EXPECT_EQ(m_model.original()->data.constData(), photo.data.constData());
        EXPECT_EQ(m_model.mask(), store);
        EXPECT_EQ(m_model.mask()->gray(), mask);
        EXPECT_EQ(m_model.undoCount(), 1);
        EXPECT_EQ(m_model.zoom(), 2);
        EXPECT_TRUE(m_model.canUndo());
    }
}

// Decoding runs off the GUI thread: load returns at once with the editor as
// it was, and the photo (or the message) arrives at completion.
TEST_F(ImageImport, OpensOffTheGuiThreadAndChangesTheEditorOnlyAtCompletion)
{
    m_model.load(TestImages::writePattern(path("first.png"), 60, 40));
    ASSERT_TRUE(waitForOpen(m_model));
    ASSERT_TRUE(m_model.beginStroke());
    m_model.mask()->stamp(QPointF(10, 10), 5, 0.35);
    const char* photo = m_model.current()->data.constData();
    int changes = 0;
    QObject::connect(&m_model, &KestroModel::changed, [&changes] { ++changes; });

    m_model.load(TestImages::writePattern(path("second.png"), 30, 50));
    EXPECT_TRUE(m_model.isOpening());
    // load itself has to announce the opening state before it returns, since the test has not
    // waited for anything yet.
    EXPECT_GT(changes, 0);
    // Still the first photo: even if the new one is already decoded, it must not be put in place
    // before the test waits.
    EXPECT_EQ(m_model.current()->data.constData(), photo);
    EXPECT_TRUE(m_model.maskHasPaint());
    EXPECT_EQ(m_model.undoCount(), 1);
    // No erase under an open: the photo is about to be replaced.
    m_model.erase();
    // An erase during an open is ignored silently: it neither starts work nor leaves a message.
    EXPECT_FALSE(m_model.isBusy());
    EXPECT_FALSE(m_model.message().has_value());
    ASSERT_TRUE(waitForOpen(m_model));
    EXPECT_FALSE(m_model.isOpening());
    EXPECT_EQ(m_model.current()->width, 30);
    EXPECT_EQ(m_model.undoCount(), 0);

    m_model.load(path("missing.png"));
    // Even a missing file is not reported from within load; its message arrives at completion,
    // just as a photo would.
    EXPECT_FALSE(m_model.message().has_value());
    ASSERT_TRUE(waitForOpen(m_model));
    ASSERT_TRUE(m_model.message().has_value());
    EXPECT_EQ(m_model.message()->toStdString(), "Couldn't read missing.png: No such file or directory.");
    EXPECT_EQ(m_model.current()->width, 30);
}

// A second open while one runs replaces it: the first one's result, photo or
// failure, is dropped whenever it arrives.
TEST_F(ImageImport, TheLatestOpenWins)
{
    // A width of 2400 is below the 3072 limit, so this photo would show up as exactly 2400 if it
    // got through. Its size also makes it likely to finish after the small one.
    const QString large = TestImages::writePattern(path("large.png"), 2400, 1600);
    const QByteArray small = TestImages::readAll(TestImages::writePattern(path("small.png"), 30, 20));
    struct Case {
        const char* name;
        std::function<void(KestroModel&)> first;
    };
    const Case cases[] = {
        { "a photo first", [&](KestroModel& m) { m.load(large); } },
        { "a failure first", [&](KestroModel& m) { m.load(path("missing.png")); } },
        { "data first", [&](KestroModel& m) { m.loadData(TestImages::readAll(large)); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so current() is empty until this case's own photo arrives and
        // widthsSeen can't pick up one from an earlier case.
        KestroModel model(LamaSource {}, m_data.path());
        std::set<qint64> widthsSeen;
        bool messageSeen = false;
        QObject::connect(&model, &KestroModel::changed, [&] {
            if (model.current())
                widthsSeen.insert(model.current()->width);
            // Stays true once a message has been seen, so one that is shown and then cleared again
            // is still caught.
            messageSeen = messageSeen || model.message().has_value();
        });
        c.first(model);
        // Started without waiting for the first open, so that this one has to take its place.
        model.loadData(small);
        ASSERT_TRUE(waitForOpen(model));
        // Time for a dropped result to arrive, had it not been dropped.
        QTest::qWait(300);
        ASSERT_TRUE(model.hasImage());
        EXPECT_EQ(model.current()->width, 30);
        EXPECT_EQ(model.current()->height, 20);
        EXPECT_FALSE(model.message().has_value());
        EXPECT_FALSE(model.isOpening());
        EXPECT_EQ(widthsSeen, std::set<qint64> { 30 });
        EXPECT_FALSE(messageSeen);
    }
}

// Same path, different content: a result remembered by its path would still give the 40 × 30
// photo.
TEST_F(ImageImport, AFileReplacedOnDiskIsReadAfresh)
{
    const QString file = path("photo.png");
    m_model.load(TestImages::writePattern(file, 40, 30));
    ASSERT_TRUE(waitForOpen(m_model));
    QFile::remove(file);
    m_model.load(TestImages::writePattern(file, 20, 10));
    ASSERT_TRUE(waitForOpen(m_model));
    EXPECT_EQ(m_model.current()->width, 20);
    EXPECT_EQ(m_model.current()->data, TestImages::patternPixels(20, 10));
}

} // namespace
