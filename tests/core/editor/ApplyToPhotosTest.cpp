// File ▸ Apply Erases to Other Photos and Save Erase Recipe: the open
// photo's passes replayed on other photos of the shoot, through a network
// that fills the masked area with green, so every pixel of a result is known.

#include "OpenWait.h"
#include "TestImages.h"
#include "TestNetworks.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "image/ImageCodec.h"
#include "network/NetworkThread.h"
#include "platform/FileChooser.h"
#include "provisioning/LamaSource.h"
#include "provisioning/ModelManager.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 120000);
}

class ApplyChooser : public FileChooser {
public:
    std::optional<QString> chooseImageToOpen() override { return std::nullopt; }
    std::optional<QString> choosePNGDestination(const QString&) override { return std::nullopt; }
    std::optional<QString> chooseRecipeDestination(const QString& proposed) override
    {
        proposedRecipe = proposed;
        return recipeAnswer;
    }
    std::optional<PhotosToApply> choosePhotosToApply() override { return photos; }
    bool askToScalePasses(const QStringList& names) override
    {
        scaleAsked = names;
        return scale;
    }
    bool askToReplaceOutputs(const QStringList& names) override
    {
        replaceAsked = names;
        return false;
    }

    std::optional<QString> chooseExportDestination(const QString&) override { return exportAnswer; }
    bool askToReplayWithOtherNetwork() override
    {
        ++otherNetworkAsked;
        return otherNetworkAnswer;
    }

    std::optional<QString> exportAnswer;
    int otherNetworkAsked = 0;
    bool otherNetworkAnswer = false;
    std::optional<QString> recipeAnswer;
    QString proposedRecipe;
    std::optional<PhotosToApply> photos;
    bool scale = false;
    QStringList scaleAsked;
    QStringList replaceAsked;
};

PixelImage fullSize(const QString& path)
{
    return TestImages::decodeFullSize(path);
}

// The box of the pixels the erase changed (the pattern has green pixels of
// its own), in the grid the photo's file stores (width × height).
QRect changedOnSensor(const PixelImage& before, const PixelImage& after, int orientation, qint64 width, qint64 height)
{
    QRect box;
    for (qint64 y = 0; y < after.height; ++y)
        for (qint64 x = 0; x < after.width; ++x) {
            const TestImages::Rgb a = TestImages::rgbAt(after, x, y);
            const TestImages::Rgb b = TestImages::rgbAt(before, x, y);
            const bool green = a.r < 40 && a.g > 215 && a.b < 40;
            if (!green || std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 60)
                continue;
            QPoint stored { int(x), int(y) };
            if (orientation == 6)
                stored = QPoint(int(y), int(height - 1 - x));
            else if (orientation == 8)
                stored = QPoint(int(width - 1 - y), int(x));
            box |= QRect(stored, QSize(1, 1));
        }
    return box;
}

