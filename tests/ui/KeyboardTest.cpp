/*
 * Presses keys in a shown, active window and checks what they do to the model, to the menu and
 * toolbar actions, and to the place of the keyboard focus. Presses go through ActiveApp to
 * whichever widget has the focus, so where the focus stands is part of what each test sets up.
 * Opening, erasing and downloading end in the event loop, so the tests wait for the model's state
 * before they check the outcome. The later tests follow the focus through hidden buttons, disabled
 * sliders, a modal dialog and a loss of activation, where Qt would otherwise choose the next
 * control itself.
 */
#include "CanvasGeometry.h"
#include "CanvasView.h"
#include "ContentView.h"
#include "KestroApp.h"
#include "QuestionAnswer.h"
#include "ShellTestSupport.h"
#include "provisioning/ModelManager.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <functional>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

// The application over a ready model, shown and active so keys reach it.
struct ActiveApp {
    ReadyModel ready;
    // Bound before the next line moves the pointer into app; the object itself stays where it is,
    // so tests can keep using this reference.
    KestroModel& model = *ready.model;
    KestroApp app { std::move(ready.model) };

    ActiveApp()
    {
        ready.model = nullptr;
        app.show();
        app.window().activateWindow();
        // Activation arrives through the event loop. Without this wait the first press could come
        // before any widget has the focus.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&app.window()));
    }
    ~ActiveApp()
    {
        // Keeps the model and the app alive until a running erase has ended, since members are
        // destroyed after this body.
        EXPECT_TRUE(waitFor([this] { return !model.isBusy(); }));
    }

    QAction* item(const char* name) const { return app.window().findChild<QAction*>(QString::fromLatin1(name)); }
    // With no focus widget the press goes to the window, where shortcuts still work. The key is a
    // plain int because the tables of cases store it so.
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
        // An empty key would make the expected ending " ()", so a missing shortcut is reported
        // here under its own item.
        EXPECT_FALSE(key.isEmpty()) << pair.menuItem;
        const QString tip = active.app.content().findChild<QAction*>(pair.toolbarItem)->toolTip();
        // The tooltip must end with the menu's first key as the desktop writes it: for a key shown
        // as Ctrl+O, with " (Ctrl+O)".
        EXPECT_TRUE(tip.endsWith(" (" + key + ")")) << tip.toStdString();
    }
}

TEST(Keyboard, CtrlDTogglesTheComparisonOnceThePhotoIsEdited)
{
    ActiveApp active;
    QAction* compare = active.item("compareMenuAction");
    // One stroke is painted but nothing is erased yet, so there is no result to compare and the
    // key must do nothing.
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
    // The toolbar and the menu hold separate actions for one command, so both are checked against
    // the model's state.
    EXPECT_TRUE(active.app.content().findChild<QAction*>("compareAction")->isChecked());
    active.press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(active.model.compare());
    EXPECT_FALSE(compare->isChecked());
}

TEST(Keyboard, CtrlOneShowsOnePhotoPixelPerScreenPixel)
{
    ActiveApp active;
    // The widths must differ from one another, since the wait below recognises the new photo by
    // its width while the previous one may still be current.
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
        // Works out the placement again from the canvas size, the zoom and the pan. Widget sizes
        // are in logical pixels, so the scale is multiplied by the screen's ratio: at a ratio of 2
        // the scale must be 0.5.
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
    // The window system reports the change of state later, so the test waits up to two seconds
    // before reading the action's check mark.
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
    // The press goes to the focused widget, so a larger brush shows that the canvas acts on keys
    // as well as having the focus.
    active.press(Qt::Key_BracketRight);
    EXPECT_GT(active.model.brushSize(), before);
}

namespace {

QString focusName()
{
    // A focused widget without an object name gives an empty string, which stays distinct from no
    // focus at all.
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(none)");
}

// The controls Tab visits from the focus, in order, until it comes back.
QStringList tabCycle(ActiveApp& active)
{
    const QString start = focusName();
    QStringList visited;
    // The limit ends the walk if the focus gets caught among other controls. The list then does
    // not end with the start, which the caller checks; in a full round the start is the last
    // entry.
    for (int i = 0; i < 20; ++i) {
        active.press(Qt::Key_Tab);
        visited << focusName();
        if (visited.constLast() == start)
            break;
    }
    return visited;
}

} // namespace

