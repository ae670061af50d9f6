// File ▸ Export: the passes replayed on the photo read again at its full
// size, through a network that fills the masked area with green, so every
// pixel of the result is known.

#include "OpenWait.h"
#include "TestImages.h"
#include "TestNetworks.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "editor/PhotoExport.h"
#include "image/ImageCodec.h"
#include "network/Lama.h"
#include "network/NetworkThread.h"
#include "platform/FileChooser.h"
#include "provisioning/LamaSource.h"
#include "provisioning/ModelManager.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/mount.h>
#include <unistd.h>

namespace {

using TestImages::Rgb;
using TestImages::rgbAt;

// Processes events while waiting, for up to two minutes: passes at full size take longer than
// those on the small photos of the erase tests.
bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 120000);
}

// Answers the model's file questions from fields that the test sets beforehand, so no dialog
// opens. The model keeps a pointer to it, so it has to live as long as the model uses it.
class ExportChooser : public FileChooser {
public:
    std::optional<QString> chooseImageToOpen() override { return openAnswer; }
    std::optional<QString> choosePNGDestination(const QString&) override { return std::nullopt; }
    std::optional<QString> chooseExportDestination(const QString& proposedName) override
    {
        // Noted before whileAsking runs, so a question counts as asked even if the export is
        // refused afterwards.
        proposedNames << proposedName;
        // The dialog runs the event loop: the window still takes commands.
        if (whileAsking)
            whileAsking();
        return exportAnswer;
    }

    // Runs inside the question, before the answer is returned. A test that captures itself here
    // clears the field again once the export call is back.
    std::function<void()> whileAsking;
    std::optional<QString> openAnswer;
    std::optional<QString> exportAnswer;
    QStringList proposedNames;
};

// Allows for rounding on the way through the network. It suits lossless files; the JPEG test uses
// wider limits of its own.
bool isGreen(const Rgb& colour)
{
    return colour.r < 5 && colour.g > 250 && colour.b < 5;
}

PixelImage fullSize(const QString& path)
{
    return TestImages::decodeFullSize(path);
}

// What an export must leave alone.
struct EditorState {
    QByteArray current;
    QByteArray mask;
    int undos = 0;
    int redos = 0;
    qint64 passes = 0;
    // Byte arrays are compared by content, so this holds even if the model swaps a buffer for an
    // equal one.
    bool operator==(const EditorState&) const = default;
};