class ApplyToOtherPhotos : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestNetworks::constantColour(m_data.path(), 0, 1, 0, QStringLiteral("LaMa.pt"));
        start();
    }
    void TearDown() override { NetworkThread::instance().waitForIdle(); }

    // A model whose network is the data folder's LaMa.pt.
    void start()
    {
        m_model.reset();
        m_model = std::make_unique<KestroModel>(source(), m_data.path());
        m_model->setFileChooser(&m_chooser);
        ASSERT_TRUE(waitFor([this] { return m_model->lama().state().kind == ModelManager::State::Ready; }));
    }
    static LamaSource source()
    {
        LamaSource pinned {};
        pinned.sha256 = QByteArray(64, 'c');
        return pinned;
    }
    QString path(const QString& name) const { return m_files.filePath(name); }
    QString photo(const QString& name, int width, int height, int orientation)
    {
        return TestImages::writePatternWithMetadata(path(name), width, height, orientation, QByteArray());
    }
    // Opens `photo` and erases a disc of the working copy.
    void openAndErase(const QString& photo, QPointF centre, double diameter)
    {
        m_model->load(photo);
        ASSERT_TRUE(waitForOpen(*m_model));
        ASSERT_TRUE(m_model->hasImage());
        ASSERT_TRUE(m_model->beginStroke());
        m_model->mask()->stamp(centre, diameter, 0.0);
        m_model->erase();
        ASSERT_TRUE(waitFor([this] { return !m_model->isBusy(); }));
        ASSERT_FALSE(m_model->message().has_value()) << m_model->message()->toStdString();
    }
    std::vector<ApplyToPhotos::Result> apply()
    {
        QSignalSpy ended(m_model.get(), &KestroModel::appliedToPhotos);
        m_model->applyToOtherPhotos();
        EXPECT_TRUE(m_model->isApplying());
        EXPECT_TRUE(waitFor([this] { return !m_model->isApplying(); }));
        EXPECT_EQ(ended.size(), 1);
        return ended.isEmpty() ? std::vector<ApplyToPhotos::Result>()
                               : ended.first().first().value<std::vector<ApplyToPhotos::Result>>();
    }

    QTemporaryDir m_data;
    QTemporaryDir m_files;
    ApplyChooser m_chooser;
    std::unique_ptr<KestroModel> m_model;
};

