// Edit ▸ Load Mask and Save Mask: a mask image into the painted mask as one
// stroke, and the painted mask out at the photo's full size.

#include "OpenWait.h"
#include "TestImages.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "image/ImageCodec.h"
#include "network/NetworkThread.h"
#include "platform/FileChooser.h"
#include "provisioning/LamaSource.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Answers the file dialogs from plain fields, so loadMask() and saveMask() can run with nobody at
// the screen. A test fills load or save before the call; left alone they are nullopt, as are the
// two answers these tests have no use for.
class MaskChooser : public FileChooser {
public:
    std::optional<QString> chooseImageToOpen() override { return std::nullopt; }
    std::optional<QString> choosePNGDestination(const QString&) override { return std::nullopt; }
    std::optional<QString> chooseMaskToLoad() override { return load; }
    std::optional<QString> chooseMaskDestination(const QString& proposed) override
    {
        proposedName = proposed;
        return save;
    }
    std::optional<QString> load;
    std::optional<QString> save;
    // Keeps the name the model offered, so a test can check the proposal apart from the path that
    // was chosen.
    QString proposedName;
};

// A soft gradient band across the middle, 0 elsewhere.
QByteArray bandMask(int width, int height)
{
    QByteArray mask(qsizetype(width) * height, '\0');
    // For a height of 200 the band covers rows 66 to 132. Across it the value climbs from 0 at x =
    // 0 to 255 at the last column, which takes in the soft values between. The width must be at
    // least 2, since the ramp divides by width - 1.
    for (int y = height / 3; y < 2 * height / 3; ++y)
        for (int x = 0; x < width; ++x)
            mask[qsizetype(y) * width + x] = char((x * 255) / (width - 1));
    return mask;
}

class MaskFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_model = std::make_unique<KestroModel>(LamaSource {}, m_data.path());
        m_model->setFileChooser(&m_chooser);
        m_model->load(TestImages::writePattern(path(QStringLiteral("photo.png")), 300, 200));
        // Opening finishes later than load() returns, so the tests must not touch the mask before
        // this wait is over.
        ASSERT_TRUE(waitForOpen(*m_model));
        ASSERT_TRUE(m_model->hasImage());
    }
    // Runs before the members are destroyed, so the network thread is idle by the time the model
    // and the temporary folders go away.
    void TearDown() override { NetworkThread::instance().waitForIdle(); }
    QString path(const QString& name) const { return m_files.filePath(name); }

    QTemporaryDir m_data;
    QTemporaryDir m_files;
    MaskChooser m_chooser;
    // Declared last and so destroyed first, while the chooser it holds a pointer to and both
    // folders still exist.
    std::unique_ptr<KestroModel> m_model;
};

// Loaded, then saved: the same mask, which kestro-erase's reader reads back
// unchanged; Undo takes the loaded mask back as one stroke.
TEST_F(MaskFiles, ALoadedMaskSavesBackTheSameAndUndoTakesItBack)
{
    const QByteArray mask = bandMask(300, 200);
    m_chooser.load = TestImages::writeBands(path(QStringLiteral("mask.png")), mask, 300, 200, 1);
    m_model->loadMask();
    EXPECT_FALSE(m_model->message().has_value()) << m_model->message()->toStdString();
    EXPECT_TRUE(m_model->maskHasPaint());
    // Compared byte for byte, so a load that thresholded or rescaled the ramp would fail here.
    EXPECT_EQ(m_model->mask()->gray(), mask);
    EXPECT_EQ(m_model->undoCount(), 1);

    m_chooser.save = path(QStringLiteral("saved.png"));
    QSignalSpy saved(m_model.get(), &KestroModel::maskSaved);
    m_model->saveMask();
    // The proposal is the photo's own folder and base name with "-mask" added: photo.png gives
    // photo-mask.png.
    EXPECT_EQ(m_chooser.proposedName, path(QStringLiteral("photo-mask.png")));
    ASSERT_EQ(saved.size(), 1);
    const ImageCodec::MaskResult back = ImageCodec::decodeMaskFile(path(QStringLiteral("saved.png")));
    ASSERT_TRUE(std::holds_alternative<ImageCodec::MaskPlane>(back));
    EXPECT_EQ(std::get<ImageCodec::MaskPlane>(back).width, 300);
    EXPECT_EQ(std::get<ImageCodec::MaskPlane>(back).data, mask);
    EXPECT_EQ(TestImages::readStored(path(QStringLiteral("saved.png"))).pixels.width, 300);

    m_model->undo();
    EXPECT_FALSE(m_model->maskHasPaint());
    EXPECT_EQ(m_model->mask()->gray(), QByteArray(300 * 200, '\0'));
}

// A mask of the photo's shape at another size is scaled to it; one of another
// shape, or no image at all, is refused with its reason and changes nothing.
TEST_F(MaskFiles, AMaskOfAnotherShapeIsRefused)
{
    // The photo is 300 by 200. 600 by 400 has the same 3:2 shape and loads; the portrait row has
    // the photo's sides swapped, which catches a check that ignores orientation.
    const struct {
        const char* name;
        int width, height;
        bool loaded;
    } rows[] = {
        { "double.png", 600, 400, true },
        { "square.png", 200, 200, false },
        { "portrait.png", 200, 300, false },
    };
    for (const auto& row : rows) {
        m_model->clearMask();
        // Read after clearMask(), so whatever clearing does to the count stays out of the
        // comparison below.
        const int undos = m_model->undoCount();
        const QString file = TestImages::writeBands(
            path(QLatin1String(row.name)), bandMask(row.width, row.height), row.width, row.height, 1);
        // The path is passed in directly; the chooser's load field is unset in this test and could
        // not supply one.
        m_model->loadMask(file);
        EXPECT_EQ(m_model->maskHasPaint(), row.loaded) << row.name;
        EXPECT_EQ(m_model->undoCount(), undos + (row.loaded ? 1 : 0)) << row.name;
        EXPECT_EQ(m_model->message().has_value(), !row.loaded) << row.name;
        if (!row.loaded)
            EXPECT_TRUE(m_model->message()->contains(QStringLiteral("%1 × %2").arg(row.width).arg(row.height)))
                << m_model->message()->toStdString();
    }
    TestImages::writeBytes(path(QStringLiteral("nothing.png")), "not an image");
    m_model->clearMask();
    m_model->loadMask(path(QStringLiteral("nothing.png")));
    EXPECT_FALSE(m_model->maskHasPaint());
    // Fatal on purpose: the next line dereferences the message.
    ASSERT_TRUE(m_model->message());
    EXPECT_TRUE(m_model->message()->contains(QStringLiteral("nothing.png")));
}

} // namespace