class FullSizeExport : public ::testing::Test {
protected:
    // The network is written straight into the data folder under the name the model looks for, and
    // before the model exists. The wait for ready keeps the first erase from being refused.
    void SetUp() override
    {
        TestNetworks::constantColour(m_data.path(), 0, 1, 0, QStringLiteral("LaMa.pt"));
        m_model = std::make_unique<KestroModel>(LamaSource {}, m_data.path());
        m_model->setFileChooser(&m_chooser);
        ASSERT_TRUE(waitFor([this] { return m_model->lama().state().kind == ModelManager::State::Ready; }));
    }
    // Runs before the fixture's members are destroyed, so no job is still working when the model
    // and its folders go.
    void TearDown() override { NetworkThread::instance().waitForIdle(); }

public:
    // Public because the table of failures calls it through a FullSizeExport reference. A test's
    // class derives from the fixture, and C++ doesn't let it reach protected members through a
    // reference to the base.
    QString path(const QString& name) const { return m_files.filePath(name); }

protected:
    // Goes through the open panel, so the photo has a path that the export can read again later.
    void open(const QString& photo)
    {
        m_chooser.openAnswer = photo;
        m_model->openPanel();
        ASSERT_TRUE(waitForOpen(*m_model));
        ASSERT_TRUE(m_model->hasImage());
    }
    // One erase of a disc of `diameter` working pixels at `centre`.
    void erase(QPointF centre, double diameter)
    {
        // Leaves two undo records, the stroke and the erase. A refused or failed erase stops the
        // helper here, before an export could hide it.
        ASSERT_TRUE(m_model->beginStroke());
        m_model->mask()->stamp(centre, diameter, 0.35);
        m_model->erase();
        ASSERT_TRUE(m_model->isBusy());
        ASSERT_TRUE(waitFor([this] { return !m_model->isBusy(); }));
        ASSERT_FALSE(m_model->message().has_value()) << m_model->message()->toStdString();
    }
    // Exports to `destination` and waits for the end; whether it was written.
    bool exportTo(const QString& destination)
    {
        // The spy has to exist before the export starts, or the signal could be missed. The checks
        // below are EXPECT and not ASSERT because a function that returns a value can't use
        // ASSERT.
        QSignalSpy exported(m_model.get(), &KestroModel::exported);
        m_chooser.exportAnswer = destination;
        m_model->exportPhoto();
        EXPECT_TRUE(m_model->isExporting());
        EXPECT_TRUE(waitFor([this] { return !m_model->isExporting(); }));
        // True for exactly one signal that names this destination. A failed or cancelled export
        // gives none, so the result is false.
        return exported.size() == 1 && exported.at(0).at(0).toString() == destination;
    }
    // Taken before and after an export; the two must be equal.
    EditorState state() const
    {
        return { m_model->current()->data, m_model->mask()->gray(), m_model->undoCount(), m_model->redoCount(),
            m_model->passes() };
    }
    // Photo pixels of the working copy at full size.
    QPoint full(QPointF working) const
    {
        // Masks are painted on the working copy, while results are checked on the photo at full
        // size. With 4000 pixels shrunk to 3072 the scale is about 1.302, so (700, 700) becomes
        // (911, 911) after rounding.
        const double scale = double(m_model->photoSize().width) / double(m_model->current()->width);
        return (working * scale).toPoint();
    }

    // The model is declared last and so destroyed first, while its folders and the chooser it
    // points to still exist.
    QTemporaryDir m_files;
    QTemporaryDir m_data;
    ExportChooser m_chooser;
    std::unique_ptr<KestroModel> m_model;
};

TEST_F(FullSizeExport, TwoPassesOfALargePhotoAreReplayedAtItsFullSize)
{
    const QString photo = TestImages::writePattern(path("photo.png"), 4000, 3000);
    open(photo);
    // The photo is edited as a smaller copy, so the export can't just write out what the editor
    // shows.
    ASSERT_EQ(m_model->current()->width, 3072);
    EXPECT_EQ(m_model->photoSize().width, 4000);
    EXPECT_EQ(m_model->photoSize().height, 3000);
    // The second pass covers part of the first.
    const QPointF first(700, 700), second(860, 700), overlap(780, 700);
    // The centres are 160 apart and each disc has a radius of 100, so at y = 700 the first spans x
    // from 600 to 800 and the second from 760 to 960. The point at 780 lies in both.
    erase(first, 200);
    erase(second, 200);
    const EditorState before = state();

    ASSERT_TRUE(exportTo(path("photo-erased.png")));
    EXPECT_EQ(m_chooser.proposedNames, QStringList { path("photo-erased.png") });
    EXPECT_FALSE(m_model->message().has_value());
    EXPECT_EQ(state(), before);

    const PixelImage original = fullSize(photo);
    const PixelImage result = fullSize(path("photo-erased.png"));
    ASSERT_EQ(result.width, 4000);
    ASSERT_EQ(result.height, 3000);
    // The points are at x = 640, 780 and 920: in the first disc only, in both, and in the second
    // only. Leaving out either pass would show in one of the outer two.
    for (const QPointF& inside : { first - QPointF(60, 0), overlap, second + QPointF(60, 0) })
        EXPECT_TRUE(isGreen(rgbAt(result, full(inside).x(), full(inside).y()))) << inside.x() << ", " << inside.y();
    // Far outside both masks the photo is untouched, byte for byte.
    for (const QPoint far : { QPoint(0, 0), QPoint(3999, 2999), QPoint(2500, 300), QPoint(900, 2000) }) {
        const Rgb expected = rgbAt(original, far.x(), far.y());
        const Rgb got = rgbAt(result, far.x(), far.y());
        EXPECT_EQ(std::tie(got.r, got.g, got.b), std::tie(expected.r, expected.g, expected.b))
            << far.x() << ", " << far.y();
    }
    // Rows beyond the masks' reach are the original's own.
    const qsizetype rowBytes = 4000 * 4;
    EXPECT_EQ(result.data.mid(2000 * rowBytes, 100 * rowBytes), original.data.mid(2000 * rowBytes, 100 * rowBytes));
}