// A portrait photo is opened and shrunk for editing; the pass goes to the
// same place of the sensor on a landscape one, another portrait one the
// other way up and a resized copy (when the scaling is agreed to); a photo
// of another shape is skipped with its reason, an existing output kept.
TEST_F(ApplyToOtherPhotos, ThePassesLandOnTheSameSensorPositionOfEveryPhoto)
{
    const QString open = photo(QStringLiteral("open.jpg"), 3200, 2000, 6);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("shoot"))));
    photo(QStringLiteral("shoot/landscape.jpg"), 3200, 2000, 1);
    photo(QStringLiteral("shoot/other-way.jpg"), 3200, 2000, 8);
    photo(QStringLiteral("shoot/resized.jpg"), 1600, 1000, 1);
    photo(QStringLiteral("shoot/square.jpg"), 2000, 2000, 1);
    openAndErase(open, QPointF(300, 900), 80);

    const EraseRecipe recipe = m_model->recipe();
    EXPECT_EQ(recipe.width, 3200);
    EXPECT_EQ(recipe.height, 2000);
    EXPECT_EQ(recipe.orientation, 6);
    EXPECT_EQ(recipe.network, source().sha256);
    ASSERT_EQ(recipe.passes.size(), 1);

    m_chooser.photos = FileChooser::PhotosToApply { { path(QStringLiteral("shoot")) }, QString() };
    m_chooser.scale = true;
    const std::vector<ApplyToPhotos::Result> results = apply();
    EXPECT_EQ(m_chooser.scaleAsked, QStringList { QStringLiteral("resized.jpg") });
    ASSERT_EQ(results.size(), 4u);
    // By name: landscape, other-way, resized, square.
    EXPECT_EQ(results[0].status, ApplyToPhotos::Result::Written);
    EXPECT_EQ(results[1].status, ApplyToPhotos::Result::Written);
    EXPECT_EQ(results[2].status, ApplyToPhotos::Result::Written);
    EXPECT_EQ(results[3].status, ApplyToPhotos::Result::Skipped);
    EXPECT_TRUE(results[3].reason.contains(QStringLiteral("2000 × 2000"))) << results[3].reason.toStdString();
    ASSERT_TRUE(m_model->message());
    EXPECT_EQ(*m_model->message(), QStringLiteral("Applied the erases: written 3, skipped 1, failed 0."));

    // The painted disc, centred at (300, 900) of the upright working copy
    // (1920 × 3072 of 2000 × 3200): on the sensor about (937, 1687).
    const auto changed = [this](const char* name, int orientation, qint64 width, qint64 height) {
        return changedOnSensor(fullSize(path(QStringLiteral("shoot/%1.jpg").arg(QLatin1String(name)))),
            fullSize(path(QStringLiteral("shoot/%1-erased.jpg").arg(QLatin1String(name)))), orientation, width, height);
    };
    const QRect onLandscape = changed("landscape", 1, 3200, 2000);
    const QRect onOtherWay = changed("other-way", 8, 3200, 2000);
    const QRect onResized = changed("resized", 1, 1600, 1000);
    ASSERT_FALSE(onLandscape.isEmpty());
    EXPECT_NEAR(onLandscape.center().x(), 900 / 0.96, 3);
    EXPECT_NEAR(onLandscape.center().y(), 2000 - 1 - 300 / 0.96, 3);
    EXPECT_NEAR(onOtherWay.width(), onLandscape.width(), 2);
    EXPECT_NEAR(onOtherWay.height(), onLandscape.height(), 2);
    EXPECT_NEAR(onOtherWay.center().x(), onLandscape.center().x(), 2);
    EXPECT_NEAR(onOtherWay.center().y(), onLandscape.center().y(), 2);
    EXPECT_NEAR(onResized.center().x() * 2, onLandscape.center().x(), 3);
    EXPECT_NEAR(onResized.center().y() * 2, onLandscape.center().y(), 3);
    // Everything outside the pass is the photo as decoded, within the JPEG's re-encoding.
    const PixelImage before = fullSize(path(QStringLiteral("shoot/landscape.jpg")));
    const PixelImage after = fullSize(path(QStringLiteral("shoot/landscape-erased.jpg")));
    const TestImages::Rgb far0 = TestImages::rgbAt(before, 3000, 1800), far1 = TestImages::rgbAt(after, 3000, 1800);
    EXPECT_NEAR(far0.r, far1.r, 6);
    EXPECT_NEAR(far0.g, far1.g, 6);

    // Again: the outputs exist and are kept, as the user did not agree.
    m_chooser.scale = false;
    const QByteArray landscape = TestImages::readAll(path(QStringLiteral("shoot/landscape-erased.jpg")));
    const std::vector<ApplyToPhotos::Result> again = apply();
    EXPECT_EQ(m_chooser.replaceAsked.size(), 3);
    for (const ApplyToPhotos::Result& result : again)
        EXPECT_EQ(result.status, ApplyToPhotos::Result::Skipped) << result.photo.toStdString();
    EXPECT_EQ(TestImages::readAll(path(QStringLiteral("shoot/landscape-erased.jpg"))), landscape);

    // The recipe file holds the same passes.
    m_chooser.recipeAnswer = path(QStringLiteral("dust.kestro-recipe"));
    QSignalSpy saved(m_model.get(), &KestroModel::recipeSaved);
    m_model->saveRecipe();
    EXPECT_EQ(m_chooser.proposedRecipe, path(QStringLiteral("open.kestro-recipe")));
    ASSERT_EQ(saved.size(), 1);
    const auto read = EraseRecipe::read(path(QStringLiteral("dust.kestro-recipe")));
    ASSERT_TRUE(std::holds_alternative<EraseRecipe>(read));
    EXPECT_EQ(std::get<EraseRecipe>(read).passes[0].bytes, recipe.passes[0].bytes);
    EXPECT_EQ(std::get<EraseRecipe>(read).orientation, 6);
}

