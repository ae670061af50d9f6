/*
 * End-to-end tests that start the built kestro-erase program as a child process on generated
 * photos, masks and small networks, then compare its exit status, both output streams, its report
 * and the files on disk with what is expected. The fixture keeps two temporary folders: one serves
 * as the account's data and settings home, the other holds the photos and results. A test prepares
 * files, sets the fixture's language or extra variables if it needs them, and only then calls
 * run(), which waits for the end, or startHeld(), which returns at once so that the test can
 * interfere. Both read those members at the moment of the call. Some tests also run the editor's
 * own classes inside this process and require the same bytes from both. The precision tests repeat
 * for a list of CPU classes.
 */
#include "CpuClasses.h"
#include "LoopbackServer.h"
#include "OpenWait.h"
#include "TestImages.h"
#include "TestNetworks.h"
#include "editor/ApplyToPhotos.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "erase/EraseRecipe.h"
#include "image/ImageCodec.h"
#include "network/Lama.h"
#include "provisioning/LamaSource.h"
#include "provisioning/ModelManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using TestImages::Rgb;
using TestImages::rgbAt;

// A packet with one value that must change and one that must not. A result stored upright has to
// say orientation 1 instead of 6, while dc:source has to come through untouched, which shows that
// the packet was edited rather than dropped or rebuilt.
const QByteArray cameraXmp
    = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "tiff:Orientation=\"6\" dc:source=\"kestro-test-roll\"/></rdf:RDF></x:xmpmeta>";

// A soft disc: 255 within `inner` of the centre, falling to 0 at `outer`.
QByteArray softDisc(int width, int height, double cx, double cy, double inner, double outer)
{
    // One byte a pixel, row after row, starting fully unpainted. Widening to qsizetype before the
    // multiplication keeps the product from being computed in int.
    QByteArray mask(qsizetype(width) * height, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            // The share of paint falls linearly between the two radii and is clamped outside them.
            // With inner 8 and outer 16, a pixel at distance 12 gets (16 - 12) / 8 = 0.5; distance
            // 8 or less gives 1, and 16 or more gives 0.
            const double t = std::clamp((outer - d) / (outer - inner), 0.0, 1.0);
            // The value goes through uchar because 255 doesn't fit a signed char. Half paint is
            // 0.5 × 255 = 127.5, which lround takes away from zero to 128.
            mask[qsizetype(y) * width + x] = char(uchar(std::lround(t * 255)));
        }
    }
    return mask;
}

// Repeats each grey byte for red, green and blue, so 10, 20 becomes 10, 10, 10, 20, 20, 20. The
// tests use it for masks saved as JPEGs with three bands, which must work like masks of one band.
QByteArray threeBands(const QByteArray& plane)
{
    QByteArray rgb;
    for (const char value : plane)
        rgb.append(3, value);
    return rgb;
}

struct Outcome {
    // Stays -1 when the run never finished or was ended by a signal. The tests expect 0, 1 or 2
    // from run(), so a hang or a crash can't pass for an ordinary failure of the program.
    int status = -1;
    QString out;
    QString err;
};

// Runs kestro-erase with the editor's data folder and settings under one
// temporary folder, as a user of a fresh account would.
class EraseCli : public ::testing::Test {
protected:
    // The default network answers green for whatever it is shown. Fully painted pixels must
    // therefore come out with red 0 and green 255, which lets a test recognise an erased spot
    // without computing a fill. googletest builds a new fixture for each test, so the folders
    // start empty here.
    void SetUp() override { installNetwork(TestNetworks::constantColour(m_home.path(), 0, 1, 0)); }

