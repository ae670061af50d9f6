#include "CanvasGeometry.h"
#include "CanvasView.h"
#include "ContentView.h"
#include "KestroApp.h"
#include "ShellTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

// The application over a ready model, shown and active so keys reach it.
struct ActiveApp {
    ReadyModel ready;
    KestroModel& model = *ready.model;
    KestroApp app { std::move(ready.model) };

    ActiveApp()
    {
        ready.model = nullptr;
        app.show();
        app.window().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&app.window()));
    }
    ~ActiveApp()
    {
        EXPECT_TRUE(waitFor([this] { return !model.isBusy(); }));
    }

    QAction* item(const char* name) const { return app.window().findChild<QAction*>(QString::fromLatin1(name)); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(
            QApplication::focusWidget() ? QApplication::focusWidget() : &app.window(), Qt::Key(key), modifiers);
    }
};

} // namespace

TEST(Keyboard, ToolbarTooltipsNameTheMenusKeys)
{
    ActiveApp active;
    const struct {
        const char* toolbarItem;
        const char* menuItem;
    } pairs[] = { { "openAction", "openMenuAction" }, { "undoAction", "undoMenuAction" },
        { "redoAction", "redoMenuAction" }, { "compareAction", "compareMenuAction" }, { "fitAction", "fitMenuAction" },
        { "zoomInAction", "zoomInMenuAction" }, { "zoomOutAction", "zoomOutMenuAction" },
        { "savePNGAction", "savePNGMenuAction" }, { "copyAction", "copyMenuAction" },
        { "eraseAction", "eraseMenuAction" } };
    for (const auto& pair : pairs) {
        const QString key = active.item(pair.menuItem)->shortcut().toString(QKeySequence::NativeText);
        EXPECT_FALSE(key.isEmpty()) << pair.menuItem;
        const QString tip = active.app.content().findChild<QAction*>(pair.toolbarItem)->toolTip();
        EXPECT_TRUE(tip.endsWith(" (" + key + ")")) << tip.toStdString();
    }
}

TEST(Keyboard, CtrlDTogglesTheComparisonOnceThePhotoIsEdited)
{
    ActiveApp active;
    QAction* compare = active.item("compareMenuAction");
    bringTo(Situation::OneStroke, active.model);
    EXPECT_FALSE(compare->isEnabled());
    active.press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(active.model.compare());

    active.model.erase();
    EXPECT_TRUE(waitFor([&] { return !active.model.isBusy(); }));
    ASSERT_TRUE(compare->isEnabled());
    active.press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(active.model.compare());
    EXPECT_TRUE(compare->isChecked());
    EXPECT_TRUE(active.app.content().findChild<QAction*>("compareAction")->isChecked());
    active.press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(active.model.compare());
    EXPECT_FALSE(compare->isChecked());
}

TEST(Keyboard, CtrlOneShowsOnePhotoPixelPerScreenPixel)
{
    ActiveApp active;
    const struct {
        int width;
        int height;
    } photos[] = { { 2400, 1600 }, { 300, 200 }, { 64, 48 } };
    for (const auto& photo : photos) {
        SCOPED_TRACE(photo.width);
        active.model.loadData(pngBytes(photo.width, photo.height));
        EXPECT_TRUE(waitFor([&] { return active.model.current() && active.model.current()->width == photo.width; }));
        active.press(Qt::Key_1, Qt::ControlModifier);
        const auto* canvas = active.app.content().findChild<CanvasView*>("canvas");
        const CanvasGeometry placed = CanvasGeometry::place(
            canvas->size(), QSizeF(photo.width, photo.height), active.model.zoom(), active.model.pan());
        EXPECT_NEAR(placed.scale * canvas->devicePixelRatioF(), 1.0, 1e-9);
    }
}

TEST(Keyboard, F11TogglesFullScreen)
{
    ActiveApp active;
    QAction* fullScreen = active.item("fullScreenMenuAction");
    active.press(Qt::Key_F11);
    EXPECT_TRUE(waitFor([&] { return active.app.window().isFullScreen(); }, 2000));
    EXPECT_TRUE(fullScreen->isChecked());
    active.press(Qt::Key_F11);
    EXPECT_TRUE(waitFor([&] { return !active.app.window().isFullScreen(); }, 2000));
    EXPECT_FALSE(fullScreen->isChecked());
}

TEST(Keyboard, TheCanvasHasTheKeysAsSoonAsAPhotoOpens)
{
    ActiveApp active;
    // The keyboard is elsewhere, as after using a slider.
    active.app.content().findChild<QWidget*>("brushSlider")->setFocus();
    openPhoto(active.model);
    auto* canvas = active.app.content().findChild<CanvasView*>("canvas");
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == canvas; }, 2000));
    const double before = active.model.brushSize();
    active.press(Qt::Key_BracketRight);
    EXPECT_GT(active.model.brushSize(), before);
}
