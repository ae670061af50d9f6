/*
 * Drives a KestroModel through erasing, undo, redo, revert, comparison and saving, with small
 * generated networks whose output is known in advance. The fixture copies a network into a data
 * folder, builds the model on it, opens a patterned photo and waits for ready. A test then paints
 * on the mask, starts an erase and lets the event loop run until the model is no longer busy. The
 * inference runs on the network thread shared by the process, while the completion reaches the
 * model through the event loop, so a test that doesn't wait sees the state in between.
 */
#include "LoopbackServer.h"
#include "ObservedChanges.h"
#include "OpenWait.h"
#include "TestImages.h"
#include "TestNetworks.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "image/ImageCodec.h"
#include "network/Lama.h"
#include "network/NetworkThread.h"
#include "platform/FileChooser.h"
#include "provisioning/LamaSource.h"
#include "provisioning/ModelManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

using State = ModelManager::State;

using TestImages::Rgb;
using TestImages::rgbAt;

// Events are processed while it waits, so completions posted to this thread can arrive. It returns
// false after 60 seconds, and callers have to assert on that.
bool waitFor(const std::function<bool()>& condition)
{
    // Loading and running a small network takes well under a second; the
    // limit only keeps a broken build from hanging.
    return QTest::qWaitFor(condition, 60000);
}

// A model whose data folder holds `network` as the installed LaMa.pt, ready,
// with a 64 × 48 photo open.
class Erase : public ::testing::Test {
protected:
    // Can be called again within one test: the new model replaces the earlier one. The network
    // file has to be in place before the model is built, because the model gets the folder in its
    // constructor and nothing here asks it to load later.
    void start(const std::function<QString(const QString& dir)>& network)
    {
        // QFile::copy refuses to overwrite, so a second start in the same test would fail without
        // this.
        QFile::remove(m_data.filePath("LaMa.pt"));
        ASSERT_TRUE(QFile::copy(network(m_files.path()), m_data.filePath("LaMa.pt")));
        // The new model is built before the assignment destroys the old one, so for a moment both
        // exist.
        m_model = std::make_unique<KestroModel>(LamaSource {}, m_data.path());
        m_model->load(TestImages::writePattern(m_files.filePath("photo.png"), 64, 48));
        ASSERT_TRUE(waitForOpen(*m_model));
        ASSERT_TRUE(m_model->hasImage());
        // Set once the photo is open, so the redraws of opening are not counted.
        m_model->setRedraw([this] { ++m_redraws; });
        // Without this wait an erase could meet a network that is still loading and be refused
        // with a message.
        ASSERT_TRUE(waitFor([this] { return m_model->lama().state().kind == State::Ready; }));
    }
    void startGreen()
    {
        start([](const QString& d) { return TestNetworks::constantColour(d, 0, 1, 0); });
    }

    // The default point is the centre of the 64 × 48 photo. Each call begins a stroke of its own,
    // which adds one undo record, and the mask keeps what was painted before.
    void paint(QPointF at = QPointF(32, 24))
    {
        ASSERT_TRUE(m_model->beginStroke());
        m_model->mask()->stamp(at, 8, 0.35);
    }
    // Erases and waits for the completion.
    void eraseAndWait()
    {
        // The erase only starts here. Checking for busy straight away catches an erase that was
        // refused, which would otherwise pass the wait below at once.
        m_model->erase();
        ASSERT_TRUE(m_model->isBusy());
        ASSERT_TRUE(waitFor([this] { return !m_model->isBusy(); }));
    }

    // Members are destroyed in reverse order, so the model goes before the two folders it reads
    // from.
    QTemporaryDir m_files;
    QTemporaryDir m_data;
    std::unique_ptr<KestroModel> m_model;
    // Redraw callbacks since the last start; tests compare it with a value they noted earlier.
    int m_redraws = 0;
};