    // Puts a network file where the program looks for the installed one. The old file goes first
    // because QFile::copy refuses to replace an existing target. An ASSERT that fails here leaves
    // this helper only; the calling test carries on, with the failure recorded.
    void installNetwork(const QString& network)
    {
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
        ASSERT_TRUE(QFile::copy(network, dataFolder() + QStringLiteral("/LaMa.pt")));
    }
    // Must stay in step with the XDG_DATA_HOME that run() and startHeld() set: that is the data
    // folder of m_home, and the application's own folder Kestro lies below it. If the two drift
    // apart, the runs find no network.
    QString dataFolder() const { return m_home.filePath(QStringLiteral("data/Kestro")); }
    // Work files live apart from m_home, so files() and tree() don't list the network, the
    // settings or anything else of the account.
    QString path(const QString& name) const { return m_files.filePath(name); }
    // The files of the work folder, to see that a failure left nothing behind.
    QStringList files() const { return QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // Every file below a folder of the work folder, by its path there, sorted.
    QStringList tree(const QString& folder) const
    {
        // The iterator promises no order, hence the sort before comparing with a list written in a
        // test. A folder that was never made gives an empty list, so a check for no output passes
        // whether or not the run made the folder.
        QStringList found;
        QDirIterator it(path(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found += QDir(path(folder)).relativeFilePath(it.next());
        found.sort();
        return found;
    }

    // Runs the program to its end and collects what it said. A fileSizeLimit of 0 means no limit,
    // and `input` is the whole of its standard input. The working directory is inherited from this
    // process, which a test with relative file names relies on.
    Outcome run(const QStringList& arguments, rlim_t fileSizeLimit = 0, const QByteArray& input = {}) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        // One thread, whatever the load: the free-core estimate would otherwise
        // pick the thread count, and reduced-precision sums differ with it.
        environment.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
        // Applied after the fixture's own variables, so a test can replace any of those above, not
        // just add to them.
        for (const auto& [name, value] : m_environment)
            environment.insert(name, value);
        // The locale variables of the machine are taken out first, so that LANGUAGE alone names
        // the language of the run. With m_language empty the run keeps whatever the system has.
        if (!m_language.isEmpty()) {
            for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
                environment.remove(QString::fromLatin1(name));
            environment.insert(QStringLiteral("LANGUAGE"), m_language);
        }
        process.setProcessEnvironment(environment);
        if (fileSizeLimit > 0) {
            // The modifier runs in the child between fork and exec, so the limit binds the program
            // and not the test process, which still has files of its own to write. Past the limit
            // a write fails with EFBIG, provided the process ignores or handles SIGXFSZ; by
            // default that signal would end it.
            process.setChildProcessModifier([fileSizeLimit] {
                const rlimit limit { fileSizeLimit, fileSizeLimit };
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        }
        process.start(QStringLiteral(KESTRO_ERASE_PROGRAM), arguments);
        // The bytes are buffered until the child takes them, and the channel closes after the last
        // one. Without the close, a run that reads its list from standard input would wait for
        // more until the timeout.
        process.write(input);
        process.closeWriteChannel();
        Outcome outcome;
        // After two minutes the child is killed and waited for once more, so that no running
        // process is left when the QProcess is destroyed. The caller then gets the untouched
        // Outcome, with status -1 and no text.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        // exitCode() means something only after a normal exit. A child ended by a signal is turned
        // into -1 here.
        outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
        return outcome;
    }

    // `program` with the writer-holding shim preloaded: the variables of
    // m_environment say at which moment it holds.
    void startHeld(QProcess& process, const QString& program, const QStringList& arguments) const
    {
        // Returns as soon as the start is requested; the caller waits for the marker file its
        // variables name, acts, and then waits for the process. LD_PRELOAD is inherited, so
        // `program` may be a shell that starts kestro-erase, and the shim reaches it there too.
        // Unlike run(), this applies neither m_language nor a file size limit.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KESTRO_SLOW_PART_OPEN));
        // A sanitised build wants its runtime first among the preloaded.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        // These carry the path of the marker file, such as KESTRO_TEST_PART_OPENED or
        // KESTRO_TEST_MOVED, so they have to be set in m_environment before startHeld() is called.
        for (const auto& [name, value] : m_environment)
            environment.insert(name, value);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
    }

    // The desktop language of the runs, when not the system's.
    QString m_language;
    // More variables of the runs.
    std::map<QString, QString> m_environment;
    // Holds the data, config and cache folders of the pretended account, and the generated
    // networks before they are installed. Like m_files, it is deleted with the fixture.
    QTemporaryDir m_home;
    QTemporaryDir m_files;
};

TEST_F(EraseCli, OrientedJpegComesOutUprightWithItsMetadataAndOnlyThePaintChanged)
{
    // Stored 96 × 64 with orientation 6: upright it is 64 × 96.
    const QString photo = TestImages::writePatternWithMetadata(path("photo.jpg"), 96, 64, 6, cameraXmp);
    // The mask is drawn in upright coordinates, 64 wide and 96 high, although the file stores 96 ×
    // 64. Painting reaches 16 pixels from (30, 50), so it stays inside the picture on all sides.
    const QByteArray mask = softDisc(64, 96, 30, 50, 8, 16);
    TestImages::writeBands(path("mask.png"), mask, 64, 96, 1);

    const Outcome outcome = run({ photo, path("mask.png"), QStringLiteral("-o"), path("out.png") });
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.isEmpty()) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("out.png"))) << outcome.out.toStdString();

    // The reference is the photo as the program's own codec decodes it, indexed below as 64 × 96.
    // std::get throws if the decoder returned its other alternative, which ends the test instead
    // of comparing nothing.
    const PixelImage upright = std::get<PixelImage>(ImageCodec::decodeFile(photo));
    const TestImages::Stored result = TestImages::readStored(path("out.png"));
    ASSERT_EQ(result.pixels.width, 64);
    ASSERT_EQ(result.pixels.height, 96);
    // Outside the painted box every pixel is the photo's own.
    int changedOutside = 0;
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The square around the disc, x 14 to 46 and y 34 to 66, is left out of the
            // comparison. It is a little larger than the disc, so its corners go unchecked, but no
            // painted pixel can be mistaken for a change outside.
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
    // The centre has distance 0 and so a mask value of 255: the fill replaces the photo there
    // without any blend, and the numbers can be exact.
    EXPECT_EQ(centre.r, 0);
    EXPECT_EQ(centre.g, 255);
    // Twelve pixels right of the centre the mask is 128 of 255, about half. The green must have
    // risen above the photo's own value yet stay below the network's 255; a hard edge would fail
    // one of the two checks.
    const Rgb edge = rgbAt(result.pixels, 30 + 12, 50);
    const Rgb edgeBefore = rgbAt(upright, 30 + 12, 50);
    EXPECT_GT(edge.g, edgeBefore.g);
    EXPECT_LT(edge.g, 255);

    // The pixels are already turned, so the stored orientation must be 1, and the XMP copy of it
    // must agree. Were the 6 kept, a viewer would turn the picture a second time.
    EXPECT_EQ(result.orientation, 1);
    EXPECT_TRUE(result.exif.contains("Kestro Test Camera"));
    EXPECT_TRUE(result.xmp.contains("dc:source=\"kestro-test-roll\""));
    EXPECT_TRUE(result.xmp.contains("tiff:Orientation=\"1\""));
    EXPECT_TRUE(result.icc.contains("sRGB"));
}

TEST_F(EraseCli, EachFailureSaysWhyAndLeavesNoFile)
{
    const QString photo = TestImages::writePatternWithMetadata(path("photo.jpg"), 96, 64, 6, cameraXmp);
    TestImages::writeBands(path("mask.png"), softDisc(64, 96, 30, 50, 8, 16), 64, 96, 1);
    // The same photo's mask measured as the file stores it, 96 × 64, instead of upright, 64 × 96.
    // The area is equal, so a check of the pixel count alone would accept it.
    TestImages::writeBands(path("stored-size.png"), softDisc(96, 64, 30, 30, 8, 16), 96, 64, 1);
    TestImages::writeBands(path("short.png"), softDisc(64, 80, 30, 40, 8, 16), 64, 80, 1);
    TestImages::writeBands(path("empty.png"), QByteArray(64 * 96, '\0'), 64, 96, 1);
    TestImages::writeBytes(path("notes.jpg"), "not a photo");
    const QByteArray whole = TestImages::readAll(TestImages::writePattern(path("whole.jpg"), 96, 64));
    TestImages::writeBytes(path("cut.jpg"), whole.left(whole.size() / 2));
    // Removed so that only its first half, cut.jpg, remains. The header of that half is intact,
    // and the damage shows only while the pixels are decoded.
    QFile::remove(path("whole.jpg"));
    TestImages::writeBytes(path("kept.png"), "the user's own file");
    // A photo whose PNG outgrows a 4 KB file size limit.
    TestImages::writePattern(path("large.png"), 400, 300);
    TestImages::writeBands(path("large-mask.png"), softDisc(400, 300, 200, 150, 8, 16), 400, 300, 1);

    struct Case {
        const char* name;
        QStringList arguments;
        QString message;
        // Zero leaves the run unlimited; only the full disk case sets it.
        rlim_t fileSizeLimit = 0;
    };
    const Case cases[] = {
        { "mask of the stored size", { photo, path("stored-size.png"), "-o", path("out.png") },
            "is 96 × 64 pixels, but the photo is 64 × 96 upright" },
        { "mask of the photo's width but shorter", { photo, path("short.png"), "-o", path("out.png") },
            "is 64 × 80 pixels, but the photo is 64 × 96 upright" },
        { "missing mask", { photo, path("absent.png"), "-o", path("out.png") },
            "the mask " + path("absent.png") + " doesn't exist" },
        { "unreadable photo", { path("notes.jpg"), path("mask.png"), "-o", path("out.png") },
            "notes.jpg: Couldn't read that file as an image." },
        { "truncated photo", { path("cut.jpg"), path("stored-size.png"), "-o", path("out.png") },
            "cut.jpg: Couldn't decode that image: it is damaged or incomplete." },
        { "missing photo", { path("gone.jpg"), path("mask.png"), "-o", path("out.png") },
            "gone.jpg: the photo doesn't exist" },
        { "existing output", { photo, path("mask.png"), "-o", path("kept.png") },
            path("kept.png") + " already exists (--overwrite replaces it, --skip-existing keeps it)" },
        { "output is the photo", { photo, path("mask.png"), "-o", photo },
            "won't write over the photo itself without --overwrite" },
        { "full disk", { path("large.png"), path("large-mask.png"), "-o", path("out.png") },
            "Couldn't write " + path("out.png") + ": ", 4096 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The listing includes hidden files, so a temporary file left by a failed write would show
        // up as a difference. It is taken anew for each case, and the outputs of all cases belong
        // in this one folder.
        const QStringList before = files();
        const Outcome outcome = run(test.arguments, test.fileSizeLimit);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(outcome.err.startsWith(QStringLiteral("kestro-erase: ")));
        EXPECT_TRUE(outcome.err.contains(test.message)) << outcome.err.toStdString();
        // A single newline means a single message: the cause is told once, without a second line
        // such as a closing count.
        EXPECT_EQ(outcome.err.count(QLatin1Char('\n')), 1) << outcome.err.toStdString();
        EXPECT_EQ(files(), before);
        // Checked after every case, not just the one that aims at this file, since no failing run
        // may touch what the user already has.
        EXPECT_EQ(TestImages::readAll(path("kept.png")), QByteArray("the user's own file"));
    }
}

TEST_F(EraseCli, PhotosKeepTheirFullSizeWithinThePixelLimit)
{
    // Longer than the editor's 3072 pixels.
    const QString photo = TestImages::writePattern(path("wide.png"), 3500, 300);
    // The disc is centred at x = 3300, to the right of the editor's 3072. Erasing a reduced or
    // cropped copy would miss the spot or change the width.
    TestImages::writeBands(path("mask.png"), softDisc(3500, 300, 3300, 150, 20, 40), 3500, 300, 1);
    const Outcome outcome = run({ photo, path("mask.png"), "-o", path("out.png") });
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
    const PixelImage result = TestImages::readStored(path("out.png")).pixels;
    EXPECT_EQ(result.width, 3500);
    EXPECT_EQ(rgbAt(result, 3300, 150).g, 255);

    // 40000 × 30000 is 1,200 million pixels, hence the 1200 in the message against the limit of
    // 1073. The mask given with it is 3500 × 300 and doesn't fit either, so the exact message also
    // shows that the size is refused before the mask is compared.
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
    // Input and output are the same path here, so the photo must have been read completely before
    // its replacement is put in place. The orientation turning from 6 to 1 proves that the file
    // was really rewritten.
    const Outcome inPlace = run({ photo, path("mask.png"), "-o", photo, "--overwrite" });
    EXPECT_EQ(inPlace.status, 0) << inPlace.err.toStdString();
    EXPECT_EQ(TestImages::readStored(photo).orientation, 1);
    // No temporary file may remain beside the outputs, and replacing a file must not leave a
    // renamed copy of the old one.
    EXPECT_EQ(files(), QStringList({ "mask.png", "out.png", "photo.jpg" }));
}

TEST_F(EraseCli, BatchWritesEveryPhotoWithAMaskAndReportsTheOthers)
{
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    QStringList photos;
    for (const char* name : { "a", "b", "c", "d", "e" }) {
        photos += TestImages::writePattern(path(QStringLiteral("%1.png").arg(name)), 80, 60);
        // Wrapping the name compares the text; comparing two char pointers would compare
        // addresses. Photo c is left without a mask on purpose.
        if (QByteArray(name) != "c")
            TestImages::writeBands(
                path(QStringLiteral("masks/%1.png").arg(name)), softDisc(80, 60, 40, 30, 5, 10), 80, 60, 1);
    }
    photos += TestImages::writePattern(path("f.tif"), 80, 60);
    // The photo is a TIFF and its mask a JPEG with three bands: masks are found by the name before
    // the extension, and any of the three equal bands gives the paint.
    TestImages::writeBands(path("masks/f.jpg"), threeBands(softDisc(80, 60, 40, 30, 5, 10)), 80, 60, 3);

    const Outcome outcome = run(QStringList { "--masks", path("masks"), "-o", path("out"), "--jobs", "3" } + photos);
    EXPECT_EQ(outcome.status, 1);
    // One photo without a mask doesn't stop the batch. The other five are written, the message
    // names the pattern looked for, and the status is still 1 because something failed.
    EXPECT_EQ(outcome.err,
        "kestro-erase: " + path("c.png") + ": no mask named c.* in " + path("masks")
            + "\n5 written, 0 skipped, 1 failed (see above)\n");
    // Each output keeps the name and format of its photo, f.tif included, although the mask beside
    // it was a JPEG.
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        QStringList({ "a.png", "b.png", "d.png", "e.png", "f.tif" }));
    // Standard output carries one line for each written photo and nothing about the failed one,
    // which belongs to standard error.
    EXPECT_EQ(outcome.out.count(QLatin1Char('\n')), 5);

    // Every photo written now: the run succeeds, and the outputs already there stay.
    const Outcome again
        = run({ "--masks", path("masks"), "-o", path("out2"), "--format", "webp", photos[0], photos[1] });
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    // With --format the extension follows the chosen format rather than the photo's own.
    EXPECT_EQ(QDir(path("out2")).entryList(QDir::Files), QStringList({ "a.webp", "b.webp" }));
}

// However many threads read and write, every photo is erased once, with the
// same bytes, and reported once; photos of different sizes are ready for the
// network, and written, in another order than given.
TEST_F(EraseCli, EveryJobCountWritesEachPhotoOnceWithTheSameBytes)
{
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    const struct {
        const char* name;
        int width, height;
        bool painted;
    } photos[] = {
        { "large", 1400, 1000, true },
        { "tiny", 40, 30, true },
        { "blank", 80, 60, false },
        { "wide", 900, 200, true },
        { "small", 120, 90, true },
        { "tall", 300, 800, true },
    };
    QStringList names;
    for (const auto& photo : photos) {
        names += TestImages::writePattern(path(QStringLiteral("%1.png").arg(photo.name)), photo.width, photo.height);
        // The disc scales with the shorter side: for 1400 × 1000 it is fully painted to radius 125
        // and ends at 250, for 40 × 30 it ends at 7.5. Every shape thus gets a patch that fits and
        // has a soft rim.
        const double r = std::min(photo.width, photo.height) / 8.0;
        const QByteArray mask = photo.painted
            ? softDisc(photo.width, photo.height, photo.width / 3.0, photo.height / 2.0, r, 2 * r)
            : QByteArray(qsizetype(photo.width) * photo.height, '\0');
        TestImages::writeBands(
            path(QStringLiteral("masks/%1.png").arg(photo.name)), mask, photo.width, photo.height, 1);
    }
    // Added without a mask, so that one photo fails in each run beside the one with a blank mask,
    // which is skipped. All three outcomes then pass through the same threads.
    names += path("unmasked.png");
    TestImages::writePattern(names.last(), 50, 40);
    // In alphabetical order, because tree() sorts what it finds. The blank and the unmasked photo
    // are missing, as neither gives an output.
    const QStringList written = { "large.png", "small.png", "tall.png", "tiny.png", "wide.png" };

    // One job comes first because its folder, out-1, is the reference for the byte comparison of
    // the later runs. The empty entry gives no option at all, so the program picks the number
    // itself.
    const QStringList jobs[] = { { "--jobs", "1" }, { "--jobs", "2" }, { "--jobs", "3" }, {} };
    for (const QStringList& option : jobs) {
        const QString name = option.isEmpty() ? QStringLiteral("default") : option.last();
        SCOPED_TRACE(name.toStdString());
        const QString out = "out-" + name;
        const Outcome outcome
            = run(QStringList { "--masks", path("masks"), "-o", path(out), "--report", path(out + ".json") } + option
                + names);
        // The closing line has to add up to the seven names given: five written, one skipped, one
        // failed. That failure alone makes the status 1.
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(outcome.err.endsWith("5 written, 1 skipped, 1 failed (see above)\n")) << outcome.err.toStdString();
        EXPECT_EQ(outcome.out.count(QLatin1Char('\n')), 5);
        EXPECT_EQ(tree(out), written);
        for (const QString& file : written)
            EXPECT_TRUE(TestImages::readAll(path(out + "/" + file)) == TestImages::readAll(path("out-1/" + file)))
                << file.toStdString();
        QStringList reported;
        for (const QByteArray& line : TestImages::readAll(path(out + ".json")).split('\n')) {
            // The text after the last newline is an empty piece. It parses to an empty object and
            // is passed over instead of being counted as a photo.
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!object.isEmpty())
                reported += QFileInfo(object["photo"].toString()).baseName() + "=" + object["status"].toString();
        }
        // The report follows the order in which photos finish, which varies with the number of
        // jobs. Sorting removes that order but keeps duplicates, so a photo reported twice would
        // still fail the comparison.
        reported.sort();
        EXPECT_EQ(reported,
            QStringList({ "blank=skipped", "large=written", "small=written", "tall=written", "tiny=written",
                "unmasked=failed", "wide=written" }));
    }
}