// Cancel mid-way: the photo under way is not written, and only the finished
// photos have files.
TEST_F(ApplyToOtherPhotos, CancelLeavesOnlyFinishedFiles)
{
    // A network slow enough that Cancel comes during a photo.
    QFile::remove(m_data.filePath(QStringLiteral("LaMa.pt")));
    TestNetworks::slowToRun(m_data.path(), 400, QStringLiteral("LaMa.pt"));
    start();
    const QString open = photo(QStringLiteral("open.png"), 300, 200, 1);
    openAndErase(open, QPointF(100, 100), 20);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("shoot"))));
    for (int i = 0; i < 6; ++i)
        photo(QStringLiteral("shoot/%1.png").arg(i), 300, 200, 1);
    m_chooser.photos = FileChooser::PhotosToApply { { path(QStringLiteral("shoot")) }, path(QStringLiteral("out")) };
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("out"))));
    QSignalSpy ended(m_model.get(), &KestroModel::appliedToPhotos);
    m_model->applyToOtherPhotos();
    ASSERT_TRUE(waitFor([this] { return m_model->applyProgress().photo >= 2 || !m_model->isApplying(); }));
    m_model->cancelApply();
    ASSERT_TRUE(waitFor([this] { return !m_model->isApplying(); }));
    ASSERT_EQ(ended.size(), 1);
    EXPECT_TRUE(ended.first().at(1).toBool());
    const auto results = ended.first().first().value<std::vector<ApplyToPhotos::Result>>();
    EXPECT_LT(results.size(), 6u);
    QStringList written;
    for (const ApplyToPhotos::Result& result : results) {
        EXPECT_EQ(result.status, ApplyToPhotos::Result::Written);
        written += QFileInfo(result.output).fileName();
    }
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden, QDir::Name), written);
    ASSERT_TRUE(m_model->message());
    EXPECT_TRUE(m_model->message()->contains(QStringLiteral("Cancelled"))) << m_model->message()->toStdString();
}

// A pass remembers the network that made it: an export that would replay it
// with another one, or an apply, asks first, and does nothing when told no.
TEST_F(ApplyToOtherPhotos, AReplayWithAnotherNetworkAsksFirst)
{
    const QString open = photo(QStringLiteral("open.jpg"), 3200, 2000, 1);
    openAndErase(open, QPointF(900, 300), 60);
    ASSERT_EQ(m_model->passMasks().size(), 1);
    EXPECT_EQ(m_model->passMasks()[0].network, source().sha256);

    // The same network, asked for nothing.
    m_chooser.exportAnswer = path(QStringLiteral("same.jpg"));
    QSignalSpy exported(m_model.get(), &KestroModel::exported);
    m_model->exportPhoto();
    ASSERT_TRUE(waitFor([this] { return !m_model->isExporting(); }));
    EXPECT_EQ(m_chooser.otherNetworkAsked, 0);
    EXPECT_EQ(exported.size(), 1);

    // A network file of the user's own, installed after the erase.
    const QString other = TestNetworks::constantColour(m_files.path(), 1, 0, 0, QStringLiteral("red.pt"));
    m_model->lama().installFromFile(other, ModelManager::CustomFile::Install);
    ASSERT_TRUE(waitFor([this] {
        return m_model->lama().state().kind == ModelManager::State::Ready && m_model->lama().isCustomNetwork();
    }));
    const struct {
        bool answer;
        bool written;
    } rows[] = { { false, false }, { true, true } };
    for (const auto& row : rows) {
        m_chooser.otherNetworkAnswer = row.answer;
        const int asked = m_chooser.otherNetworkAsked;
        m_chooser.exportAnswer = path(QStringLiteral("other-%1.jpg").arg(row.answer));
        m_model->exportPhoto();
        ASSERT_TRUE(waitFor([this] { return !m_model->isExporting(); }));
        EXPECT_EQ(m_chooser.otherNetworkAsked, asked + 1);
        EXPECT_EQ(QFileInfo::exists(*m_chooser.exportAnswer), row.written) << row.answer;

        m_chooser.photos = FileChooser::PhotosToApply { { photo(QStringLiteral("next.jpg"), 3200, 2000, 1) },
            path(QStringLiteral("applied-%1").arg(row.answer)) };
        ASSERT_TRUE(QDir().mkpath(m_chooser.photos->folder));
        m_model->applyToOtherPhotos();
        EXPECT_EQ(m_model->isApplying(), row.answer);
        ASSERT_TRUE(waitFor([this] { return !m_model->isApplying(); }));
        EXPECT_EQ(QFileInfo::exists(m_chooser.photos->folder + QStringLiteral("/next-erased.jpg")), row.answer);
    }
    // The recipe names the network that made the passes, not the one of now.
    EXPECT_EQ(m_model->recipe().network, source().sha256);
}

} // namespace