// Undone passes are left out, redone ones replayed, and a revert starts the
// chain again from the photo as opened.
TEST_F(FullSizeExport, TheHistoryDecidesWhichPassesAreReplayed)
{
    // Steps to take in the history before an export, and which of the two erased spots must then
    // be green in the file.
    struct Row {
        const char* name;
        std::function<void(KestroModel&)> steps;
        bool firstErased;
        bool secondErased;
    };
    // The rows share one model and one history, so their order matters. The fourth leaves the
    // photo reverted. In the last, reverting again adds no record, so its undo takes back the
    // revert of the fourth, and both passes are there again.
    const Row rows[] = {
        { "both", [](KestroModel&) {}, true, true },
        { "second undone", [](KestroModel& m) { m.undo(); }, true, false },
        { "second undone and redone", [](KestroModel& m) { m.undo(), m.redo(); }, true, true },
        { "reverted", [](KestroModel& m) { m.revertToOriginal(); }, false, false },
        { "revert undone", [](KestroModel& m) { m.revertToOriginal(), m.undo(); }, true, true },
    };
    const QString photo = TestImages::writePattern(path("photo.png"), 3600, 2400);
    open(photo);
    // Far enough apart that neither pass touches the centre of the other, so each spot tells about
    // its own pass.
    const QPointF first(500, 500), second(2200, 1300);
    erase(first, 120);
    erase(second, 120);
    const PixelImage original = fullSize(photo);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.steps(*m_model);
        // A new name for each row, so a file left by an earlier row can't be taken for this one's
        // result.
        const QString file = path(QStringLiteral("out%1.png").arg(n++));
        ASSERT_TRUE(exportTo(file));
        const PixelImage result = fullSize(file);
        ASSERT_EQ(result.width, 3600);
        for (const auto& [centre, erased] : { std::pair { first, row.firstErased }, { second, row.secondErased } }) {
            const QPoint at = full(centre);
            // The middle of a disc is checked, well away from the edge where old and new pixels
            // may blend.
            const Rgb got = rgbAt(result, at.x(), at.y());
            const Rgb untouched = rgbAt(original, at.x(), at.y());
            if (erased)
                EXPECT_TRUE(isGreen(got)) << centre.x();
            else
                EXPECT_EQ(std::tie(got.r, got.g, got.b), std::tie(untouched.r, untouched.g, untouched.b)) << centre.x();
        }
        // Back to both passes for the next row.
        while (m_model->canRedo())
            m_model->redo();
    }
}

TEST_F(FullSizeExport, APhotoThatWasNeverShrunkExportsTheCurrentPhotoItself)
{
    // Small enough to be edited at its own size, so the working copy already is the result.
    open(TestImages::writePattern(path("small.png"), 640, 480));
    erase(QPointF(300, 200), 90);
    ASSERT_TRUE(exportTo(path("small-erased.png")));
    const PixelImage result = fullSize(path("small-erased.png"));
    EXPECT_EQ(result.width, 640);
    EXPECT_EQ(result.height, 480);
    // Byte for byte the editor's photo, which PNG keeps without loss. Replaying the pass would at
    // best arrive at the same pixels again.
    EXPECT_TRUE(result.data == m_model->current()->data);
}