TEST_F(EraseCli, ABatchWhosePhotosAreAllRejectedEndsWithStatusOne)
{
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    const QString lone = TestImages::writePattern(path("lone.png"), 40, 30);
    const QString twice = TestImages::writePattern(path("twice.png"), 40, 30);
    TestImages::writePattern(path("folder/inside.png"), 40, 30);
    // Two masks share the base name twice, one JPEG and one PNG. The program must not choose
    // between them, so this photo is rejected.
    TestImages::writeBands(path("masks/twice.jpg"), threeBands(softDisc(40, 30, 20, 15, 3, 6)), 40, 30, 3);
    TestImages::writeBands(path("masks/twice.png"), softDisc(40, 30, 20, 15, 3, 6), 40, 30, 1);

    struct Case {
        const char* name;
        QStringList photos;
    };
    // In each case nothing is left to erase, which is when a pipeline of reading and writing
    // threads could wait for work that never comes. The folder counts too, since inside.png has no
    // mask.
    const Case cases[] = {
        { "no mask", { lone } },
        { "a folder", { path("folder") } },
        { "a missing file", { path("gone.png") } },
        { "two masks", { twice } },
        { "all of them", { lone, path("folder"), path("gone.png"), twice } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // run() gives up after two minutes and reports status -1: a hang.
        const Outcome outcome = run(QStringList { "--masks", path("masks"), "-o", path("out") } + test.photos);
        EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.startsWith("kestro-erase: ")) << outcome.err.toStdString();
        // Passes for a folder that was never made as well as for an empty one; hidden files count,
        // so a leftover temporary file would fail it.
        EXPECT_TRUE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST_F(EraseCli, FoldersListsAndMaskRulesChooseThePhotos)
{
    for (const char* name : { "shoot/sub", "masks/sub", "beside" })
        ASSERT_TRUE(QDir().mkpath(path(name)));
    const QByteArray plane = softDisc(40, 30, 20, 15, 3, 6);
    for (const char* name : { "shoot/a.JPG", "shoot/b.jpeg", "shoot/c.png", "shoot/sub/d.png", "beside/e.png" })
        TestImages::writePattern(path(name), 40, 30);
    // A photo is known by its content, not its name.
    QFile::copy(path("shoot/c.png"), path("shoot/scan"));
    // The photo "scan" has no extension, yet it is matched with scan.png. Its output is expected
    // as scan.png too, with the extension taken from what the file contains.
    TestImages::writeBands(path("masks/scan.png"), plane, 40, 30, 1);
    TestImages::writeBands(path("masks/e_m.png"), plane, 40, 30, 1);
    TestImages::writeBytes(path("shoot/notes.txt"), "not a photo");
    for (const char* name :
        { "masks/a.png", "masks/b.png", "masks/c.png", "masks/sub/d.png", "beside/e_mask.png", "one.png" })
        TestImages::writeBands(path(name), plane, 40, 30, 1);
    // The list mixes a Windows line end, an empty line and a plain line end. The carriage return
    // must not become part of the first name, and the empty line must not be taken for a photo.
    TestImages::writeBytes(path("list.txt"), (path("shoot/a.JPG") + "\r\n\n" + path("shoot/c.png") + "\n").toUtf8());

    struct Case {
        const char* name;
        QStringList arguments;
        QStringList written;
        QByteArray input = {};
    };
    // In the recursive case the masks folder is searched in parallel with the photos:
    // shoot/sub/d.png takes masks/sub/d.png, and its output goes to sub/d.png below the output
    // folder. Without --recursive it doesn't appear at all. The text file in shoot is expected in
    // none of the lists.
    const Case cases[] = {
        { "a folder", { "--masks", path("masks"), path("shoot") }, { "a.JPG", "b.jpeg", "c.png", "scan.png" } },
        { "a folder and its subfolders", { "--masks", path("masks"), "--recursive", path("shoot") },
            { "a.JPG", "b.jpeg", "c.png", "scan.png", "sub/d.png" } },
        { "masks with a suffix in the masks folder",
            { "--masks", path("masks"), "--mask-suffix", "_m", path("beside/e.png") }, { "e.png" } },
        { "a list", { "--masks", path("masks"), "--from", path("list.txt") }, { "a.JPG", "c.png" } },
        { "a NUL-separated list on stdin", { "--masks", path("masks"), "--from", "-", "--null" }, { "b.jpeg", "c.png" },
            (path("shoot/b.jpeg") + QChar(0) + path("shoot/c.png") + QChar(0)).toUtf8() },
        { "one mask for all", { "--mask", path("one.png"), path("shoot") },
            { "a.JPG", "b.jpeg", "c.png", "scan.png" } },
        { "masks beside their photos", { "--mask-suffix", "_mask", path("beside") }, { "e.png" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Starts each case without outputs. Files of an earlier case would otherwise appear in
        // tree() and make the next run refuse to replace them.
        QDir(path("out")).removeRecursively();
        const Outcome outcome = run(QStringList { "-o", path("out") } + test.arguments, 0, test.input);
        EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
        EXPECT_EQ(tree("out"), test.written) << outcome.out.toStdString();
        // The number of lines on standard output must match the files found, so no photo is
        // announced without being written or written without being told.
        EXPECT_EQ(outcome.out.count(QStringLiteral(": written to ")), test.written.size());
    }
}

TEST_F(EraseCli, AResumedRunSkipsWhatIsWrittenAndReportsEveryPhoto)
{
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    QStringList photos;
    for (const char* name : { "a", "b", "c" }) {
        photos += TestImages::writePattern(path(QStringLiteral("%1.png").arg(name)), 40, 30);
        // Only a and b get masks now. The mask of c follows after the first run, as when a user
        // repairs a batch and starts it again.
        if (QByteArray(name) != "c")
            TestImages::writeBands(
                path(QStringLiteral("masks/%1.png").arg(name)), softDisc(40, 30, 20, 15, 3, 6), 40, 30, 1);
    }
    const QStringList batch = QStringList { "--masks", path("masks"), "-o", path("out") } + photos;
    const Outcome first = run(batch + QStringList { "--report", path("first.json") });
    EXPECT_EQ(first.status, 1);
    EXPECT_TRUE(first.err.endsWith("2 written, 0 skipped, 1 failed (see above)\n")) << first.err.toStdString();

    // Its mask found, the failed photo is all a resumed run erases.
    TestImages::writeBands(path("masks/c.png"), softDisc(40, 30, 20, 15, 3, 6), 40, 30, 1);
    const Outcome again = run(batch + QStringList { "--skip-existing", "--report", path("again.json") });
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    // The whole output is compared, so the two photos that were already done are not announced as
    // written a second time.
    EXPECT_EQ(again.out, path("c.png") + ": written to " + path("out/c.png") + "\n");
    EXPECT_EQ(again.err, "1 written, 2 skipped, 0 failed\n");

    // Every output there: without a network, since a run that loaded one would fail.
    QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
    struct Case {
        const char* name;
        QStringList options;
        int status;
        QString err;
    };
    // With nothing left to do, resuming succeeds although the network is gone. Skips are only
    // counted by default, named one by one with --verbose, and --skip-existing with -q says
    // nothing. The last case must stay last, because the report it leaves is read after the loop.
    const Case cases[] = {
        { "resumed", { "--skip-existing" }, 0, "0 written, 3 skipped, 0 failed\n" },
        { "resumed quietly", { "--skip-existing", "-q" }, 0, "" },
        { "resumed verbosely", { "--skip-existing", "--verbose" }, 0,
            "kestro-erase: " + path("a.png") + ": skipped: " + path("out/a.png") + " exists\nkestro-erase: "
                + path("b.png") + ": skipped: " + path("out/b.png") + " exists\nkestro-erase: " + path("c.png")
                + ": skipped: " + path("out/c.png") + " exists\n0 written, 3 skipped, 0 failed\n" },
        { "not resumed", {}, 1, "" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Outcome outcome = run(batch + test.options + QStringList { "--report", path("resumed.json") });
        EXPECT_EQ(outcome.status, test.status) << outcome.err.toStdString();
        EXPECT_EQ(outcome.out, "");
        if (test.status == 0) {
            EXPECT_EQ(outcome.err, test.err);
        } else {
            // Without --skip-existing the same outputs are a failure, and the message names both
            // options that resolve it.
            EXPECT_TRUE(outcome.err.contains("already exists (--overwrite replaces it, --skip-existing keeps it)"));
        }
    }

    // One JSON object a line, every photo once.
    const auto statuses = [&](const QString& name) {
        // Returns entries such as a.png=written, sorted, and checks on the way that each line has
        // all its fields. The default of -1 for the seconds turns a missing number into a failure.
        QStringList found;
        for (const QByteArray& line : TestImages::readAll(path(name)).split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            EXPECT_GE(object["seconds"].toDouble(-1), 0);
            EXPECT_TRUE(object.contains("mask") && object.contains("message"));
            // The planned output is reported whatever became of the photo, so it is also there for
            // the failed and the skipped ones.
            EXPECT_EQ(object["output"].toString(), path("out/") + object["photo"].toString().section('/', -1));
            found += object["photo"].toString().section('/', -1) + "=" + object["status"].toString();
        }
        found.sort();
        return found;
    };
    EXPECT_EQ(statuses("first.json"), QStringList({ "a.png=written", "b.png=written", "c.png=failed" }));
    EXPECT_EQ(statuses("again.json"), QStringList({ "a.png=skipped", "b.png=skipped", "c.png=written" }));
    // Each run replaces the report of the one before, so this is the record of the last case,
    // where three existing outputs were refused.
    EXPECT_EQ(statuses("resumed.json"), QStringList({ "a.png=failed", "b.png=failed", "c.png=failed" }));
    for (const QByteArray& text : TestImages::readAll(path("first.json")).split('\n')) {
        const QJsonObject line = QJsonDocument::fromJson(text).object();
        if (line["photo"].toString() == path("a.png")) {
            EXPECT_EQ(line["mask"].toString(), path("masks/a.png"));
        }
    }
}

TEST_F(EraseCli, SmallMistakesGetClearAnswers)
{
    // A relative name that starts with a dash looks like an option on the command line. It is
    // passed bare below, which only works with the work folder as current directory.
    const QString photo = TestImages::writePattern(path("-leading-dash.png"), 40, 30);
    TestImages::writeBands(path("mask.png"), softDisc(40, 30, 20, 15, 3, 6), 40, 30, 1);
    TestImages::writeBands(path("empty.png"), QByteArray(40 * 30, '\0'), 40, 30, 1);
    TestImages::write16BitPng(path("deep.png"), 40, 30);
    TestImages::writePattern(path("plain.png"), 40, 30);
    TestImages::writeBytes(path("a-file"), "a file, not a folder");

    struct Case {
        const char* name;
        QStringList arguments;
        int status;
        QString message; // on stderr
        QStringList written = {};
    };
    // The leading dash is a usage error with status 2, and after -- the same names are accepted.
    // An empty mask is a skip with status 0. Making a-file/out fails because a-file is a regular
    // file. A photo of 16 bits per channel is erased, with a warning that the result has 8.
    const Case cases[] = {
        { "a name with a leading dash", { "-leading-dash.png", "mask.png", "-o", "out.png" }, 2,
            "kestro-erase: -leading-dash.png is not an option; put -- before file names that start with -" },
        { "the same after --", { "-o", "out.png", "--", "-leading-dash.png", "mask.png" }, 0, "", { "out.png" } },
        { "an empty mask", { "plain.png", "empty.png", "-o", "out.png" }, 0, "skipped: nothing painted in empty.png" },
        { "a missing photo in a batch", { "--mask", "mask.png", "-o", "out", "gone.png" }, 1,
            "kestro-erase: gone.png: the photo doesn't exist" },
        { "an output folder that can't be made", { "--mask", "mask.png", "-o", "a-file/out", "deep.png" }, 1,
            "kestro-erase: couldn't make the folder a-file/out: Not a directory" },
        { "a deep photo", { "deep.png", "mask.png", "-o", "deep-out.png" }, 0,
            "kestro-erase: deep.png: the photo has 16 bits per channel; deep-out.png has 8", { "deep-out.png" } },
    };
    // Relative names, as a user types them.
    const QString before = QDir::currentPath();
    // This changes the directory of the whole test process, which the children inherit. The loop
    // uses only EXPECT, which doesn't return early, so the old directory is restored at the end
    // even when a case fails.
    QDir::setCurrent(m_files.path());
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Outcome outcome = run(test.arguments);
        EXPECT_EQ(outcome.status, test.status) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(test.message)) << outcome.err.toStdString();
        // Removing the output proves that it was written and clears the way for the next case that
        // uses the same name.
        for (const QString& name : test.written)
            EXPECT_TRUE(QFile::remove(path(name))) << name.toStdString();
        // After the removal out.png must be gone in every case, including those that were to write
        // nothing, such as the one with the empty mask.
        EXPECT_FALSE(QFile::exists(path("out.png")));
    }
    QDir::setCurrent(before);
}

// What a run leaves out or skips is said where it is news, and a run that
// could do nothing says why and fails.
TEST_F(EraseCli, WhatIsLeftOutOrSkippedIsSaidWhereItMatters)
{
    for (const char* name : { "photos", "out", "links" })
        ASSERT_TRUE(QDir().mkpath(path(name)));
    TestImages::writePattern(path("photos/a.png"), 40, 30);
    TestImages::writeBands(path("mask.png"), softDisc(40, 30, 20, 15, 3, 6), 40, 30, 1);
    TestImages::writeBands(path("empty.png"), QByteArray(40 * 30, '\0'), 40, 30, 1);
    // Not said unless asked: a text file, and one named as a JPEG.
    TestImages::writeBytes(path("photos/notes.txt"), "notes");
    // Named as a JPEG but holding plain text. Being skipped during the folder scan is silent by
    // default and is told only with -v.
    TestImages::writeBytes(path("photos/text.jpg"), "no JPEG");
    // A result of an earlier run, which must not be taken for a photo.
    const QByteArray earlier = TestImages::readAll(TestImages::writePattern(path("out/earlier.png"), 40, 30));
    // A dangling link: the entry exists, its target doesn't. The cases use it in turn as an
    // output, as a photo and as a mask; a plain existence check follows the link and would treat
    // it as absent.
    ASSERT_TRUE(QFile::link(path("gone.png"), path("links/a.png")));
    const QString outputFolder = "kestro-erase: " + path("out")
        + ": this is the output folder (-o): its files are results, not photos to erase\n";

    struct Case {
        const char* name;
        QStringList arguments;
        int status;
        QString err; // all of standard error
    };
    // The whole of standard error is compared, so nothing beyond the listed lines may be said.
    // Naming the output folder as input counts as one failure, and the photos given with it are
    // still erased.
    const Case cases[] = {
        { "an empty mask, quietly", { "-q", path("photos/a.png"), path("empty.png"), "-o", path("a.png") }, 0, "" },
        { "the output folder among the photos",
            { "--mask", path("mask.png"), "-o", path("out"), path("photos"), path("out") }, 1,
            outputFolder + "1 written, 0 skipped, 1 failed (see above)\n" },
        { "the output folder as the only photos", { "--mask", path("mask.png"), "-o", path("out"), path("out") }, 1,
            outputFolder + "0 written, 0 skipped, 1 failed (see above)\n" },
        { "a dangling link where the output goes, resumed",
            { "--skip-existing", "--mask", path("mask.png"), "-o", path("links"), path("photos/a.png") }, 0,
            "0 written, 1 skipped, 0 failed\n" },
        { "a dangling link as the photo", { "--mask", path("mask.png"), "-o", path("elsewhere"), path("links/a.png") },
            1,
            "kestro-erase: " + path("links/a.png") + ": the photo is a symbolic link to " + path("gone.png")
                + ", which doesn't exist\n0 written, 0 skipped, 1 failed (see above)\n" },
        { "a dangling link as the mask", { path("photos/a.png"), path("links/a.png"), "-o", path("a.png") }, 1,
            "kestro-erase: " + path("photos/a.png") + ": the mask " + path("links/a.png") + " is a symbolic link to "
                + path("gone.png") + ", which doesn't exist\n" },
        { "a file named as an image that is none, verbosely",
            { "-v", "--mask", path("mask.png"), "-o", path("elsewhere"), path("photos") }, 0,
            "kestro-erase: " + path("photos/text.jpg")
                + ": left out: not an image, though named as one\n1 written, 0 skipped, 0 failed\n" },
        { "the same, verbosely",
            { "-v", "--skip-existing", "--mask", path("mask.png"), "-o", path("links"), path("photos/a.png") }, 0,
            "kestro-erase: " + path("photos/a.png") + ": skipped: " + path("links/a.png")
                + " exists (a symbolic link to " + path("gone.png") + ")\n0 written, 1 skipped, 0 failed\n" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // An earlier case may have written this file; without the removal the next one could meet
        // an existing output. The file earlier.png stays, because it plays the result of an
        // earlier run.
        QFile::remove(path("out/a.png"));
        const Outcome outcome = run(test.arguments + QStringList { "--report", path("report.json") });
        EXPECT_EQ(outcome.status, test.status) << outcome.err.toStdString();
        // The precision line under -v depends on the CPU; other tests check it.
        QStringList lines = outcome.err.split(QLatin1Char('\n'));
        // The last piece after the final newline is kept by split(), so joining the remaining
        // lines gives back the original text with its line end, ready for an exact comparison.
        lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("kestro-erase: Precision: ")); });
        EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(), test.err.toStdString());
        // The older result must keep its bytes, and it must not appear in the report either, since
        // it was never taken for a photo.
        EXPECT_EQ(TestImages::readAll(path("out/earlier.png")), earlier);
        EXPECT_FALSE(TestImages::readAll(path("report.json")).contains("earlier.png"));
        // The link itself must survive: the run may neither replace it with a file nor write
        // through it.
        EXPECT_TRUE(QFileInfo(path("links/a.png")).isSymLink());
    }
}