TEST(Keyboard, TabVisitsEveryControlAndReturnsToTheCanvas)
{
    ActiveApp active;
    openPhoto(active.model);
    ASSERT_TRUE(waitFor([] { return focusName() == "canvas"; }, 2000));
    const QStringList cycle = tabCycle(active);
    EXPECT_EQ(cycle.constLast(), "canvas") << cycle.join(", ").toStdString();
    for (const char* control : { "brushSlider", "featherSlider", "deleteButton" })
        EXPECT_TRUE(cycle.contains(QLatin1String(control))) << control << " in " << cycle.join(", ").toStdString();
    // Back again with Shift+Tab.
    active.press(Qt::Key_Backtab, Qt::ShiftModifier);
    // One step back must leave the canvas and one step forward must return to it, so both
    // directions agree around that point.
    EXPECT_NE(focusName(), "canvas");
    active.press(Qt::Key_Tab);
    EXPECT_EQ(focusName(), "canvas");
}

TEST(Keyboard, TheKeyboardNeverLandsOnADestructiveButtonByItself)
{
    ActiveApp active;
    EXPECT_EQ(focusName(), "placeholderOpenButton") << "the first place on a new window";

    // A failed open: the placeholder goes while the file is read, and returns.
    QTemporaryDir folder;
    active.model.load(folder.filePath("missing.jpg"));
    ASSERT_TRUE(waitFor([&] { return active.model.message().has_value(); }));
    // Gives queued focus changes a turn of the event loop, so the place read next is the settled
    // one.
    QTest::qWait(20);
    EXPECT_EQ(focusName(), "canvas");

    // The sliders are disabled while an erase runs.
    ASSERT_NO_FATAL_FAILURE(openPhoto(active.model));
    ASSERT_NO_FATAL_FAILURE(paintStroke(active.model));
    active.app.content().findChild<QWidget*>("featherSlider")->setFocus();
    ASSERT_EQ(focusName(), "featherSlider");
    active.model.erase();
    ASSERT_TRUE(active.model.isBusy());
    // Read straight after erase(), without a wait: the focus has to leave the slider as it is
    // disabled, not some time later.
    EXPECT_EQ(focusName(), "canvas");
    ASSERT_TRUE(waitFor([&] { return !active.model.isBusy(); }));
    // The end of the erase must not pull the focus back to the slider or on to another control.
    EXPECT_EQ(focusName(), "canvas");
}

TEST(Keyboard, ArrowsPanAndMoveTheComparisonsDivider)
{
    ActiveApp active;
    openPhoto(active.model, 640, 480);
    active.model.setZoom(4);
    auto* canvas = active.app.content().findChild<CanvasView*>("canvas");
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == canvas; }, 2000));
    // Right moves the photo left by 40, so the view travels the way the arrow points. Shift makes
    // the step six times as long, 240.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        QPointF pan;
    } pans[] = {
        { Qt::Key_Right, {}, { -40, 0 } },
        { Qt::Key_Left, {}, { 40, 0 } },
        { Qt::Key_Down, {}, { 0, -40 } },
        { Qt::Key_Up, {}, { 0, 40 } },
        { Qt::Key_Right, Qt::ShiftModifier, { -240, 0 } },
        { Qt::Key_Up, Qt::ShiftModifier, { 0, 240 } },
    };
    for (const auto& c : pans) {
        // Each case measures from the pan it finds, so the rows do not depend on where the earlier
        // ones ended.
        const QPointF before = active.model.pan();
        active.press(c.key, c.modifiers);
        EXPECT_EQ(active.model.pan() - before, c.pan) << QKeySequence(c.key | c.modifiers).toString().toStdString();
    }

    ASSERT_NO_FATAL_FAILURE(paintStroke(active.model));
    active.model.erase();
    ASSERT_TRUE(waitFor([&] { return !active.model.isBusy(); }));
    active.model.setCompare(true);
    const QPointF pan = active.model.pan();
    // These rows build on one another from the middle: 0.50 + 0.02 = 0.52, + 0.10 = 0.62, − 0.02 =
    // 0.60, − 0.10 = 0.50. Changing the order changes the expected values.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        double split;
    } splits[] = {
        { Qt::Key_Right, {}, 0.52 },
        { Qt::Key_Right, Qt::ShiftModifier, 0.62 },
        { Qt::Key_Left, {}, 0.60 },
        { Qt::Key_Left, Qt::ShiftModifier, 0.50 },
    };
    for (const auto& c : splits) {
        active.press(c.key, c.modifiers);
        EXPECT_NEAR(active.model.compareSplit(), c.split, 1e-9);
    }
    // Eight steps of 0.10 from 0.50 would lead to 1.30, so the divider has to stop at exactly 1.0
    // on the way.
    for (int i = 0; i < 8; ++i)
        active.press(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(active.model.compareSplit(), 1.0) << "the divider stops at the photo's edge";
    EXPECT_EQ(active.model.pan(), pan) << "sideways arrows move only the divider while comparing";
}