TEST_F(FullSizeExport, AnOrientedJpegKeepsItsMetadataUprightAtFullSize)
{
    // The marker in dc:format is what the test looks for in the exported file, to see that the
    // packet was carried over.
    const QByteArray xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"kestro-export-marker\"/>"
                           "</rdf:RDF></x:xmpmeta>";
    // Stored 3400 × 2000 and turned a quarter: upright 2000 × 3400.
    open(TestImages::writePatternWithMetadata(path("camera.jpg"), 3400, 2000, 6, xmp));
    EXPECT_EQ(m_model->photoSize().width, 2000);
    EXPECT_EQ(m_model->photoSize().height, 3400);
    erase(QPointF(600, 900), 150);
    // Opening and erasing ask for no destination, so the single name found below comes from the
    // export.
    EXPECT_EQ(m_chooser.proposedNames.size(), 0);
    ASSERT_TRUE(exportTo(path("camera-erased.jpg")));
    EXPECT_EQ(m_chooser.proposedNames, QStringList { path("camera-erased.jpg") });

    const TestImages::Stored stored = TestImages::readStored(path("camera-erased.jpg"));
    EXPECT_EQ(stored.pixels.width, 2000);
    EXPECT_EQ(stored.pixels.height, 3400);
    // In EXIF, 1 means upright. The exported pixels are already turned, so keeping the 6 would
    // make viewers turn them a second time.
    EXPECT_EQ(stored.orientation, 1);
    EXPECT_TRUE(stored.exif.contains("Kestro Test Camera"));
    EXPECT_TRUE(stored.xmp.contains("kestro-export-marker"));
    EXPECT_FALSE(stored.icc.isEmpty());
    const QPoint centre = full(QPointF(600, 900));
    const Rgb erased = rgbAt(stored.pixels, centre.x(), centre.y());
    // JPEG is lossy, so the green is accepted within 20 instead of the 5 that isGreen allows.
    EXPECT_LT(erased.r, 20);
    EXPECT_GT(erased.g, 235);
}

// Whatever goes wrong, nothing is written, the editor is as it was and the
// message says what happened.
TEST_F(FullSizeExport, FailuresWriteNothingAndChangeNothing)
{
    // One way for an export to fail. The break is made after the erase, when the photo is already
    // open and the editor has something to lose.
    struct Row {
        const char* name;
        // Breaks something; returns the destination.
        std::function<QString(FullSizeExport&)> breakIt;
        const char* messagePart;
    };
    // The first two rows fail when the photo is read again, the last two because of the
    // destination. Files can't be created in /proc, not even by root, and the message for .bmp
    // names extensions that would work.
    const std::vector<Row> rows = {
        { "photo vanished",
            [](FullSizeExport& t) {
                QFile::remove(t.path("photo.png"));
                return t.path("out.png");
            },
            "no longer where it was opened from" },
        { "photo changed",
            [](FullSizeExport& t) {
                TestImages::writePattern(t.path("photo.png"), 3300, 2200);
                return t.path("out.png");
            },
            "has changed since it was opened" },
        { "folder that takes no file", [](FullSizeExport&) { return QStringLiteral("/proc/kestro-export.png"); },
            "/proc" },
        { "name the writer doesn't know", [](FullSizeExport& t) { return t.path("out.bmp"); }, ".png, .jpg" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Written anew for every row, since a row may have removed or replaced the photo.
        open(TestImages::writePattern(path("photo.png"), 3300, 2200));
        erase(QPointF(800, 600), 120);
        const EditorState before = state();
        // Hidden files are listed too, so a temporary file left behind under a dotted name would
        // be noticed.
        const QStringList filesBefore = QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden);
        const QString destination = row.breakIt(*this);

        // The helper waits for the end, so a failure has been reported and nothing is running when
        // the checks begin.
        EXPECT_FALSE(exportTo(destination));
        EXPECT_FALSE(QFileInfo::exists(destination));
        ASSERT_TRUE(m_model->message().has_value());
        EXPECT_TRUE(m_model->message()->contains(QLatin1String(row.messagePart))) << m_model->message()->toStdString();
        EXPECT_EQ(state(), before);
        QStringList filesAfter = QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden);
        // The photo is left out of both lists, because the first row removes it on purpose.
        filesAfter.removeAll(QStringLiteral("photo.png"));
        QStringList expected = filesBefore;
        expected.removeAll(QStringLiteral("photo.png"));
        EXPECT_EQ(filesAfter, expected);
    }
}