// A line names each file once, whatever its name holds: a control character
// is quoted as the shell's $'…'.
TEST_F(EraseCli, ANameWithANewlineStaysOnOneLine)
{
    const QString photo = TestImages::writePattern(path("new\nline.png"), 40, 30);
    TestImages::writeBands(path("mask.png"), softDisc(40, 30, 20, 15, 3, 6), 40, 30, 1);
    const Outcome outcome = run({ photo, path("mask.png"), "-o", path("out\tit's.png") });
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    // The newline becomes \n, the tab \t and the apostrophe \', and the whole path is put into the
    // quotes, not just the odd character. A reader can split the output at line ends and paste a
    // name back into a shell.
    EXPECT_EQ(outcome.out, "$'" + path("new") + "\\nline.png': written to $'" + path("out") + "\\tit\\'s.png'\n");
    EXPECT_TRUE(QFileInfo::exists(path("out\tit's.png")));
}

TEST_F(EraseCli, AFullDiskStopsTheBatch)
{
    // A small filesystem of its own; mounting one needs root.
    ASSERT_TRUE(QDir().mkpath(path("small")));
    const QByteArray small = QFile::encodeName(path("small"));
    // A status other than 0 means that mounting was not allowed, so the test is skipped rather
    // than failed on machines without that right.
    if (std::system(("mount -t tmpfs -o size=600k tmpfs '" + small + "' 2>/dev/null").constData()) != 0)
        GTEST_SKIP() << "can't mount a small filesystem here";
    // Unmounts on every way out of the test, including a failed ASSERT. As a local it is destroyed
    // before the fixture's members, so the temporary folder is deleted only after the filesystem
    // below it is gone.
    struct Unmount {
        QByteArray folder;
        ~Unmount() { [[maybe_unused]] const int status = std::system(("umount '" + folder + "'").constData()); }
    } unmount { small };

    QStringList photos;
    // Noise, so that each output takes its full size on the disk.
    QByteArray noise(300 * 250 * 3, Qt::Uninitialized);
    // The fixed seed gives the same noise in each run. Noise hardly compresses: 300 × 250 × 3 is
    // 225,000 bytes a photo, so a disk of 600 KiB, 614,400 bytes, holds two results and not a
    // third.
    QRandomGenerator random(25);
    for (char& byte : noise)
        byte = char(random.bounded(256));
    const QString first = TestImages::writeBands(path("p0.png"), noise, 300, 250, 3);
    TestImages::writeBands(path("mask.png"), softDisc(300, 250, 150, 125, 10, 20), 300, 250, 1);
    // The first round names p0.png itself, where the copy is refused because the target exists,
    // which does no harm. The rounds after it make the other seven.
    for (int i = 0; i < 8; ++i) {
        photos += path(QStringLiteral("p%1.png").arg(i));
        QFile::copy(first, photos.last());
    }
    // Two writers, which may both meet the full disk before the run stops.
    const int jobs = 2;
    const Outcome outcome = run(QStringList { "--mask", path("mask.png"), "-o", path("small/out"), "--jobs",
                                    QString::number(jobs), "--report", path("report.json") }
        + photos);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.err.contains("No space left on device")) << outcome.err.toStdString();
    const QStringList written = tree("small/out");
    // Adding the comparisons counts them as 0 or 1. The empty piece after the last line has no
    // status and adds nothing.
    int notAttempted = 0, failed = 0, full = 0;
    for (const QByteArray& line : TestImages::readAll(path("report.json")).split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        const QString status = object["status"].toString();
        notAttempted += status == "not attempted";
        failed += status == "failed";
        full += status == "failed" && object["message"].toString().contains("No space left on device");
    }
    // Each photo that failed to write is counted as failed. The run stops at
    // the first full disk, so at most one photo a writer meets it; a write
    // whose failure is not known for a full disk does not stop the run.
    EXPECT_GE(full, 1);
    EXPECT_LE(full, jobs) << outcome.err.toStdString();
    EXPECT_GE(failed, full);
    EXPECT_GE(notAttempted, 1);
    // Written files on disk, failures and photos not attempted must cover all eight, so none
    // disappears from the account when the run stops early.
    EXPECT_EQ(written.size() + failed + notAttempted, 8) << written.join(' ').toStdString();
    EXPECT_TRUE(outcome.err.contains(
        QStringLiteral("stopped (No space left on device): %1 photos not attempted").arg(notAttempted)))
        << outcome.err.toStdString();
    // Only finished files, none half-written.
    for (const QString& name : written)
        EXPECT_FALSE(name.endsWith(".part")) << name.toStdString();
}