TEST(Keyboard, SliderKeysStepOnePixelOrOnePercent)
{
    ActiveApp active;
    openPhoto(active.model);
    active.model.setBrushSize(48);
    active.model.setFeather(0.35);
    // The rows add up: the brush goes 48, 49, 59 and the feather 0.35, 0.34, 0.44. An arrow steps
    // by 1 pixel or 0.01, Page Up by ten times that. Both values stand in each row to show that a
    // slider leaves the other alone.
    const struct {
        const char* slider;
        int key;
        double brush;
        double feather;
    } steps[] = {
        { "brushSlider", Qt::Key_Right, 49, 0.35 },
        { "brushSlider", Qt::Key_PageUp, 59, 0.35 },
        { "featherSlider", Qt::Key_Left, 59, 0.34 },
        { "featherSlider", Qt::Key_PageUp, 59, 0.44 },
    };
    for (const auto& step : steps) {
        active.app.content().findChild<QWidget*>(step.slider)->setFocus();
        active.press(step.key);
        EXPECT_DOUBLE_EQ(active.model.brushSize(), step.brush) << step.slider;
        EXPECT_DOUBLE_EQ(active.model.feather(), step.feather) << step.slider;
    }
}

TEST(Keyboard, AFailedDownloadLeavesTheKeyboardOnTryAgain)
{
    ActiveApp active;
    QuestionAnswer remove;
    // The answer is prepared first, because the click below raises the question and the model's
    // state is read as soon as the click returns.
    remove.answerNextWith("Delete");
    active.app.window().findChild<QPushButton*>("deleteButton")->click();
    ASSERT_EQ(active.model.lama().state().kind, ModelManager::State::NotDownloaded);
    ASSERT_NO_FATAL_FAILURE(openPhoto(active.model, 640, 480));
    // The question took the window's activation with it.
    active.app.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&active.app.window()));

    // Nothing listens at the source: each try fails at once.
    for (const char* button : { "downloadButton", "retryButton" }) {
        SCOPED_TRACE(button);
        auto* pressed = active.app.window().findChild<QPushButton*>(button);
        pressed->setFocus(Qt::TabFocusReason);
        // Space presses the focused button, so the try starts from the keyboard and the focus is
        // on the button when it goes away.
        active.press(Qt::Key_Space);
        ASSERT_TRUE(waitFor([&] { return active.model.lama().state().kind == ModelManager::State::Failed; }));
        QTest::qWait(20);
        // Without a focus widget the next line would follow a null pointer, so the test stops here
        // instead.
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_EQ(QApplication::focusWidget()->objectName(), "retryButton");
    }
}