// A full disk shows only when the file is written; a small filesystem of its
// own needs the rights to mount one.
TEST_F(FullSizeExport, AFullDiskLeavesNoFile)
{
    QTemporaryDir mountPoint;
    // The user is checked first, so mount isn't even tried without root. It can still be refused
    // to root, for example in a container, and then the test is skipped too.
    if (::geteuid() != 0
        || ::mount("kestro-test", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=32k") != 0)
        GTEST_SKIP() << "mounting a small filesystem needs root";
    open(TestImages::writePattern(path("photo.png"), 3300, 2200));
    erase(QPointF(800, 600), 120);
    const EditorState before = state();
    const QString destination = QDir(mountPoint.path()).filePath("out.png");
    // The results are collected first and checked after the unmount. A failing ASSERT in between
    // would leave the filesystem mounted.
    const bool written = exportTo(destination);
    const QStringList left = QDir(mountPoint.path()).entryList(QDir::Files | QDir::Hidden);
    const std::optional<QString> message = m_model->message();
    ::umount(QFile::encodeName(mountPoint.path()).constData());

    EXPECT_FALSE(written);
    // A write that ran out of space must take its partial file away again.
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->contains(destination)) << message->toStdString();
    EXPECT_EQ(state(), before);
}

TEST_F(FullSizeExport, CancellingWritesNothing)
{
    open(TestImages::writePattern(path("photo.png"), 4000, 3000));
    // Two passes give the cancelled export work that it has not finished when the cancel arrives.
    erase(QPointF(700, 700), 150);
    erase(QPointF(1700, 1200), 150);
    const EditorState before = state();
    // The steps of exportTo are done by hand here, because that helper waits for the end and
    // leaves no room to cancel.
    QSignalSpy exported(m_model.get(), &KestroModel::exported);
    m_chooser.exportAnswer = path("out.png");
    m_model->exportPhoto();
    ASSERT_TRUE(m_model->isExporting());
    m_model->cancelExport();
    // The export stays running until its job has noticed the cancel, and this is the state in
    // between.
    EXPECT_TRUE(m_model->exportCancelling());
    ASSERT_TRUE(waitFor([this] { return !m_model->isExporting(); }));
    // The job itself has ended as well, so no file can appear after the checks below.
    NetworkThread::instance().waitForIdle();

    EXPECT_EQ(exported.size(), 0);
    // The user asked for it, so a cancel is not reported like a failure.
    EXPECT_FALSE(m_model->message().has_value());
    EXPECT_EQ(QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "photo.png" });
    EXPECT_EQ(state(), before);
}

// The two share the network thread and never run at once: each is refused
// with a message while the other runs.
TEST_F(FullSizeExport, EraseAndExportAreNeverRunTogether)
{
    open(TestImages::writePattern(path("photo.png"), 3300, 2200));
    erase(QPointF(800, 600), 120);

    // Painted before the export starts, so there is something to erase and the running export is
    // the one reason left to refuse it.
    ASSERT_TRUE(m_model->beginStroke());
    m_model->mask()->stamp(QPointF(1500, 900), 100, 0.35);
    m_chooser.exportAnswer = path("out.png");
    m_model->exportPhoto();
    ASSERT_TRUE(m_model->isExporting());
    m_model->erase();
    EXPECT_FALSE(m_model->isBusy());
    ASSERT_TRUE(m_model->message().has_value());
    EXPECT_TRUE(m_model->message()->contains(QLatin1String("export is running")));
    ASSERT_TRUE(waitFor([this] { return !m_model->isExporting(); }));
    // The refused erase did not disturb the export, which still wrote its file.
    EXPECT_TRUE(QFileInfo::exists(path("out.png")));

    // Starts without a new stroke: the refusal above left the painted mask in place.
    m_model->erase();
    ASSERT_TRUE(m_model->isBusy());
    m_model->exportPhoto();
    EXPECT_FALSE(m_model->isExporting());
    // Still the one question from the first export. The second was refused before the chooser was
    // asked.
    EXPECT_EQ(m_chooser.proposedNames.size(), 1);
    ASSERT_TRUE(m_model->message().has_value());
    EXPECT_TRUE(m_model->message()->contains(QLatin1String("erase is running")));
    ASSERT_TRUE(waitFor([this] { return !m_model->isBusy(); }));
}