TEST_F(EraseCli, TheManyMachineRecipeErasesEveryPhotoOnceAsASingleRunDoes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
        GTEST_SKIP() << "GNU parallel is not installed";
    for (const char* name : { "shoot/photos", "shoot/masks" })
        ASSERT_TRUE(QDir().mkpath(path(name)));
    // Names that break careless scripts: spaces, accents, other alphabets, a leading dash, an
    // upper-case extension, an apostrophe and a newline. The NUL-separated lists of the recipe
    // carry them unchanged.
    const QStringList names = { "a photo with spaces.jpg", "Café été.JPG", "写真.jpeg", "-leading-dash.jpg",
        "UPPER.JPG", "plain.png", "quote's.tif", "new\nline.jpg" };
    for (const QString& name : names) {
        TestImages::writePattern(path("shoot/photos/" + name), 40, 30);
        // Cut at the last dot, since the mask shares the photo's name up to its extension,
        // whatever else the name contains.
        const QString base = name.left(name.lastIndexOf('.'));
        TestImages::writeBands(path("shoot/masks/" + base + ".png"), softDisc(40, 30, 20, 15, 3, 6), 40, 30, 1);
    }
    TestImages::writeBytes(path("shoot/photos/notes.txt"), "not a photo");

    // The README's recipe, on local job slots instead of --sshloginfile hosts.
    const QString recipe = QStringLiteral(R"(set -e
find photos -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.png' -o -iname '*.tif' -o -iname '*.tiff' \
    -o -iname '*.webp' -o -iname '*.heic' \) -print0 | split -t '\0' -n r/3 - part.
parallel --jobs 3 --joblog parts.log \
    kestro-erase --from {} --null --masks masks -o clean --skip-existing --report {}.json ::: part.??
cat part.??.json > report.json
)");
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), m_home.path()); // parallel keeps its notes there
    // Keeps GNU parallel from printing its citation notice.
    environment.insert(QStringLiteral("PARALLEL"), QStringLiteral("--will-cite"));
    // The recipe calls kestro-erase by its bare name. The folder of the tested build comes first,
    // so an installed copy can't be run instead.
    environment.insert(QStringLiteral("PATH"),
        QFileInfo(QStringLiteral(KESTRO_ERASE_PROGRAM)).absolutePath() + ':' + environment.value("PATH"));
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(path("shoot"));
    shell.start(QStringLiteral("bash"), { QStringLiteral("-c"), recipe });
    ASSERT_TRUE(shell.waitForFinished(300000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();

    // Every photo once, written, in one of the parts.
    QStringList done;
    for (const QByteArray& line : TestImages::readAll(path("shoot/report.json")).split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        EXPECT_EQ(object["status"].toString(), "written") << line.toStdString();
        // Paths are as find printed them, below photos/, because the script runs inside the shoot
        // folder.
        done += object["photo"].toString();
    }
    done.sort();
    QStringList expected;
    for (const QString& name : names)
        expected += "photos/" + name;
    expected.sort();
    // Comparing sorted lists catches a photo that was lost between the parts and also one that was
    // erased by two of them, which would be listed twice.
    EXPECT_EQ(done, expected);

    // The same bytes as one run over the folder.
    const Outcome single = run({ "--masks", path("shoot/masks"), "-o", path("single"), path("shoot/photos") });
    EXPECT_EQ(single.status, 0) << single.err.toStdString();
    QStringList outputs = tree("shoot/clean");
    EXPECT_EQ(outputs.size(), names.size());
    EXPECT_EQ(tree("single"), outputs);
    for (const QString& name : outputs)
        EXPECT_TRUE(TestImages::readAll(path("shoot/clean/" + name)) == TestImages::readAll(path("single/" + name)))
            << name.toStdString();
}

TEST_F(EraseCli, AnInterruptedRunLeavesOnlyFinishedFiles)
{
    // Writing these takes longer than erasing them, so the signal comes while
    // files are being written.
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    QStringList photos;
    const QString first = TestImages::writePattern(path("p0.png"), 4000, 3000);
    const QString mask
        = TestImages::writeBands(path("masks/p0.png"), softDisc(4000, 3000, 2000, 1500, 20, 40), 4000, 3000, 1);
    // The first round only adds the name: p0.png and its mask exist already, and QFile::copy
    // leaves an existing target alone.
    for (int i = 0; i < 6; ++i) {
        photos += path(QStringLiteral("p%1.png").arg(i));
        QFile::copy(first, photos.last());
        QFile::copy(mask, path(QStringLiteral("masks/p%1.png").arg(i)));
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTRO_ERASE_PROGRAM),
        QStringList { "--masks", path("masks"), "-o", path("out"), "--jobs", "4" } + photos);
    // The first text on standard output is the line for a finished photo. At that moment at least
    // one file is complete, while other writers of the four jobs can still be at work.
    ASSERT_TRUE(process.waitForReadyRead(60000));
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    // QProcess reports CrashExit for a process ended by a signal. The program is thus expected to
    // clean up and then die of the signal, not to turn it into an ordinary exit status.
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    // Hidden files are listed too, so a temporary file left behind is examined like a result.
    const QStringList written = QDir(path("out")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_GE(written.size(), 1);
    for (const QString& name : written)
        EXPECT_EQ(TestImages::readStored(path("out/") + name).pixels.width, 4000) << name.toStdString();
}

// The signal comes just after a writer made its temporary file, before the
// writer could note it anywhere else.
TEST_F(EraseCli, ASignalRightAfterATemporaryFileIsMadeRemovesIt)
{
    const QString photo = TestImages::writePattern(path("p.png"), 64, 48);
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    TestImages::writeBands(path("masks/p.png"), softDisc(64, 48, 32, 24, 8, 4), 64, 48, 1);
    const QString opened = path("opened");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KESTRO_SLOW_PART_OPEN));
    environment.insert(QStringLiteral("KESTRO_TEST_PART_OPENED"), opened);
    // A sanitised build wants its runtime first among the preloaded.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    process.setProcessEnvironment(environment);
    process.start(
        QStringLiteral(KESTRO_ERASE_PROGRAM), QStringList { "--masks", path("masks"), "-o", path("out"), photo });
    QElapsedTimer waited;
    waited.start();
    // Ends when the marker appears, when the program ends too early, or after a minute. The
    // assertion below tells the first from the other two and shows what the program wrote.
    while (!QFileInfo::exists(opened) && process.state() != QProcess::NotRunning && waited.elapsed() < 60000)
        QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(opened)) << process.readAllStandardError().toStdString();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    // The temporary file has a name that starts with a dot, so the listing has to ask for hidden
    // files or it would miss the very thing it looks for.
    const QStringList left = QDir(path("out")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

// The signal comes just after a writer moved a finished photo into place,
// before it said so: every file on disk is still on standard output and in the
// report, and the run ends with its counts and the status the signal gives.
TEST_F(EraseCli, AnInterruptedRunTellsEveryFileItLeaves)
{
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    QStringList photos;
    for (int i = 0; i < 4; ++i) {
        photos += TestImages::writePattern(path(QStringLiteral("p%1.png").arg(i)), 64, 48);
        TestImages::writeBands(path(QStringLiteral("masks/p%1.png").arg(i)), softDisc(64, 48, 32, 24, 4, 8), 64, 48, 1);
    }
    struct Case {
        const char* name;
        int signal;
        int status;
        const char* reason;
    };
    // A shell reports a child ended by a signal as 128 plus its number: SIGINT is 2 and gives 130,
    // SIGTERM 15 gives 143, SIGHUP 1 gives 129.
    const Case cases[] = {
        { "Ctrl+C", SIGINT, 130, "Interrupt" },
        { "SIGTERM", SIGTERM, 143, "Terminated" },
        { "SIGHUP", SIGHUP, 129, "Hangup" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The signal's number keeps the cases apart, each with its own output folder, marker,
        // status file and report, so a marker of an earlier case can't be taken for the current
        // one.
        const QString out = path(QStringLiteral("out-%1").arg(test.signal));
        const QString moved = out + QStringLiteral(".moved");
        QProcess process;
        m_environment = { { "KESTRO_TEST_MOVED", moved }, { "STATUS", out + QStringLiteral(".status") } };
        // Through a shell, which tells the status a signal leaves.
        startHeld(process, QStringLiteral("sh"),
            QStringList { "-c", "\"$0\" \"$@\"; echo $? >\"$STATUS\"", QStringLiteral(KESTRO_ERASE_PROGRAM), "--masks",
                path("masks"), "-o", out, "--jobs", "1", "--report", out + ".json" }
                + photos);
        // The marker holds a process id, and the signal goes to that one. The id QProcess knows is
        // the shell's, and the shell has to live on to write the status it saw.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(moved); }, 60000))
            << process.readAllStandardError().toStdString();
        ::kill(pid_t(TestImages::readAll(moved).toInt()), test.signal);
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_EQ(TestImages::readAll(out + ".status").trimmed(), QByteArray::number(test.status)) << err.toStdString();

        const QStringList onDisk = QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        EXPECT_FALSE(onDisk.isEmpty());
        QStringList told;
        // Takes the text after ": written to " and then the part after the last slash, so
        // "/x/p0.png: written to /y/p0.png" gives p0.png.
        for (const QString& line :
            QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            told += line.section(QStringLiteral(": written to "), 1).section('/', -1);
        told.sort();
        // The two lists have to be equal in both directions: no file on disk that wasn't
        // announced, and no announcement without its file.
        EXPECT_EQ(told, onDisk);
        QStringList reported, written;
        for (const QByteArray& line : TestImages::readAll(out + ".json").split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            reported += object["photo"].toString();
            // An interrupted photo is neither failed nor skipped. Whatever was not moved into
            // place is reported as not attempted, so a later run knows what is still to do.
            if (object["status"].toString() == "written")
                written += object["output"].toString().section('/', -1);
            else
                EXPECT_EQ(object["status"].toString(), "not attempted") << line.toStdString();
        }
        reported.sort();
        written.sort();
        // The report covers all four photos. `photos` was filled from p0 to p3 and is therefore
        // already in sorted order.
        EXPECT_EQ(reported, photos);
        EXPECT_EQ(written, onDisk);
        EXPECT_TRUE(err.contains(QStringLiteral("kestro-erase: interrupted (%1): ").arg(test.reason)))
            << err.toStdString();
        // The shell may add its own word on the signal.
        EXPECT_TRUE(err.contains(QStringLiteral("\n%1 written, 0 skipped, 0 failed\n").arg(onDisk.size())))
            << err.toStdString();
    }
}

// Another machine of a shared run writes a photo's output after this run
// planned it: resumed with --skip-existing, the photo is skipped like one
// whose output was there from the start, and the other's file stays.
TEST_F(EraseCli, AnOutputWrittenMeanwhileIsSkippedWhenResuming)
{
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    QStringList photos;
    // Seven photos put enough others between the held write of the first and p6, the one whose
    // output is going to appear in the meantime.
    for (int i = 0; i < 7; ++i) {
        photos += TestImages::writePattern(path(QStringLiteral("p%1.png").arg(i)), 64, 48);
        TestImages::writeBands(path(QStringLiteral("masks/p%1.png").arg(i)), softDisc(64, 48, 32, 24, 4, 8), 64, 48, 1);
    }
    const QString opened = path("opened");
    m_environment = { { "KESTRO_TEST_PART_OPENED", opened } };
    QProcess process;
    // One job: while the first write is held, no later photo is read.
    startHeld(process, QStringLiteral(KESTRO_ERASE_PROGRAM),
        QStringList { "--masks", path("masks"), "-o", path("out"), "--jobs", "1", "--skip-existing", "--report",
            path("report.json") }
            + photos);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(opened); }, 60000))
        << process.readAllStandardError().toStdString();
    // Written while the first output is held, after the program found no p6.png at its planning.
    // The file is deliberately no image: any rewriting by the run would change its bytes.
    TestImages::writeBytes(path("out/p6.png"), "the other machine's");
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(TestImages::readAll(path("out/p6.png")), "the other machine's");
    for (const QByteArray& line : TestImages::readAll(path("report.json")).split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // Only this photo's line is checked, and the exit status of 0 above shows that finding the
        // file was not counted as a failure.
        if (object["photo"].toString() == path("p6.png"))
            EXPECT_EQ(object["status"].toString(), "skipped");
    }
}