TEST_F(Erase, SuccessInstallsTheFilledPhotoAsOneUndoableStep)
{
    startGreen();
    const PixelImage before = *m_model->current();
    paint();
    // Noted before the erase, because the completion empties the mask and undo has to bring
    // exactly these bytes back.
    const QByteArray painted = m_model->mask()->gray();
    const int redraws = m_redraws;

    {
        // The window refreshes only for what changed.
        ObservedChanges observed(*m_model);
        eraseAndWait();
        EXPECT_EQ(observed.idle(), 0);
        EXPECT_GT(observed.changes(), 0);
    }
    // The count of completed erases. It is checked again after the undo below, where it is still
    // 1.
    EXPECT_EQ(m_model->passes(), 1);
    EXPECT_TRUE(m_model->edited());
    EXPECT_FALSE(m_model->maskHasPaint());
    EXPECT_FALSE(m_model->mask()->hasPaint());
    EXPECT_TRUE(m_model->canUndo());
    EXPECT_FALSE(m_model->canRedo());
    EXPECT_EQ(m_model->progress(), 1.0);
    EXPECT_FALSE(m_model->message().has_value());
    // The whole completion costs one redraw, although photo, mask and history all change.
    EXPECT_EQ(m_redraws, redraws + 1);
    // The network answers (0, 1, 0) everywhere, so the painted centre turns green within a small
    // rounding margin. The stamp reaches 4 pixels from (32, 24), so (2, 2), about 37 pixels away,
    // must keep its value.
    const Rgb centre = rgbAt(*m_model->current(), 32, 24);
    EXPECT_LT(centre.r, 5);
    EXPECT_GT(centre.g, 250);
    EXPECT_EQ(rgbAt(*m_model->current(), 2, 2).g, rgbAt(before, 2, 2).g);
    // The image shown on screen is kept apart from the pixel data, so both are checked for the
    // same change.
    EXPECT_EQ(m_model->currentImage().pixelColor(32, 24).green(), centre.g);
    const PixelImage erased = *m_model->current();

    // One undo returns the photo and the painted mask together. If they were separate steps, the
    // mask would still be empty here.
    m_model->undo();
    EXPECT_EQ(m_model->current()->data, before.data);
    EXPECT_EQ(m_model->mask()->gray(), painted);
    EXPECT_TRUE(m_model->maskHasPaint());
    EXPECT_FALSE(m_model->edited());
    EXPECT_EQ(m_model->passes(), 1);
    EXPECT_EQ(m_model->currentImage().pixelColor(32, 24).green(), rgbAt(before, 32, 24).g);

    // Redo puts the erased bytes back without running the network: nothing is waited for between
    // the call and the checks.
    m_model->redo();
    EXPECT_EQ(m_model->current()->data, erased.data);
    EXPECT_FALSE(m_model->mask()->hasPaint());
    EXPECT_TRUE(m_model->edited());
}