TEST_F(FullSizeExport, PastedDataIsKeptAndExportedAtItsFullSize)
{
    TestImages::writePattern(path("pasted.png"), 3500, 2000);
    m_model->loadData(TestImages::readAll(path("pasted.png")));
    ASSERT_TRUE(waitForOpen(*m_model));
    // With the file gone, the export can only work from the bytes that were pasted.
    QFile::remove(path("pasted.png"));
    erase(QPointF(1000, 800), 120);
    ASSERT_TRUE(exportTo(path("untitled.png")));
    // Pasted data has no path, so the proposed name has no folder either.
    EXPECT_EQ(m_chooser.proposedNames, QStringList { "Untitled-erased.png" });
    const PixelImage result = fullSize(path("untitled.png"));
    EXPECT_EQ(result.width, 3500);
    EXPECT_EQ(result.height, 2000);
    const QPoint centre = full(QPointF(1000, 800));
    EXPECT_TRUE(isGreen(rgbAt(result, centre.x(), centre.y())));
}

// The passes belong to the photo they were made on: a photo opened after
// them exports as it was read.
TEST_F(FullSizeExport, APhotoOpenedAfterErasingAnotherExportsUntouched)
{
    open(TestImages::writePattern(path("first.png"), 640, 480));
    erase(QPointF(300, 200), 90);
    const QString second = TestImages::writePattern(path("second.png"), 3300, 2200);
    open(second);
    // Opening a photo drops the passes of the one before. Replaying the first photo's mask here
    // would leave a green disc in the second.
    ASSERT_TRUE(m_model->passMasks().isEmpty());
    ASSERT_TRUE(exportTo(path("second-erased.png")));
    // This photo has never been erased on, so its export must decode to the same pixels as the
    // file itself.
    EXPECT_TRUE(fullSize(path("second-erased.png")).data == fullSize(second).data);
}

// An erase started while the export dialog was open runs alone: the export
// is refused with a message, and nothing is written.
TEST_F(FullSizeExport, AnEraseStartedWhileTheDialogIsOpenKeepsTheExportBack)
{
    open(TestImages::writePattern(path("photo.png"), 640, 480));
    ASSERT_TRUE(m_model->beginStroke());
    m_model->mask()->stamp(QPointF(300, 200), 90, 0.35);
    // Called from inside the question, so the erase starts after the export was asked for but
    // before it has a destination. The model therefore has to check for a running erase again once
    // the dialog is closed.
    m_chooser.whileAsking = [this] { m_model->erase(); };
    m_chooser.exportAnswer = path("out.png");
    m_model->exportPhoto();
    m_chooser.whileAsking = nullptr;
    EXPECT_TRUE(m_model->isBusy());
    EXPECT_FALSE(m_model->isExporting());
    ASSERT_TRUE(m_model->message().has_value());
    EXPECT_TRUE(m_model->message()->contains(QLatin1String("erase is running")));
    ASSERT_TRUE(waitFor([this] { return !m_model->isBusy(); }));
    NetworkThread::instance().waitForIdle();
    // Checked after the erase and the network thread are done, so an export that was merely put
    // off would show as well.
    EXPECT_FALSE(QFileInfo::exists(path("out.png")));
    EXPECT_EQ(m_model->passes(), 1);
}