// A run killed outright leaves its temporary file; the next run that writes
// to that folder removes it, and only files of its kind that nobody holds:
// not another program's file of a like name, nor one a live writer has open.
TEST_F(EraseCli, TheNextRunRemovesWhatAKilledRunLeft)
{
    const QString photo = TestImages::writePattern(path("p.png"), 64, 48);
    TestImages::writeBands(path("mask.png"), softDisc(64, 48, 32, 24, 8, 4), 64, 48, 1);
    const QString opened = path("opened");
    m_environment = { { "KESTRO_TEST_PART_OPENED", opened } };
    QProcess process;
    startHeld(process, QStringLiteral(KESTRO_ERASE_PROGRAM), { "--mask", path("mask.png"), "-o", path("out"), photo });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(opened); }, 60000))
        << process.readAllStandardError().toStdString();
    // SIGKILL can't be caught, so no cleanup of the program runs and its temporary file has to
    // remain.
    process.kill();
    ASSERT_TRUE(process.waitForFinished(60000));
    m_environment.clear();
    const QStringList left = QDir(path("out")).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1);
    // The pattern is a dot, the name of the output, something of the writer's own and .part. The
    // next run has to recognise its leftovers by this name.
    EXPECT_TRUE(left[0].startsWith(".p.png.") && left[0].endsWith(".part")) << left[0].toStdString();

    const QString alike = TestImages::writeBytes(path("out/.notes.txt.abc.part"), "another program's");
    const QString held = TestImages::writeBytes(path("out/.q.png.zz9.part"), "being written");
    // The exclusive lock plays the live writer. It lasts as long as this descriptor is open, so it
    // is closed only after the run. O_CLOEXEC keeps the child from inheriting the descriptor, and
    // with it the lock.
    const int descriptor = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::flock(descriptor, LOCK_EX), 0);
    const Outcome resumed = run({ "--skip-existing", "--mask", path("mask.png"), "-o", path("out"), photo });
    ::close(descriptor);
    EXPECT_EQ(resumed.status, 0) << resumed.err.toStdString();
    // The leftover of the killed run is gone and the photo is finished, while both files written
    // by this test are still there.
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        QStringList({ ".notes.txt.abc.part", ".q.png.zz9.part", "p.png" }));
}

TEST_F(EraseCli, AnInterruptedDownloadOrInstallLeavesNothingBehind)
{
    QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
    // Its install loads it, which takes tens of seconds: time to interrupt it.
    const QByteArray body = TestImages::readAll(TestNetworks::slowToLoad(m_home.path(), 200'000, "slow.pt"));
    // Passed to the program as the expected checksum, so that a complete download is accepted and
    // the run gets as far as installing it.
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    LoopbackServer server(std::chrono::minutes(10));
    const QDir data(dataFolder());

    struct Case {
        const char* name;
        int signal;
        bool duringInstall;
    };
    const Case cases[] = {
        { "Ctrl+C while downloading", SIGINT, false },
        { "SIGTERM while downloading", SIGTERM, false },
        { "Ctrl+C while installing", SIGINT, true },
        { "SIGTERM while installing", SIGTERM, true },
    };
    // A slow download sends a 2000th of the file, plus one byte, each 100 ms: about 2000 steps, or
    // some 200 seconds, far more than is needed to catch it. A case about installing serves the
    // file at once.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The download trickles for minutes unless it is to be installed.
        server.serve(QStringLiteral("/LaMa.pt"),
            test.duringInstall
                ? LoopbackServer::file(body)
                : LoopbackServer::trickle(body, int(body.size() / 2000) + 1, std::chrono::milliseconds(100)));
        // New for each case, so whatever is found in it at the end was left by this run.
        QTemporaryDir temporary;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        environment.insert(QStringLiteral("KESTRO_TEST_MODEL_URL"), server.url(QStringLiteral("/LaMa.pt")).toString());
        environment.insert(QStringLiteral("KESTRO_TEST_MODEL_SHA256"), QString::fromLatin1(digest));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KESTRO_ERASE_LOOPBACK), { QStringLiteral("--download-model") });
        ASSERT_TRUE(process.waitForStarted());

        // True once the temporary download has bytes in it, so the signal arrives during the
        // transfer and not merely after the file was created.
        const auto downloading = [&] {
            const QFileInfoList files = QDir(temporary.path()).entryInfoList({ "kestro-*.pt" }, QDir::Files);
            return !files.isEmpty() && files.first().size() > 0;
        };
        // The hidden file in the data folder is the copy being installed; its appearance marks the
        // second stage.
        const auto installing = [&] { return !data.entryList({ ".LaMa-*.pt" }, QDir::Files | QDir::Hidden).isEmpty(); };
        // The two lambdas have different types, and converting one to std::function gives the
        // conditional expression a common type.
        ASSERT_TRUE(QTest::qWaitFor(test.duringInstall ? std::function<bool()>(installing) : downloading, 60000));
        ::kill(pid_t(process.processId()), test.signal);
        // qWaitFor keeps the event loop of this process running while it waits, where
        // waitForFinished would block it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000));

        // Ended as the signal ends a program, with nothing of this run left.
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        // Joined into one string, so that a failure prints the names of whatever was left.
        EXPECT_EQ(
            QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' '), "");
        // The lock that tells running copies apart stays, as the editor leaves it.
        EXPECT_EQ(data.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' '), ".instance.lock");
    }
}

TEST_F(EraseCli, HelpVersionAndBadUsage)
{
    const Outcome help = run({ "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: kestro-erase [options] PHOTO MASK -o OUT\n"));
    EXPECT_TRUE(help.out.contains("up to 1073 megapixels")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--masks <DIR>"));
    for (const char* option : { "--skip-existing", "--from <FILE>", "--mask-suffix <SUFFIX>", "--report <FILE>",
             "-q, --quiet", "-v, --verbose", "-V, --version" })
        EXPECT_TRUE(help.out.contains(option)) << option;
    for (const char* option : { "--version", "-V" }) {
        const Outcome version = run({ option });
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "kestro-erase 0.1\n");
    }

    const QString photo = TestImages::writePattern(path("photo.png"), 8, 8);
    // The photo serves as its own mask because the run should never get to it: the value 0 lies
    // outside 1 to 100. Usage errors give status 2, failures at the work give 1.
    const Outcome wrong = run({ photo, photo, "-o", path("out.png"), "--quality", "0" });
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(wrong.out.isEmpty());
    EXPECT_EQ(wrong.err,
        "kestro-erase: --quality takes a whole number from 1 to 100.\nTry 'kestro-erase --help' for more "
        "information.\n");
    EXPECT_EQ(files(), QStringList({ "photo.png" }));
}

// The network's code, and libtorch with it, is opened only by a run that
// erases: the dynamic linker names each library it opens (LD_DEBUG=files).
TEST_F(EraseCli, OpensTheNetworkCodeOnlyToErase)
{
    const QString photo = TestImages::writePattern(path("photo.png"), 8, 8);
    const QString mask = TestImages::writePattern(path("mask.png"), 8, 8);
    // The dynamic linker writes its trace to standard error, so the names of the opened libraries
    // arrive in the outcome's err together with the program's own messages.
    m_environment[QStringLiteral("LD_DEBUG")] = QStringLiteral("files");
    struct Case {
        const char* name;
        QStringList arguments;
        int status;
        bool opens;
    };
    // The order matters: the erase writes out.png, and the resumed run after it finds that output
    // and has nothing to load a network for.
    const QList<Case> cases = {
        { "--version", { "--version" }, 0, false },
        { "--help", { "--help" }, 0, false },
        { "a usage error", { photo, mask, "-o", path("out.png"), "--quality", "0" }, 2, false },
        { "an erase", { photo, mask, "-o", path("out.png") }, 0, true },
        { "a resumed run with nothing left", { photo, mask, "-o", path("out.png"), "--skip-existing" }, 0, false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = run(row.arguments);
        EXPECT_EQ(outcome.status, row.status);
        // Both libraries are checked against the same expectation, so loading libtorch without the
        // network's own library, or the other way round, fails as well.
        EXPECT_EQ(outcome.err.contains(QStringLiteral("libkestro_lama.so")), row.opens);
        EXPECT_EQ(outcome.err.contains(QStringLiteral("libtorch_cpu.so")), row.opens);
    }
}

TEST_F(EraseCli, SpeaksTheSystemLanguage)
{
    // Used by run() from here on, so all the runs of this test speak German.
    m_language = QStringLiteral("de");
    const Outcome help = run({ "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Aufruf: kestro-erase [Optionen] FOTO MASKE -o ZIEL\n")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("bis zu 1073 Megapixel")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--masks <ORDNER>")) << help.out.toStdString();

    const QString photo = TestImages::writePattern(path("photo.png"), 8, 8);
    const Outcome wrong = run({ photo, photo, "-o", path("out.png"), "--quality", "0" });
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err,
        "kestro-erase: --quality nimmt eine ganze Zahl von 1 bis 100.\n„kestro-erase --help“ liefert weitere "
        "Informationen.\n");

    // The writer's messages, which the editor shares.
    TestImages::writePattern(path("large.png"), 400, 300);
    TestImages::writeBands(path("large-mask.png"), softDisc(400, 300, 200, 150, 8, 16), 400, 300, 1);
    // The limit of 4096 bytes makes the write itself fail, which brings out a message of the image
    // writer rather than one of the command line.
    const Outcome full = run({ path("large.png"), path("large-mask.png"), "-o", path("out.png") }, 4096);
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(full.err.contains(path("out.png") + " konnte nicht geschrieben werden: ")) << full.err.toStdString();
}

TEST_F(EraseCli, WithoutANetworkItSaysHowToGetOne)
{
    QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
    const QString photo = TestImages::writePattern(path("photo.png"), 80, 60);
    TestImages::writeBands(path("mask.png"), softDisc(80, 60, 40, 30, 5, 10), 80, 60, 1);

    const Outcome outcome = run({ photo, path("mask.png"), "-o", path("out.png") });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.err.contains("No network is installed. Run 'kestro-erase --download-model'"))
        << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains("--model FILE"));
    EXPECT_FALSE(QFile::exists(path("out.png")));

    // A batch reads its first photos while its network is looked for; with
    // none found, the one line says so, and nothing of the photos.
    TestImages::writeBytes(path("broken.png"), "not a photo");
    const Outcome batch
        = run({ "--mask", path("mask.png"), "-o", path("out"), photo, path("broken.png"), path("gone.png") });
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(batch.out, "");
    EXPECT_TRUE(batch.err.startsWith("kestro-erase: No network is installed.")) << batch.err.toStdString();
    EXPECT_EQ(batch.err.count(QLatin1Char('\n')), 1) << batch.err.toStdString();
    EXPECT_TRUE(tree("out").isEmpty());
}