// The model warms the network up behind ready, on the network thread; an
// erase (anything posted there) stops that run instead of queueing behind it.
TEST_F(Erase, TheWarmUpBehindReadyGivesWayToWhatIsPosted)
{
    // Its forward, the warm-up's, would take many minutes.
    start([](const QString& d) { return TestNetworks::slowToRun(d, 5'000'000); });
    // The warm-up already occupies the thread when ready is seen. If this were idle, the rest of
    // the test would prove nothing.
    EXPECT_FALSE(NetworkThread::instance().isIdle());
    // Atomic because the posted job writes it on the network thread while this thread polls it.
    std::atomic<bool> ran = false;
    NetworkThread::instance().post([&] { ran = true; });
    // Twenty seconds is far less than the forward would need, so getting here in time means that
    // the run was stopped and not waited out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 20'000));
    EXPECT_TRUE(QTest::qWaitFor([] { return NetworkThread::instance().isIdle(); }, 20'000));
}

// A new precision runs other kernels: the model warms them up the same way,
// and that run gives way too.
TEST_F(Erase, ANewPrecisionWarmsTheNetworkUpAgain)
{
    start([](const QString& d) { return TestNetworks::slowToRun(d, 5'000'000); });
    // Posting an empty job ends the warm-up that follows ready. Once the thread is idle, later
    // activity can come only from the change of precision.
    NetworkThread::instance().post([] {});
    ASSERT_TRUE(QTest::qWaitFor([] { return NetworkThread::instance().isIdle(); }, 20'000));

    // The precision is read without a model, so it belongs to the process and not to this fixture.
    // The old value is noted here and put back at the end for the tests that follow.
    const bool wasFull = Lama::precision() == LamaPrecision::Full;
    m_model->setFullPrecision(!wasFull);
    EXPECT_FALSE(NetworkThread::instance().isIdle());
    std::atomic<bool> ran = false;
    NetworkThread::instance().post([&] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 20'000));
    EXPECT_TRUE(QTest::qWaitFor([] { return NetworkThread::instance().isIdle(); }, 20'000));

    // The same precision again changes nothing.
    m_model->setFullPrecision(!wasFull);
    // Checked without waiting: a second warm-up would already show, as it does after the first
    // change above.
    EXPECT_TRUE(NetworkThread::instance().isIdle());
    // Putting the precision back starts one more long warm-up. The empty job makes it give way,
    // otherwise waitForIdle would sit through the entire forward.
    m_model->setFullPrecision(wasFull);
    NetworkThread::instance().post([] {});
    NetworkThread::instance().waitForIdle();
}

TEST_F(Erase, PassesCountAndEditedFollowsTheBytes)
{
    startGreen();
    paint(QPointF(16, 16));
    eraseAndWait();
    paint(QPointF(48, 32));
    eraseAndWait();
    EXPECT_EQ(m_model->passes(), 2);
    // Two strokes and two erases, one record each.
    EXPECT_EQ(m_model->undoCount(), 4);

    m_model->undo(); // the second erase
    // The first erase is still in the photo, so it differs from the opened one.
    EXPECT_TRUE(m_model->edited());
    m_model->undo(); // its stroke
    m_model->undo(); // the first erase
    // Three steps back leave just the first stroke in the history, and a stroke changes the mask
    // but not the photo.
    EXPECT_FALSE(m_model->edited());
    // Undo doesn't lower the count: it tells how many erases were completed, not how many are
    // visible.
    EXPECT_EQ(m_model->passes(), 2);
    m_model->redo();
    EXPECT_TRUE(m_model->edited());

    // A photo opened after the erases starts counting again.
    m_model->load(TestImages::writePattern(m_files.filePath("next.png"), 40, 30));
    ASSERT_TRUE(waitForOpen(*m_model));
    // The history is cleared as part of taking over the new photo, so an empty one shows that the
    // photo has been replaced.
    ASSERT_TRUE(waitFor([this] { return m_model->undoCount() == 0; }));
    EXPECT_EQ(m_model->passes(), 0);
}

TEST_F(Erase, EditedAndTheShownImageFollowTheBytesNotTheBuffer)
{
    // A network that hands its picture back unchanged fills a 512 × 512
    // photo with its own pixels: a new buffer of the opened photo's bytes.
    start([](const QString& d) { return TestNetworks::passThrough(d); });
    // Replaces the 64 × 48 photo that start opened.
    m_model->load(TestImages::writePattern(m_files.filePath("square.png"), 512, 512));
    ASSERT_TRUE(waitForOpen(*m_model));
    paint(QPointF(256, 256));
    eraseAndWait();
    ASSERT_EQ(m_model->current()->data, m_model->original()->data);
    // The bytes are equal but the buffers are not. Without this the test could not tell a
    // comparison of bytes from one of pointers.
    ASSERT_NE(m_model->current()->data.constData(), m_model->original()->data.constData());
    // Right after an erase the photo counts as edited even though its bytes came back the same.
    // The comparison by bytes shows after the undo and redo below, where the same photo is no
    // longer edited.
    EXPECT_TRUE(m_model->edited());

    m_model->undo();
    EXPECT_FALSE(m_model->edited());
    // QImage gives a new key to a new or changed image, so an equal key after the redo means that
    // the shown image was kept and not built again.
    const qint64 shown = m_model->currentImage().cacheKey();
    m_model->redo();
    EXPECT_FALSE(m_model->edited());
    EXPECT_EQ(m_model->currentImage().cacheKey(), shown);
}

TEST_F(Erase, RevertRestoresTheOpenedPhotoAsOneUndoableStep)
{
    startGreen();
    paint();
    eraseAndWait();
    const PixelImage erased = *m_model->current();
    paint(QPointF(10, 10));
    // Three records by now: a stroke, an erase and a second stroke. The revert makes it four.
    const int undos = m_model->undoCount();

    m_model->revertToOriginal();
    EXPECT_EQ(m_model->undoCount(), undos + 1);
    // Equal pointers show that the revert shares the opened photo's buffer and makes no copy of
    // it.
    EXPECT_EQ(m_model->current()->data.constData(), m_model->original()->data.constData());
    EXPECT_EQ(m_model->currentImage().cacheKey(), m_model->originalImage().cacheKey());
    EXPECT_FALSE(m_model->edited());
    EXPECT_FALSE(m_model->maskHasPaint());
    // A revert is a step in the history but not a pass.
    EXPECT_EQ(m_model->passes(), 1);

    // Nothing is left to revert, so the second call must not add a record that undoes nothing.
    m_model->revertToOriginal();
    EXPECT_EQ(m_model->undoCount(), undos + 1);

    // The stroke painted after the erase was part of the state before the revert, so it comes back
    // along with the erased photo.
    m_model->undo();
    EXPECT_EQ(m_model->current()->data, erased.data);
    EXPECT_TRUE(m_model->mask()->hasPaint());
    EXPECT_TRUE(m_model->edited());
}

TEST_F(Erase, ComparisonEndsWhenThePhotoIsNoLongerEdited)
{
    // One way back from the erased photo to the opened one. The comparison must end on every one
    // of them, whichever method brings the photo back.
    struct Case {
        const char* name;
        std::function<void(KestroModel&)> prepare; // from the erased photo, compared
        std::function<void(KestroModel&)> back; // to the opened photo
    };
    const Case cases[] = {
        { "undo", nullptr, [](KestroModel& m) { m.undo(); } },
        { "revert", nullptr, [](KestroModel& m) { m.revertToOriginal(); } },
        { "redo of a revert",
            [](KestroModel& m) {
                // Leaves the erased photo showing with the revert waiting as the next redo, so
                // back can reach the opened photo by redo.
                m.revertToOriginal();
                m.undo();
            },
            [](KestroModel& m) { m.redo(); } },
    };
    startGreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file was written by start. Loading it again gives each case a fresh history on the
        // same model.
        m_model->load(m_files.filePath("photo.png"));
        ASSERT_TRUE(waitForOpen(*m_model));
        ASSERT_TRUE(waitFor([this] { return m_model->undoCount() == 0; }));
        paint();
        eraseAndWait();
        // An empty std::function throws when called, so cases without preparation are skipped
        // here.
        if (c.prepare)
            c.prepare(*m_model);
        ASSERT_TRUE(m_model->edited());
        m_model->setCompare(true);
        ASSERT_TRUE(m_model->compare());
        // No stroke can begin while the opened photo is shown for comparison.
        ASSERT_FALSE(m_model->beginStroke());

        c.back(*m_model);
        EXPECT_FALSE(m_model->edited());
        EXPECT_FALSE(m_model->compare());
        // Accepted again, which shows that the comparison has really ended and no longer holds
        // strokes back.
        EXPECT_TRUE(m_model->beginStroke());
    }
}

TEST_F(Erase, AMessageAboutTheNetworkGoesWhenItsStateChanges)
{
    // A download that never ends, so the manager stays downloading.
    LoopbackServer server;
    server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::stalled(QByteArray(4096, 'x'), 16));
    // One state in which an erase is refused with a message, and the change of state that must
    // clear it. A null network leaves the data folder empty, a null before takes the state as it
    // is, and a null change lets the manager move on by itself.
    struct Case {
        const char* name;
        std::function<QString(const QString&)> network;
        // Brings the manager to the state the message is about.
        std::function<void(KestroModel&)> before;
        std::function<void(KestroModel&)> change;
        State::Kind after;
    };
    const auto passThrough = [](const QString& d) { return TestNetworks::passThrough(d); };
    // A fatal assertion leaves just the lambda it stands in, so the callers wrap this in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    const auto waitUntil
        = [](KestroModel& m, State::Kind kind) { ASSERT_TRUE(waitFor([&] { return m.lama().state().kind == kind; })); };
    const Case cases[] = {
        { "loading, then ready", passThrough,
            [&](KestroModel& m) {
                waitUntil(m, State::Ready);
                // Loading again from ready puts the manager back into loading, and the erase that
                // follows has to arrive before this load is done. It then becomes ready on its
                // own, so the case needs no change.
                m.lama().loadModel();
            },
            nullptr, State::Ready },
        { "not downloaded, then downloading", nullptr, nullptr, [](KestroModel& m) { m.lama().download(); },
            State::Downloading },
        { "failed, then loading again",
            [](const QString& d) { return TestImages::writeBytes(d + "/broken.pt", "not a network"); },
            [&](KestroModel& m) { waitUntil(m, State::Failed); }, [](KestroModel& m) { m.lama().loadModel(); },
            State::Loading },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the model, so the folder is still there while the model is destroyed. A
        // folder for each case keeps one network file from showing up in the next.
        QTemporaryDir data;
        if (c.network) {
            ASSERT_TRUE(QFile::copy(c.network(m_files.path()), data.filePath("LaMa.pt")));
        }
        KestroModel model(LamaSource { server.url(QStringLiteral("/LaMa.pt")), {} }, data.path());
        model.load(TestImages::writePattern(m_files.filePath("photo.png"), 64, 48));
        ASSERT_TRUE(waitForOpen(model));
        ASSERT_TRUE(waitFor([&] { return model.hasImage(); }));
        if (c.before) {
            ASSERT_NO_FATAL_FAILURE(c.before(model));
        }
        ASSERT_TRUE(model.beginStroke());
        model.mask()->stamp(QPointF(32, 24), 8, 0.35);
        // Refused straight away: a message is set and the model doesn't become busy.
        model.erase();
        ASSERT_TRUE(model.message().has_value());
        ASSERT_FALSE(model.isBusy());

        if (c.change)
            c.change(model);
        ASSERT_NO_FATAL_FAILURE(waitUntil(model, c.after));
        // The text after << is evaluated only when the check fails, that is, when there is a
        // message to dereference.
        EXPECT_FALSE(model.message().has_value()) << model.message()->toStdString();

        // Other messages are not about the network and stay.
        model.loadData(QByteArray("not a photo"));
        ASSERT_TRUE(waitForOpen(model));
        ASSERT_TRUE(waitFor([&] { return model.message().has_value(); }));
        const QString other = *model.message();
        // Both calls act on the network's manager while a message about the photo is showing.
        // Clearing messages on every call or change of state would lose it.
        model.lama().cancelDownload();
        model.lama().loadModel();
        EXPECT_EQ(model.message().value_or(QString()).toStdString(), other.toStdString());
        // Drain the manager's own work before its folder goes.
        waitFor([&] { return model.lama().state().kind != State::Loading; });
    }
}

// Each state other than ready has its own refusal. The photo, the mask and the history must come
// out of it as they went in.
TEST_F(Erase, NetworkNotUsableSetsItsMessageAndRecordsNothing)
{
    // Shared by the first two cases: a download that is still running gives the same advice as one
    // that was never started.
    const QString downloadFirst
        = QStringLiteral("Download the inpainting model first (see the banner above the canvas).");
    // A download that never ends, so the manager stays downloading.
    LoopbackServer server;
    server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::stalled(QByteArray(4096, 'x'), 16));
    struct Case {
        const char* name;
        std::function<QString(const QString&)> network;
        std::function<void(KestroModel&)> prepare;
        State::Kind state;
        // A function and not a string, because the text for a failed load comes from the manager's
        // state and is known only once the load has failed.
        std::function<QString(const KestroModel&)> message;
    };
    const Case cases[] = {
        { "not downloaded", nullptr, nullptr, State::NotDownloaded, [&](const KestroModel&) { return downloadFirst; } },
        { "downloading", nullptr, [](KestroModel& m) { m.lama().download(); }, State::Downloading,
            [&](const KestroModel&) { return downloadFirst; } },
        // Slow to load, so that it is still loading once the photo is open.
        { "still loading", [](const QString& d) { return TestNetworks::slowToLoad(d, 20'000); }, nullptr,
            State::Loading,
            [](const KestroModel&) { return QStringLiteral("The model is still loading. Try again in a moment."); } },
        { "failed to load", [](const QString& d) { return TestImages::writeBytes(d + "/broken.pt", "not a network"); },
            [](KestroModel& m) { waitFor([&] { return m.lama().state().kind == State::Failed; }); }, State::Failed,
            [](const KestroModel& m) { return m.lama().state().failure; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir data;
        if (c.network) {
            ASSERT_TRUE(QFile::copy(c.network(m_files.path()), data.filePath("LaMa.pt")));
        }
        KestroModel model(LamaSource { server.url(QStringLiteral("/LaMa.pt")), {} }, data.path());
        if (c.prepare)
            c.prepare(model);
        // Nothing runs the event loop between construction and this check unless prepare does, so
        // the first and third cases are seen in their starting state.
        ASSERT_EQ(model.lama().state().kind, c.state);
        model.load(TestImages::writePattern(m_files.filePath("photo.png"), 64, 48));
        ASSERT_TRUE(waitForOpen(model));
        ASSERT_TRUE(model.beginStroke());
        model.mask()->stamp(QPointF(32, 24), 8, 0.35);
        const PixelImage before = *model.current();

        model.erase();
        ASSERT_TRUE(model.message().has_value());
        EXPECT_FALSE(model.message()->isEmpty());
        EXPECT_EQ(model.message()->toStdString(), c.message(model).toStdString());
        EXPECT_FALSE(model.isBusy());
        // The stroke's own record; the refused erase adds none.
        EXPECT_EQ(model.undoCount(), 1);
        // The copy taken above shares the photo's buffer, so equal pointers mean that the photo
        // was not even replaced by an equal one.
        EXPECT_EQ(model.current()->data.constData(), before.data.constData());
        EXPECT_TRUE(model.mask()->hasPaint());
        // Drain the manager's own work before its folder goes.
        model.lama().cancelDownload();
        // The stalled download would never leave its state by itself; the cancel above is what
        // lets this wait end before the limit.
        waitFor([&] {
            const State::Kind kind = model.lama().state().kind;
            return kind != State::Loading && kind != State::Downloading;
        });
    }
}

// An erase puts its record into the history when it starts, so a failure has to take that record
// out again. Photo, mask and counters must match the moment before.
TEST_F(Erase, FailingNetworkReportsAndTakesTheRecordBack)
{
    struct Case {
        const char* name;
        std::function<QString(const QString&)> network;
        QString message;
    };
    const Case cases[] = {
        { "the network raises",
            [](const QString& d) { return TestNetworks::failing(d, QStringLiteral("The network broke on purpose.")); },
            QStringLiteral("Erasing failed: RuntimeError: AssertionError: The network broke on purpose.") },
        { "the network's answer is too small",
            [](const QString& d) {
                return TestNetworks::save(d, QStringLiteral("tiny.pt"),
                    QStringLiteral("def forward(self, image, mask):\n    return image[:, :, :1, :1]\n"));
            },
            QStringLiteral("Erasing failed: Unsupported model output.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.network);
        // One stroke stays below the history's limit, and the larger count is there to run into
        // it. The expected count is the smaller of the strokes and maxUndo - 1, since the erase's
        // record pushes out the oldest one in a full history and is then removed itself.
        for (int strokes : { 1, 20 }) {
            SCOPED_TRACE(strokes);
            m_model->load(m_files.filePath("photo.png"));
            ASSERT_TRUE(waitForOpen(*m_model));
            const PixelImage before = *m_model->current();
            // The stamps run from x = 4 to 4 + 19 × 3 = 61, so all twenty are centred inside the
            // 64 pixel wide photo.
            for (int i = 0; i < strokes; ++i)
                paint(QPointF(4 + i * 3, 24));
            const QByteArray painted = m_model->mask()->gray();
            const int redraws = m_redraws;

            eraseAndWait();
            ASSERT_TRUE(m_model->message().has_value());
            EXPECT_EQ(m_model->message()->toStdString(), c.message.toStdString());
            // The oldest record made room for the erase's own, which is gone again.
            EXPECT_EQ(m_model->undoCount(), std::min(strokes, KestroModel::maxUndo - 1));
            EXPECT_EQ(m_model->redoCount(), 0);
            EXPECT_TRUE(m_model->canUndo());
            EXPECT_FALSE(m_model->canRedo());
            EXPECT_EQ(m_model->current()->data.constData(), before.data.constData());
            EXPECT_EQ(m_model->mask()->gray(), painted);
            EXPECT_TRUE(m_model->maskHasPaint());
            EXPECT_FALSE(m_model->edited());
            EXPECT_EQ(m_model->passes(), 0);
            // Back to zero, where a successful erase ends at 1.0.
            EXPECT_EQ(m_model->progress(), 0.0);
            // The photo is the same as before, so there is nothing to draw again.
            EXPECT_EQ(m_redraws, redraws);
        }
    }
}

// While an erase runs, commands that would change the photo, mask or history are ignored without a
// message. Otherwise the completion would install its result over a state it was not made from.
TEST_F(Erase, EverythingElseWaitsWhileBusy)
{
    startGreen();
    paint();
    m_model->erase();
    ASSERT_TRUE(m_model->isBusy());
    EXPECT_EQ(m_model->progress(), 0.0);
    // Already two: the stroke and the running erase, which recorded itself when it started.
    const int undos = m_model->undoCount();
    // Kept for comparing addresses only; it is not read through.
    const char* photo = m_model->current()->data.constData();
    const QByteArray mask = m_model->mask()->gray();

    m_model->erase();
    EXPECT_FALSE(m_model->beginStroke());
    m_model->undo();
    m_model->redo();
    m_model->clearMask();
    m_model->revertToOriginal();
    m_model->load(TestImages::writePattern(m_files.filePath("other.png"), 30, 30));
    ASSERT_TRUE(waitForOpen(*m_model));
    m_model->loadData(TestImages::readAll(m_files.filePath("other.png")));
    ASSERT_TRUE(waitForOpen(*m_model));
    // Even a file that doesn't exist leaves no message, because the request is turned away as a
    // whole.
    m_model->load(m_files.filePath("missing.png"));
    ASSERT_TRUE(waitForOpen(*m_model));
    EXPECT_EQ(m_model->undoCount(), undos);
    EXPECT_EQ(m_model->redoCount(), 0);
    EXPECT_EQ(m_model->current()->data.constData(), photo);
    EXPECT_EQ(m_model->mask()->gray(), mask);
    EXPECT_FALSE(m_model->message().has_value());

    // Zoom and saving stay available.
    m_model->zoomIn();
    EXPECT_EQ(m_model->zoom(), 1.25);

    ASSERT_TRUE(waitFor([this] { return !m_model->isBusy(); }));
    EXPECT_EQ(m_model->passes(), 1);
    // Still the first photo: none of the loads was held back and carried out after the erase.
    EXPECT_EQ(m_model->current()->width, 64);
    EXPECT_TRUE(m_model->beginStroke());
    // Takes back the new stroke. The count then equals the one noted while busy, so the completion
    // added no second record for the erase.
    m_model->undo();
    EXPECT_EQ(m_model->undoCount(), undos);
}

// A save dialog that stays open until the running erase has completed, as
// the modal dialog's event loop lets it.
class SlowSaveDialog : public FileChooser {
public:
    // The model is held by reference and must outlive the dialog.
    SlowSaveDialog(const KestroModel& model, QString answer)
        : m_model(model)
        , m_answer(std::move(answer))
    { }
    std::optional<QString> chooseImageToOpen() override { return std::nullopt; }
    std::optional<QString> choosePNGDestination(const QString&) override
    {
        // Waiting here runs the event loop inside savePNG, so the completion arrives between the
        // question and the answer.
        waitFor([this] { return !m_model.isBusy(); });
        return m_answer;
    }

private:
    const KestroModel& m_model;
    QString m_answer;
};

TEST_F(Erase, ASaveStartedBeforeTheCompletionWritesThePhotoOfThatMoment)
{
    startGreen();
    const PixelImage before = *m_model->current();
    paint();
    SlowSaveDialog dialog(*m_model, m_files.filePath("saved.png"));
    // The model keeps a plain pointer to a local object, so it is reset at the end of the test,
    // before the dialog goes out of scope.
    m_model->setFileChooser(&dialog);
    m_model->erase();
    ASSERT_TRUE(m_model->isBusy());

    m_model->savePNG();
    // The erase did complete while the dialog was open. Without this the file could hold the old
    // photo simply because nothing had changed yet.
    EXPECT_EQ(m_model->passes(), 1);
    EXPECT_NE(m_model->current()->data, before.data);
    const auto saved = ImageCodec::decodeFile(m_files.filePath("saved.png"));
    ASSERT_TRUE(std::holds_alternative<PixelImage>(saved));
    // PNG is lossless, so the file can be compared byte for byte with the photo from before the
    // erase.
    EXPECT_EQ(std::get<PixelImage>(saved).data, before.data);
    m_model->setFileChooser(nullptr);
}

TEST_F(Erase, NothingToEraseDoesNothing)
{
    startGreen();
    // No stroke at all, so the erase has no area to fill.
    m_model->erase();
    EXPECT_FALSE(m_model->isBusy());

    // A stroke that missed the photo: the flag says paint, the mask has none.
    ASSERT_TRUE(m_model->beginStroke());
    // Beginning the stroke is enough to set the flag. The erase therefore has to look at the mask
    // itself to find that nothing was painted.
    m_model->mask()->stamp(QPointF(-100, -100), 8, 0.35);
    ASSERT_TRUE(m_model->maskHasPaint());
    m_model->erase();
    EXPECT_FALSE(m_model->isBusy());
    // Just the stroke that missed; the erase that did nothing left no record.
    EXPECT_EQ(m_model->undoCount(), 1);
    EXPECT_FALSE(m_model->message().has_value());
}

TEST_F(Erase, AModelGoneBeforeTheCompletionDropsTheResult)
{
    startGreen();
    paint();
    m_model->erase();
    ASSERT_TRUE(m_model->isBusy());
    // The redraw callback goes with the model; what it counted stays here.
    auto redraws = std::make_shared<int>(0);
    m_model->setRedraw([redraws] { ++*redraws; });
    // Becomes null when the model is destroyed, which proves that nothing else was keeping it
    // alive.
    QPointer<KestroModel> gone(m_model.get());
    m_model.reset();
    ASSERT_TRUE(gone.isNull());
    // The job still posts its result; with the model gone it is dropped.
    NetworkThread::instance().waitForIdle();
    // Delivers what the job posted to this thread. The second call picks up anything that was
    // queued while the first one ran.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(*redraws, 0);
    // The test holds the last reference, so the callback was released along with the model.
    EXPECT_EQ(redraws.use_count(), 1);
}

} // namespace