// PhotoExport::run on its own: a small photo on disk, a working copy of half
// its size, and a network that fills with green.
class ExportRun : public ::testing::Test {
protected:
    // No model takes part here: the network is loaded directly and the job is run by the test
    // itself. The pattern is kept as decoded pixels to compare exports with.
    void SetUp() override
    {
        m_network = Lama::load(TestNetworks::constantColour(m_files.path(), 0, 1, 0));
        ASSERT_TRUE(m_network);
        m_photo = TestImages::writePattern(path("photo.png"), 340, 200);
        m_original = fullSize(m_photo);
    }
    QString path(const QString& name) const { return m_files.filePath(name); }

    // A job for the photo with `passes` erases of a square on the working
    // copy, to "out.png".
    PhotoExport::Job job(int passes) const
    {
        // Working copy and photo differ by a factor of 2: 170 × 100 against 340 × 200.
        PhotoExport::Job job;
        job.source = PhotoSource::ofFile(m_photo);
        job.source.size = { 340, 200 };
        // Plain white, unlike the pattern on disk. An export that took its pixels from the working
        // copy instead of the file would be found out.
        job.current = PixelImage(170, 100, QByteArray(170 * 100 * 4, char(255)));
        MaskStore mask(170, 100);
        for (int i = 0; i < passes; ++i) {
            // One mask serves all passes, so it is emptied first; otherwise a later pass would
            // contain the earlier stamps too.
            mask.clear();
            // Centres at x = 30, 70 and 110 with a diameter of 20, so the stamps don't touch.
            mask.stamp(QPointF(30 + 40 * i, 50), 20, 0.35);
            job.passes.append(EraseReplay::keep(mask.gray(), 170, 100));
        }
        job.network = m_network;
        job.destination = path("out.png");
        return job;
    }

    QTemporaryDir m_files;
    std::shared_ptr<LamaNetwork> m_network;
    QString m_photo;
    PixelImage m_original;
};

TEST_F(ExportRun, ProgressCountsThePassesAndEndsWithWriting)
{
    // Collects the reports in the order they come. The watch's second member, the question whether
    // to cancel, is left empty.
    std::vector<PhotoExport::Progress> told;
    const PhotoExport::Watch watch { [&](const PhotoExport::Progress& p) { told.push_back(p); }, {} };
    ASSERT_TRUE(std::holds_alternative<PhotoExport::Written>(PhotoExport::run(job(3), watch)));
    using P = PhotoExport::Progress;
    // Passes are counted from 1 while erasing. Reading reports 0 because no pass has begun, and
    // writing keeps the last number.
    const std::vector<P> expected { { P::Reading, 0, 3 }, { P::Erasing, 1, 3 }, { P::Erasing, 2, 3 },
        { P::Erasing, 3, 3 }, { P::Writing, 3, 3 } };
    EXPECT_EQ(told, expected);
    const PixelImage result = fullSize(path("out.png"));
    ASSERT_EQ(result.width, 340);
    // The stamps' centres at twice the size: 30, 70 and 110 become 60, 140 and 220, and y = 50
    // becomes 100.
    for (const int x : { 60, 140, 220 })
        EXPECT_TRUE(isGreen(rgbAt(result, x, 100))) << x;
}

