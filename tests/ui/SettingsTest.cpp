/*
 * Tests what the application keeps between runs: window geometry, brush size and feather, the last
 * used folder and the recent photos. The fixture empties the stored settings before and after a
 * test, and a restart is played by building another app in the same process, which reads back what
 * an earlier one stored. Photos are written to a temporary folder, and the model gets a closed
 * loopback port as its download source. Opening a photo is asynchronous, so tests wait for it
 * before they look at the result.
 */
#include "DialogFileChooser.h"
#include "KestroApp.h"
#include "OpenWait.h"
#include "PhotoDocument.h"
#include "ShellTestSupport.h"
#include "VisibleText.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ShellTest;

namespace {

QSettings kestroSettings()
{
    // A QSettings cannot be copied or moved. Returning the temporary directly builds it in the
    // caller's place, so a named local returned here would not compile.
    return QSettings(QStringLiteral("Kestro"), QStringLiteral("Kestro"));
}

// Each case starts as a first start on this machine.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests close their windows and then carry on. With Qt's default, closing the last one
        // would ask the application to quit while later waits still need its event loop.
        QApplication::setQuitOnLastWindowClosed(false);
        kestroSettings().clear();
    }
    void TearDown() override { kestroSettings().clear(); }

    std::unique_ptr<KestroApp> makeApp()
    {
        auto app = std::make_unique<KestroApp>(std::make_unique<KestroModel>(closedSource(), m_data.path()));
        // The app gets a plain pointer to a fixture member, which outlives the apps local to a
        // test body.
        app->setDialogs(&chooser);
        return app;
    }
    QString writePhoto(const QString& name) { return ShellTest::writePng(m_photos.path(), name, 8, 6); }
    static QStringList recentMenuItems(KestroApp& app)
    {
        // Sends the signal a menu gives before it shows, so its entries are brought up to date
        // without a popup on screen. Separators are listed as "-".
        auto* menu = app.window().findChild<QMenu*>("recentMenu");
        Q_EMIT menu->aboutToShow();
        QStringList items;
        for (QAction* action : menu->actions())
            items << (action->isSeparator() ? QStringLiteral("-") : visibleText(action->text()));
        return items;
    }

    AnsweringChooser chooser;
    QTemporaryDir m_data;
    QTemporaryDir m_photos;
};

} // namespace