namespace {

// A toolbar action is not a widget and cannot take the focus; this finds the button the toolbar
// made for it.
QWidget* openToolButton(const ActiveApp& active)
{
    return active.app.window().findChild<QToolBar*>("mainToolbar")->widgetForAction(active.item("openAction"));
}

QWidget* canvasOf(const ActiveApp& active)
{
    return active.app.content().findChild<CanvasView*>("canvas");
}

// Answers the open dialog with `path` once it is up, as the user types it.
void answerOpenDialog(QTimer& poll, const QString& path)
{
    // The open dialog runs its own event loop inside the key press, so the test's next line cannot
    // run until it closes. A timer still fires in that loop and can answer from within.
    QObject::connect(&poll, &QTimer::timeout, [&poll, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before accepting, so that no later tick answers the same dialog again.
        poll.stop();
        // "fileNameEdit" is the name Qt's own file dialog gives its text field; a native dialog
        // has no such child.
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
        // QFileDialog makes accept() protected while QDialog has it public. The call is virtual,
        // so the file dialog's version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    poll.start(10);
}

void dropFile(ActiveApp& active, const QString& path)
{
    // The events hold only a pointer to this data. sendEvent delivers before it returns, so a
    // local object lives long enough.
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(path) });
    QWidget* area = active.app.content().findChild<QWidget*>("canvasArea");
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(area, &enter);
    QDropEvent drop(QPointF(40, 40), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(area, &drop);
    EXPECT_TRUE(drop.isAccepted());
}

} // namespace

// The open dialog, or the program a photo was dragged from, has the
// activation while the photo is read; the window manager gives it back to
// the window before the failure is known. Qt then gives the keyboard to the
// window's first control when the one it had is hidden: "Delete model".
TEST(Keyboard, AFailedOpenLeavesTheKeyboardWhereTheUserWas)
{
    QTemporaryDir folder;
    const QString damaged = QDir(folder.path()).filePath("damaged.jpg");
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xff\xd8\xff\xe0 the rest of this photo is missing");
    }
    using Place = std::function<QWidget*(const ActiveApp&)>;
    // Places are functions of the app, not widget pointers, because each case builds a new app
    // with new widgets.
    const Place placeholderOpen
        = [](const ActiveApp& active) { return active.app.content().findChild<QWidget*>("placeholderOpenButton"); };
    const auto ctrlO = [](ActiveApp& active, const QString&) { active.press(Qt::Key_O, Qt::ControlModifier); };
    const auto space = [](ActiveApp& active, const QString&) { active.press(Qt::Key_Space); };
    // The expected place depends on whether the starting widget survives the reading. The
    // toolbar's button stays visible and keeps the focus, while the placeholder's button is hidden
    // and gives way to the canvas.
    const struct {
        const char* route;
        bool photoOpen;
        Place from;
        std::function<void(ActiveApp&, const QString&)> open;
        bool dropped; // from another program, which is active meanwhile
        Place expected;
    } cases[] = {
        { "Ctrl+O on a new window", false, placeholderOpen, ctrlO, false, canvasOf },
        { "Ctrl+O from the canvas", true, canvasOf, ctrlO, false, canvasOf },
        { "the Open button of the placeholder", false, placeholderOpen, space, false, canvasOf },
        { "the toolbar's Open on a new window", false, openToolButton, space, false, openToolButton },
        { "the toolbar's Open over a photo", true, openToolButton, space, false, openToolButton },
        { "a drop on a new window", false, placeholderOpen, dropFile, true, canvasOf },
        { "a drop over a photo", true, canvasOf, dropFile, true, canvasOf },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        ActiveApp active;
        if (c.photoOpen) {
            ASSERT_NO_FATAL_FAILURE(openPhoto(active.model));
        }
        ASSERT_EQ(active.model.lama().state().kind, ModelManager::State::Ready) << "the banner offers Delete model";
        c.from(active)->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), c.from(active));

        QTimer poll;
        // A drop raises no dialog; the timer then finds nothing to answer and goes away with the
        // case.
        answerOpenDialog(poll, damaged);
        // A second top-level window takes the activation, as the program a photo is dragged from
        // would.
        QWidget other;
        if (c.dropped) {
            other.show();
            other.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        }
        // As soon as the reading starts, the window manager activates the
        // window again; the offscreen platform has no window manager.
        const QMetaObject::Connection giveBack = QObject::connect(&active.model, &KestroModel::changed, [&] {
            if (active.model.isOpening() && !active.app.window().isActiveWindow())
                QApplication::setActiveWindow(&active.app.window());
        });
        c.open(active, damaged);
        ASSERT_TRUE(waitFor([&] { return active.model.message().has_value(); }));
        QObject::disconnect(giveBack);
        QTest::qWait(20);
        EXPECT_TRUE(active.app.window().isActiveWindow());
        EXPECT_EQ(QApplication::focusWidget(), c.expected(active))
            << "the keyboard is on " << focusName().toStdString();
        // A failed open neither closes the photo that was there nor leaves a broken one in an
        // empty window.
        EXPECT_EQ(active.model.hasImage(), c.photoOpen) << "the open photo stays";
    }
}