// Which jobs are written, and why the others are not.
TEST_F(ExportRun, WhatIsWrittenAndWhatIsRefused)
{
    struct Row {
        const char* name;
        std::function<void(PhotoExport::Job&)> change;
        // Empty when the export is written.
        const char* messagePart;
    };
    // The pixel limit is 32768 × 32768 = 1,073,741,824. A size of exactly that passes the limit
    // and is refused later, because the file on disk is 340 × 200. One more row makes
    // 1,073,774,592, which is refused for its size.
    const std::vector<Row> rows = {
        { "no passes and no network", [](PhotoExport::Job& j) { j.passes.clear(), j.network.reset(); }, "" },
        { "passes and no network", [](PhotoExport::Job& j) { j.network.reset(); }, "Download the inpainting model" },
        // Another picture under the same name, length and time.
        { "another size under the same stamp",
            [](PhotoExport::Job& j) {
                // One pixel wider than the file really is, so the size alone must give the change
                // away.
                j.source.size = { 341, 200 };
            },
            "has changed since it was opened" },
        { "at the pixel limit",
            [](PhotoExport::Job& j) {
                j.source.size = { 32768, 32768 };
            },
            "has changed since it was opened" },
        { "a row past the pixel limit",
            [](PhotoExport::Job& j) {
                j.source.size = { 32768, 32769 };
            },
            "more than the 1073 an export opens" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new job for every row, so a change made by one row doesn't reach the next.
        PhotoExport::Job j = job(2);
        row.change(j);
        const PhotoExport::Outcome outcome = PhotoExport::run(j);
        if (*row.messagePart == '\0') {
            ASSERT_TRUE(std::holds_alternative<PhotoExport::Written>(outcome));
            // Without passes the photo comes out as it was read, and no network is needed for
            // that.
            EXPECT_TRUE(fullSize(path("out.png")).data == m_original.data);
            // Removed so that the later rows can check that no file was written.
            QFile::remove(path("out.png"));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<QString>(outcome));
        EXPECT_TRUE(std::get<QString>(outcome).contains(QLatin1String(row.messagePart)))
            << std::get<QString>(outcome).toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("out.png")));
    }
}

// The dialog has asked whether to replace the file; the export replaces it.
TEST_F(ExportRun, AnExistingFileIsReplaced)
{
    QFile existing(path("out.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("an older export");
    // Closed before the export, so the old bytes are on disk and no handle is open when the file
    // is replaced.
    existing.close();
    ASSERT_TRUE(std::holds_alternative<PhotoExport::Written>(PhotoExport::run(job(1))));
    // The old content was no picture, so a width of 340 can come only from the new export.
    EXPECT_EQ(fullSize(path("out.png")).width, 340);
}

// A cancel that comes while the last pass runs still writes nothing.
TEST_F(ExportRun, CancellingInTheLastPassWritesNothing)
{
    bool cancelled = false;
    const PhotoExport::Watch watch { [&](const PhotoExport::Progress& p) {
                                        // Turns true at the report for pass 2 of 2 and stays true
                                        // through later reports.
                                        cancelled |= p.phase == PhotoExport::Progress::Erasing && p.pass == p.passes;
                                    },
        [&] { return cancelled; } };
    // A cancel has an outcome of its own, apart from the text of a failure, so the caller can keep
    // quiet about it.
    EXPECT_TRUE(std::holds_alternative<EraseReplay::Cancelled>(PhotoExport::run(job(2), watch)));
    // Makes sure that the last pass was reached and the run didn't stop for another reason before
    // it.
    EXPECT_TRUE(cancelled);
    // The filter leaves aside the photo and the network file, which lie in the same folder.
    EXPECT_EQ(QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("out")), QStringList());
}

// Extensions such as .JPG, .webp and .tif are kept as spelled, while .heic and a missing extension
// become .png. Just the last dot counts, so old.photo.png becomes old.photo-erased.png.
TEST(ExportName, IsThePhotosOwnWithErasedBeforeItsExtension)
{
    const struct {
        const char* photo;
        const char* proposed;
    } rows[] = {
        { "/photos/IMG_0001.JPG", "/photos/IMG_0001-erased.JPG" },
        { "/photos/beach.webp", "/photos/beach-erased.webp" },
        { "/photos/scan.tif", "/photos/scan-erased.tif" },
        { "/photos/old.photo.png", "/photos/old.photo-erased.png" },
        { "/photos/phone.heic", "/photos/phone-erased.png" },
        { "/photos/noextension", "/photos/noextension-erased.png" },
    };
    for (const auto& row : rows) {
        PhotoSource source;
        // None of these files exists; the name is worked out from the path alone.
        source.path = QString::fromUtf8(row.photo);
        EXPECT_EQ(PhotoExport::proposedName(source), QString::fromUtf8(row.proposed));
    }
    // Data without a path gets a fixed name.
    EXPECT_EQ(PhotoExport::proposedName(PhotoSource::ofData("bytes")), "Untitled-erased.png");
}

} // namespace