TEST_F(EraseCli, AModelFileRunsOnlyWithThePinnedDigestOrWhenTrusted)
{
    QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
    // Red rather than the fixture's green, so the colour of the result tells which network ran.
    const QString network = TestNetworks::constantColour(m_home.path(), 1, 0, 0, "red.pt");
    const QString photo = TestImages::writePattern(path("photo.png"), 80, 60);
    TestImages::writeBands(path("mask.png"), softDisc(80, 60, 40, 30, 5, 10), 80, 60, 1);

    // The generated file doesn't have the expected digest, and naming it with --model is not
    // enough: the run stops before it writes anything and points to --trust-model.
    const Outcome refused = run({ photo, path("mask.png"), "-o", path("out.png"), "--model", network });
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("doesn't match the expected checksum")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("--trust-model"));
    EXPECT_FALSE(QFile::exists(path("out.png")));

    const Outcome trusted
        = run({ photo, path("mask.png"), "-o", path("out.png"), "--model", network, "--trust-model" });
    EXPECT_EQ(trusted.status, 0) << trusted.err.toStdString();
    EXPECT_TRUE(trusted.err.startsWith("kestro-erase: warning: running " + network)) << trusted.err.toStdString();
    const Rgb centre = rgbAt(TestImages::readStored(path("out.png")).pixels, 40, 30);
    EXPECT_EQ(centre.r, 255);
    EXPECT_EQ(centre.g, 0);
    // The installed network stays as it was: none.
    EXPECT_FALSE(QFile::exists(dataFolder() + QStringLiteral("/LaMa.pt")));
}

using Support = Lama::BFloat16Support;

// The runs see the CPU class of the test's parameter, whatever this
// machine's is; a CPU without native bfloat16 has oneDNN's AVX2 kernels
// alone, as on such a machine. Bfloat16 forwards on a class this CPU lacks
// run all the same, only slower, and nothing here counts their time.
class EraseCliPrecision : public EraseCli, public ::testing::WithParamInterface<Support> {
protected:
    void SetUp() override
    {
        // First the ordinary fixture with its default network, then the variables for the CPU
        // class. The variables reach the program through m_environment, so they hold for all runs
        // of the test.
        EraseCli::SetUp();
        m_environment[QStringLiteral("KESTRO_CPU_CLASS")] = Lama::nameOf(GetParam());
        if (GetParam() == Support::None)
            m_environment[QStringLiteral("ONEDNN_MAX_CPU_ISA")] = QStringLiteral("AVX2");
    }

    // Two of the classes the tests tell apart compute bfloat16 natively; the expectations below
    // split on this.
    bool native() const { return GetParam() != Support::None; }

    // The editor's settings file, with full precision chosen.
    void chooseFullPrecision() const
    {
        // The path matches the XDG_CONFIG_HOME that run() sets. Nothing undoes the choice within a
        // test, so runs that are to see no saved setting have to come before this call.
        QDir().mkpath(m_home.filePath("config/Kestro"));
        TestImages::writeBytes(m_home.filePath("config/Kestro/Kestro.conf"), "[erasing]\nfullPrecision=true\n");
    }
};

// The complete standard error of a refused run, line end included. It is compared for equality, so
// a second message beside it would fail the test.
const QString refusal = QStringLiteral(
    "kestro-erase: --precision bf16 needs a CPU with native bfloat16 arithmetic (AVX-512 BF16 or AMX), and this one "
    "has none; leave it out or give --precision fp32.\n");

// Without --precision the editor's saved choice applies, and without one
// bfloat16 wherever the CPU computes it natively. Asked for bfloat16 on a
// CPU without it, the program refuses before it touches a photo.
TEST_P(EraseCliPrecision, IsTheEditorsSavedChoiceUnlessAsked)
{
    // This test needs a network whose rounding shows: its result in bfloat16 must differ from that
    // at full precision, which a single constant colour can't be relied on to do.
    installNetwork(TestNetworks::smallGenerator(m_home.path()));
    const QString photo = TestImages::writePattern(path("photo.png"), 600, 500);
    TestImages::writeBands(path("mask.png"), softDisc(600, 500, 300, 250, 60, 90), 600, 500, 1);
    const auto erased = [&](const QStringList& options) {
        // An existing output would be refused without --overwrite, and a stale one could be
        // mistaken for this run's result.
        QFile::remove(path("out.png"));
        const Outcome outcome = run(QStringList { photo, path("mask.png"), "-o", path("out.png") } + options);
        EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
        EXPECT_EQ(outcome.err, QString());
        return TestImages::readStored(path("out.png")).pixels.data;
    };
    // Expects the usage status 2 and an unchanged work folder. The listing is taken after the old
    // output is removed, so it shows that the refused run wrote nothing.
    const auto refused = [&](const QStringList& options) {
        QFile::remove(path("out.png"));
        const QStringList before = files();
        const Outcome outcome = run(QStringList { photo, path("mask.png"), "-o", path("out.png") } + options);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, refusal);
        EXPECT_TRUE(outcome.out.isEmpty()) << outcome.out.toStdString();
        EXPECT_EQ(files(), before);
    };
    const QByteArray full = erased({ "--precision", "fp32" });
    // Measured before the editor's setting is saved, so this is the program's own default. The run
    // after chooseFullPrecision() passes the same arguments and differs only by the settings file.
    const QByteArray unset = erased({});
    chooseFullPrecision();
    const QByteArray chosen = erased({});
    EXPECT_TRUE(chosen == full);
    if (!native()) {
        EXPECT_TRUE(unset == full);
        refused({ "--precision", "bf16" });
        return;
    }
    const QByteArray overridden = erased({ "--precision", "bf16" });
    // Proves that the option wins over the saved full precision, and that the two precisions can
    // be told apart at all. Without that difference the comparisons of equal results would show
    // nothing.
    EXPECT_FALSE(overridden == full);
    EXPECT_TRUE(unset == overridden);
}

// -v names the precision and why: the option, the editor's saved choice, the
// rule for the CPU's class, or a network that cannot run in bfloat16, which
// is then told once.
TEST_P(EraseCliPrecision, VerboseSaysWhichPrecisionAndWhy)
{
    const QString photo = TestImages::writePattern(path("photo.png"), 80, 60);
    TestImages::writeBands(path("mask.png"), softDisc(80, 60, 40, 30, 5, 10), 80, 60, 1);
    // Returns the line about the precision together with the whole of standard error. value(0)
    // gives an empty string when the line is missing, so the test fails at its checks rather than
    // by reading past the list.
    const auto precisionLine = [&](const QStringList& options) {
        const Outcome outcome
            = run(QStringList { photo, path("mask.png"), "-o", path("out.png"), "--overwrite", "-v" } + options);
        EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
        const QStringList lines
            = outcome.err.split(QLatin1Char('\n')).filter(QStringLiteral("kestro-erase: Precision: "));
        EXPECT_EQ(lines.size(), 1) << outcome.err.toStdString();
        return std::make_pair(lines.value(0), outcome.err);
    };
    const QString noNative = QStringLiteral("because this CPU has no native bfloat16 arithmetic.");
    // Meaningful for the native classes only; without native bfloat16 the expected text is
    // noNative and this name goes unused.
    const QString className = GetParam() == Support::Matrix ? QStringLiteral("AMX") : QStringLiteral("AVX-512 BF16");
    EXPECT_TRUE(precisionLine({}).first.endsWith(
        native() ? QStringLiteral("Precision: bfloat16, the default on a CPU with ") + className + "." : noNative))
        << precisionLine({}).first.toStdString();
    EXPECT_TRUE(precisionLine({ "--precision", "fp32" })
                    .first.endsWith(QStringLiteral("Precision: full (32-bit floats), as --precision asks.")));
    chooseFullPrecision();
    // On a CPU without native bfloat16 the reason stays the CPU, even with full precision chosen
    // in the editor: the choice changes nothing there.
    EXPECT_TRUE(precisionLine({}).first.endsWith(native()
            ? QStringLiteral("Precision: full (32-bit floats), as chosen in the editor (Full-Precision Erasing).")
            : noNative))
        << precisionLine({}).first.toStdString();
    if (!native())
        return;
    installNetwork(TestNetworks::withoutBFloat16(m_home.path()));
    const auto [line, err] = precisionLine({ "--precision", "bf16" });
    const bool toldHere = line.contains(QLatin1String("because the network can't run in bfloat16: "));
    // Exactly one of the two must hold. The reason stands either in the precision line or in a
    // separate warning; giving it in both places or in neither fails.
    EXPECT_NE(toldHere, err.contains(QLatin1String("warning: erasing at full precision"))) << err.toStdString();
}

// A network that cannot run in bfloat16 erases at full precision, and a run
// that asked for bfloat16, by the option or by default, says so once.
TEST_P(EraseCliPrecision, AFallbackToFullPrecisionIsToldOnce)
{
    installNetwork(TestNetworks::withoutBFloat16(m_home.path()));
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    QStringList photos;
    for (const char* name : { "a", "b", "c" }) {
        photos += TestImages::writePattern(path(QStringLiteral("%1.png").arg(name)), 80, 60);
        TestImages::writeBands(
            path(QStringLiteral("masks/%1.png").arg(name)), softDisc(80, 60, 40, 30, 5, 10), 80, 60, 1);
    }
    // Collects the decoded pixels of the three results, so that whole batches are compared by
    // their picture and not by the bytes of their files.
    const auto outputs = [&](const QString& folder) {
        std::vector<QByteArray> pixels;
        for (const char* name : { "a", "b", "c" })
            pixels.push_back(TestImages::readStored(path(folder + QStringLiteral("/%1.png").arg(name))).pixels.data);
        return pixels;
    };
    const QStringList batch = QStringList { "--masks", path("masks"), "-o" };
    const Outcome full = run(batch + QStringList { path("full"), "--precision", "fp32" } + photos);
    ASSERT_EQ(full.status, 0) << full.err.toStdString();
    const QString told = QStringLiteral("kestro-erase: warning: erasing at full precision: ");
    // Full precision was asked for here, so nothing fell back and there is nothing to warn about.
    EXPECT_FALSE(full.err.contains(told)) << full.err.toStdString();

    const Outcome unset = run(batch + QStringList { path("unset") } + photos);
    ASSERT_EQ(unset.status, 0) << unset.err.toStdString();
    EXPECT_EQ(outputs(QStringLiteral("unset")), outputs(QStringLiteral("full")));
    // Without native bfloat16 the default is already full precision, so no fallback is told. An
    // explicit bf16 is a refusal instead, made before even the output folder exists.
    if (!native()) {
        EXPECT_FALSE(unset.err.contains(told)) << unset.err.toStdString();
        const Outcome asked = run(batch + QStringList { path("asked"), "--precision", "bf16" } + photos);
        EXPECT_EQ(asked.status, 2);
        EXPECT_EQ(asked.err, refusal);
        EXPECT_FALSE(QFileInfo::exists(path("asked")));
        return;
    }
    const Outcome asked = run(batch + QStringList { path("asked"), "--precision", "bf16" } + photos);
    ASSERT_EQ(asked.status, 0) << asked.err.toStdString();
    EXPECT_EQ(outputs(QStringLiteral("asked")), outputs(QStringLiteral("full")));
    // Said once, on a line of its own, beside the batch's closing count.
    for (const Outcome& outcome : { unset, asked }) {
        EXPECT_EQ(outcome.err.count(told), 1) << outcome.err.toStdString();
        const QStringList lines = outcome.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const auto warning
            = std::find_if(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.startsWith(told); });
        // An ASSERT, because the next check dereferences the iterator.
        ASSERT_NE(warning, lines.cend()) << outcome.err.toStdString();
        EXPECT_TRUE(warning->contains(QLatin1String("BFloat16"))) << outcome.err.toStdString();
        // Three photos fell back, yet there are just two lines: one warning and the closing count.
        EXPECT_EQ(lines.size(), 2) << outcome.err.toStdString();
    }
}