TEST_F(Settings, FirstStartTakesTwoThirdsOfTheScreenCentred)
{
    const QSize minimum(860, 636);
    // On 1440 × 900 two thirds are 960 × 600. The height rises to the minimum 636, and centring
    // leaves (1440 - 960) / 2 = 240 and (900 - 636) / 2 = 132.
    const struct {
        QRect available;
        QRect expected;
    } cases[] = {
        { { 0, 0, 1440, 900 }, { 240, 132, 960, 636 } },
        { { 0, 0, 1920, 1080 }, { 320, 180, 1280, 720 } },
        // A second screen to the right, with a panel at its top.
        { { 1920, 32, 2560, 1408 }, { 2347, 267, 1707, 939 } },
        // Small screens: the window's minimum, as far as the screen allows.
        { { 0, 0, 1024, 768 }, { 82, 66, 860, 636 } },
        { { 0, 0, 800, 600 }, { 0, 0, 800, 600 } },
        // 1024 × 600 at 125 %: as wide as the screen, and no wider.
        { { 0, 0, 819, 480 }, { 0, 0, 819, 480 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(KestroApp::firstStartGeometry(c.available, minimum), c.expected) << c.available.width();

    auto app = makeApp();
    // Computed from the screen in use, so the check holds on whatever display runs the test.
    EXPECT_EQ(app->window().geometry(),
        KestroApp::firstStartGeometry(app->window().screen()->availableGeometry(), app->firstStartMinimum()));
}

TEST_F(Settings, WindowBrushAndFoldersComeBackAtTheNextStart)
{
    const QRect placed(40, 30, 1000, 700);
    {
        auto app = makeApp();
        app->show();
        app->window().setGeometry(placed);
        app->model().setBrushSize(123.5);
        app->model().setFeather(0.8);
        // The real dialog, so the folder it was used in is the one kept.
        const QString photo = writePhoto("beach.png");
        app->setDialogs(nullptr);
        // Queued before openPanel, because the dialog runs its own event loop inside that call and
        // the timer can only fire there.
        QTimer::singleShot(0, [photo] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(photo);
            // QFileDialog::accept is protected but QDialog::accept is public. The call is virtual,
            // so the file dialog's own accept still runs.
            static_cast<QDialog*>(dialog)->accept();
        });
        app->model().openPanel();
        ASSERT_TRUE(waitForOpen(app->model()));
        app->window().close();
    }
    auto app = makeApp();
    // Only the size is compared; the position is left open.
    EXPECT_EQ(app->window().geometry().size(), placed.size());
    EXPECT_DOUBLE_EQ(app->model().brushSize(), 123.5);
    EXPECT_DOUBLE_EQ(app->model().feather(), 0.8);
    EXPECT_EQ(app->recentPhotos(), QStringList({ QDir(m_photos.path()).filePath("beach.png") }));
    app->window().close();
    EXPECT_EQ(kestroSettings().value("folders/open").toString(), m_photos.path());
}

TEST_F(Settings, UnusableStoredValuesAreIgnored)
{
    const struct {
        const char* size;
        const char* feather;
    } cases[] = { { "abc", "-1" }, { "1e9", "nan" }, { "1", "2" }, { "", "x" } };
    // The texts cover non-numbers, numbers out of range, and "nan", which parses as a double but
    // fails every ordered comparison. All must give the defaults, 48 and 0.35.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.feather);
        {
            // The block destroys this settings object, which writes its pending changes before the
            // app starts.
            auto settings = kestroSettings();
            settings.setValue("brush/size", QString::fromLatin1(c.size));
            settings.setValue("brush/feather", QString::fromLatin1(c.feather));
            settings.setValue("window/geometry", QByteArray("garbage"));
            settings.setValue("recent/photos", 42);
        }
        auto app = makeApp();
        EXPECT_DOUBLE_EQ(app->model().brushSize(), 48);
        EXPECT_DOUBLE_EQ(app->model().feather(), 0.35);
        EXPECT_TRUE(app->recentPhotos().isEmpty());
    }
}

TEST_F(Settings, OpenRecentKeepsTheLastTenExistingPhotos)
{
    auto app = makeApp();
    EXPECT_EQ(recentMenuItems(*app), QStringList({ "-", "Clear Recent" }));

    QStringList opened;
    for (int i = 0; i < 12; ++i) {
        // Newest first, as the app lists them: after the loop photo11 is at 0 and photo0 at 11, so
        // index 5 is photo6.
        opened.prepend(writePhoto(QStringLiteral("photo%1.png").arg(i)));
        app->openPath(opened.constFirst());
        ASSERT_TRUE(waitForOpen(app->model()));
    }
    // Opening one again moves it to the top instead of listing it twice.
    app->openPath(opened.at(5));
    ASSERT_TRUE(waitForOpen(app->model()));
    opened.move(5, 0);
    // The order is now 6, 11, 10, 9, 8, 7, 5, 4, 3, 2, and photo1 and photo0 fall off the end.
    EXPECT_EQ(app->recentPhotos(), opened.mid(0, 10));

    QFile::remove(opened.at(1));
    const QStringList items = recentMenuItems(*app);
    // Ten remembered photos less the deleted photo11, plus the separator and Clear Recent.
    ASSERT_EQ(items.size(), 9 + 2);
    // Numbered in their order, the number the item's Alt letter.
    EXPECT_EQ(items.constFirst(), "1 photo6.png");
    EXPECT_EQ(items.at(8), "9 photo2.png");
    EXPECT_FALSE(items.contains("2 photo11.png")) << "a deleted photo is left out";
    EXPECT_EQ(items.at(1), "2 photo10.png");

    // A recent item opens its photo.
    auto* menu = app->window().findChild<QMenu*>("recentMenu");
    // Menu index 2 is photo9, which is index 3 in opened because that list still holds the deleted
    // photo11.
    menu->actions().at(2)->trigger();
    ASSERT_TRUE(waitForOpen(app->model()));
    EXPECT_EQ(app->document().path(), opened.at(3));
    EXPECT_EQ(app->recentPhotos().constFirst(), opened.at(3));

    // Kept for the next start, without the missing one.
    auto next = makeApp();
    EXPECT_EQ(next->recentPhotos().size(), 9);
    EXPECT_EQ(next->recentPhotos().constFirst(), opened.at(3));

    app->window().findChild<QAction*>("clearRecentMenuAction")->trigger();
    EXPECT_TRUE(app->recentPhotos().isEmpty());
    EXPECT_EQ(recentMenuItems(*app), QStringList({ "-", "Clear Recent" }));
    EXPECT_FALSE(app->window().findChild<QAction*>("clearRecentMenuAction")->isEnabled());
    EXPECT_TRUE(makeApp()->recentPhotos().isEmpty());
}

TEST_F(Settings, PastedPhotosAreNotRecent)
{
    auto app = makeApp();
    app->model().loadData(pngBytes(4, 4));
    // Waits for the image first, since the list would be empty anyway before the photo has loaded.
    EXPECT_TRUE(waitFor([&] { return app->model().hasImage(); }));
    EXPECT_TRUE(app->recentPhotos().isEmpty());
}

TEST_F(Settings, ASecondWindowOpensBesideTheFirst)
{
    auto first = makeApp();
    auto second = makeApp();
    // Copied now, because the first window is gone by the time the third is compared with it.
    const QRect one = first->window().geometry();
    const QRect two = second->window().geometry();
    // Off by at least a title bar both ways, so both title bars show.
    EXPECT_GE(std::abs(two.x() - one.x()), 20) << two.x() << " beside " << one.x();
    EXPECT_GE(std::abs(two.y() - one.y()), 20) << two.y() << " beside " << one.y();
    EXPECT_TRUE(second->window().screen()->availableGeometry().contains(two));

    // Once the first is closed, its place is free for the next window.
    first.reset();
    auto third = makeApp();
    EXPECT_EQ(third->window().geometry(), one);
}