// A name that is no CPU class changes nothing but a warning: the CPU's own
// class is used.
TEST_F(EraseCli, AnUnknownCpuClassIsSaidAndLeftAside)
{
    const QString photo = TestImages::writePattern(path("photo.png"), 80, 60);
    TestImages::writeBands(path("mask.png"), softDisc(80, 60, 40, 30, 5, 10), 80, 60, 1);
    // No class has this name. The run must still succeed, and the warning names the value it was
    // given and those it accepts.
    m_environment[QStringLiteral("KESTRO_CPU_CLASS")] = QStringLiteral("avx1024");
    const Outcome outcome = run({ photo, path("mask.png"), "-o", path("out.png") });
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(
        "KESTRO_CPU_CLASS=avx1024 is none of amx, avx512_bf16 and none; this CPU's own class is used."))
        << outcome.err.toStdString();
    EXPECT_EQ(outcome.err.count(QLatin1Char('\n')), 1) << outcome.err.toStdString();
    EXPECT_TRUE(QFile::exists(path("out.png")));
}

// Runs each precision test once for every class in CpuClasses::all, with the class as part of the
// test's name.
INSTANTIATE_TEST_SUITE_P(CpuClasses, EraseCliPrecision, ::testing::ValuesIn(CpuClasses::all), CpuClasses::testName);

// qWaitFor processes events between its checks, which the editor's model needs to get on with its
// work. A condition that doesn't become true within a minute gives false.
bool waitFor(const std::function<bool()>& condition)
{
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

    // Pointed at the same data folder as the command line's runs, so both load the one installed
    // network file. Erasing has to wait until the model reports it as ready.
    KestroModel model(LamaSource {}, dataFolder());
    ASSERT_TRUE(waitFor([&] { return model.lama().state().kind == ModelManager::State::Ready; }));
    model.load(photo);
    ASSERT_TRUE(waitForOpen(model));
    ASSERT_TRUE(model.hasImage());
    ASSERT_TRUE(model.beginStroke());
    for (int x = 200; x <= 600; x += 10)
        model.mask()->stamp(QPointF(x, 300 + x / 4), 30, 0.35);
    // Taken before the erase, so the file handed to the command line holds the very strokes the
    // editor works from, with their soft edges.
    const QByteArray mask = model.mask()->gray();
    model.erase();
    ASSERT_TRUE(waitFor([&] { return !model.isBusy(); }));
    ASSERT_FALSE(model.message()) << model.message()->toStdString();
    // One stroke gives one pass, the counterpart of one run with one mask.
    ASSERT_EQ(model.passes(), 1);

    TestImages::writeBands(path("mask.png"), mask, 900, 700, 1);
    const Outcome outcome = run({ photo, path("mask.png"), "-o", path("out.png") });
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
    const PixelImage fromCli = TestImages::readStored(path("out.png")).pixels;
    const PixelImage& fromEditor = *model.current();
    ASSERT_EQ(fromCli.width, fromEditor.width);
    ASSERT_EQ(fromCli.height, fromEditor.height);
    EXPECT_TRUE(fromCli.data == fromEditor.data);
    // Guards the comparison above: two untouched photos would be equal too, so the result must
    // also differ from the original.
    EXPECT_FALSE(fromCli.data == std::get<PixelImage>(ImageCodec::decodeFile(photo)).data);
}

// A recipe's passes on a shoot: every photo of the recipe's stored size gets
// them where its sensor had them, in the very bytes the editor's Apply
// writes; another size is skipped with its reason, one of the same shape is
// scaled only when asked; a damaged recipe, or one of another network, is
// refused before anything is written.
TEST_F(EraseCli, ARecipeReplaysItsPassesAsTheEditorsApplyDoes)
{
    QByteArray painted(96 * 64, '\0');
    // Paints 12 × 8 pixels, x 20 to 31 and y 10 to 17, at index y × 96 + x. A sharp rectangle off
    // the centre shows a pass that was turned or shifted.
    for (int y = 10; y < 18; ++y)
        for (int x = 20; x < 32; ++x)
            painted[y * 96 + x] = char(255);
    EraseRecipe recipe;
    recipe.width = 96;
    recipe.height = 64;
    // The digest in lower case identifies the network the recipe belongs to. Further down the same
    // text is replaced in the file to make a recipe of another network.
    recipe.network = LamaSource::standard().sha256.toLower();
    recipe.passes = { EraseReplay::keep(painted, 96, 64), EraseReplay::keep(softDisc(96, 64, 60, 40, 4, 9), 96, 64) };
    ASSERT_EQ(recipe.write(path("dust.kestro-recipe")), std::nullopt);
    ASSERT_TRUE(QDir().mkpath(path("shoot")));
    // `written` is the expectation without --scale-passes and `writtenScaled` the one with it. 48
    // × 32 is half of 96 × 64 and has the same shape, so it can be scaled; 100 × 64 can't. The
    // portrait counts by its stored size, although it is 64 × 96 upright.
    const struct {
        const char* name;
        int width, height, orientation;
        bool written, writtenScaled;
    } photos[] = {
        { "a.jpg", 96, 64, 1, true, true },
        { "portrait.jpg", 96, 64, 6, true, true },
        { "wide.jpg", 100, 64, 1, false, false },
        { "small.jpg", 48, 32, 1, false, true },
    };
    QStringList names;
    for (const auto& photo : photos)
        names += TestImages::writePatternWithMetadata(path(QStringLiteral("shoot/") + QLatin1String(photo.name)),
            photo.width, photo.height, photo.orientation, QByteArray());

    const Outcome plain = run(QStringList { "--recipe", path("dust.kestro-recipe"), "-o", path("out") } + names);
    // Photos of another size are skipped, not failed, so the status stays 0. The messages have to
    // give the odd size and name the option that would admit the smaller photo.
    EXPECT_EQ(plain.status, 0) << plain.err.toStdString();
    EXPECT_EQ(tree("out"), (QStringList { "a.jpg", "portrait.jpg" }));
    EXPECT_TRUE(plain.err.contains(QStringLiteral("100 × 64"))) << plain.err.toStdString();
    EXPECT_TRUE(plain.err.contains(QStringLiteral("--scale-passes"))) << plain.err.toStdString();

    // The folder is given this time instead of the list of names, so the recipe also has to work
    // with photos found by a scan.
    const Outcome scaled = run(
        QStringList { "--recipe", path("dust.kestro-recipe"), "--scale-passes", "-o", path("scaled"), path("shoot") });
    EXPECT_EQ(scaled.status, 0) << scaled.err.toStdString();
    EXPECT_EQ(tree("scaled"), (QStringList { "a.jpg", "portrait.jpg", "small.jpg" }));

    // The editor's Apply, on the same network in this process.
    qputenv("OMP_NUM_THREADS", "1");
    const std::shared_ptr<LamaNetwork> network = Lama::load(dataFolder() + QStringLiteral("/LaMa.pt"));
    ASSERT_TRUE(network);
    ApplyToPhotos::Options options;
    options.folder = path("applied");
    options.scale = true;
    ASSERT_TRUE(QDir().mkpath(options.folder));
    const std::vector<ApplyToPhotos::Result> applied = ApplyToPhotos::run(recipe, names, options, *network);
    // One result for each name, in the order given; the loop relies on it when it pairs applied[i]
    // with photos[i].
    ASSERT_EQ(applied.size(), 4u);
    for (size_t i = 0; i < applied.size(); ++i) {
        const auto& photo = photos[i];
        EXPECT_EQ(applied[i].status == ApplyToPhotos::Result::Written, photo.writtenScaled) << photo.name;
        if (!photo.writtenScaled) {
            EXPECT_TRUE(applied[i].reason.contains(QStringLiteral("100 × 64"))) << applied[i].reason.toStdString();
            continue;
        }
        // The editor adds -erased to the name while the command line keeps it in another folder,
        // so the files are paired by photo and compared by their bytes.
        const QString base = QFileInfo(QLatin1String(photo.name)).completeBaseName();
        EXPECT_EQ(applied[i].output, options.folder + QLatin1Char('/') + base + QStringLiteral("-erased.jpg"));
        EXPECT_TRUE(TestImages::readAll(applied[i].output)
            == TestImages::readAll(path(QStringLiteral("scaled/") + QLatin1String(photo.name))))
            << photo.name;
    }
    // An existing output is kept unless replacing it was agreed to.
    const std::vector<ApplyToPhotos::Result> again = ApplyToPhotos::run(recipe, names.mid(0, 1), options, *network);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].status, ApplyToPhotos::Result::Skipped);

    // Damaged, of a later version, or made with another network.
    QByteArray json = TestImages::readAll(path("dust.kestro-recipe"));
    // Half of the file is no longer valid JSON, which stands for a copy that was cut off.
    TestImages::writeBytes(path("cut.kestro-recipe"), json.left(json.size() / 2));
    // The replacement works on a copy, since replace() changes the array it is called on and json
    // is needed again. It depends on the exact spacing the recipe writer uses; if that changes,
    // the file stays valid and the row expecting a refusal fails.
    TestImages::writeBytes(path("later.kestro-recipe"),
        QByteArray(json).replace("\"kestro-erase-recipe\": 1", "\"kestro-erase-recipe\": 7"));
    // Sixty-four characters, the length of a SHA-256 digest in hex, so the recipe stays well
    // formed and is refused for its network and not as damaged.
    TestImages::writeBytes(path("other.kestro-recipe"), QByteArray(json).replace(recipe.network, QByteArray(64, 'b')));
    const struct {
        const char* recipe;
        QStringList more;
        int status;
        const char* says;
    } refused[] = {
        { "cut.kestro-recipe", {}, 1, "damaged" },
        { "later.kestro-recipe", {}, 1, "version 7" },
        { "other.kestro-recipe", {}, 1, "--any-network" },
        { "other.kestro-recipe", { "--any-network" }, 0, "warning" },
        { "dust.kestro-recipe", { "--mask", path("shoot/a.jpg") }, 2, "--recipe" },
    };
    // Numbers the output folders, since the recipe's name alone would give two rows the same one.
    int attempt = 0;
    for (const auto& row : refused) {
        const QString out = path(QStringLiteral("refused-%1").arg(++attempt));
        const Outcome outcome
            = run(QStringList { "--recipe", path(QLatin1String(row.recipe)), "-o", out } + row.more + names.mid(0, 1));
        EXPECT_EQ(outcome.status, row.status) << row.recipe;
        EXPECT_TRUE(outcome.err.contains(QLatin1String(row.says))) << row.recipe << ": " << outcome.err.toStdString();
        // The output exists exactly when the run succeeded, so a refused recipe must not have
        // written the photo.
        EXPECT_EQ(QFileInfo::exists(out + QStringLiteral("/a.jpg")), row.status == 0) << row.recipe;
    }
}

} // namespace
