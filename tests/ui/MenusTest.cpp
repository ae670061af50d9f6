/*
 * Checks the menus against the model: which items exist and in what order, which keys they carry,
 * when they are enabled and what they do. Most tests run on ShownApp, an active window over a
 * ready model whose file questions are answered by a chooser that records them. A situation brings
 * the model to a known state, a key press or a direct trigger runs the command, and the model, the
 * chooser or the clipboard shows the result. Modal windows are read and closed by a timer, since
 * the call that opens them does not return before that. The tests named after KestroApp cover
 * opening by argument and the smallest window size. The clipboard, the current folder and Qt's
 * quit setting belong to the whole process, so some tests reset them.
 */
#include "CanvasView.h"
#include "ContentView.h"
#include "KestroApp.h"
#include "ShellTestSupport.h"
#include "VisibleText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace ShellTest;

namespace {

// Every menu with its items as they read, "-" standing for a separator.
QStringList menuItems(const QMainWindow& window)
{
    QStringList items;
    for (QAction* menuAction : window.menuBar()->actions()) {
        // The colon marks a menu's title in the flat list, so one comparison covers the order of
        // the menus and of their items. Submenus are not entered: Open Recent appears as a single
        // item.
        items << visibleText(menuAction->text()) + ":";
        for (QAction* action : menuAction->menu()->actions())
            items << (action->isSeparator() ? QStringLiteral("-") : visibleText(action->text()));
    }
    return items;
}

QAction* menuItem(const KestroApp& app, const char* name)
{
    return app.window().findChild<QAction*>(QString::fromLatin1(name));
}

// The order counts: the test collects the enabled names in this order and compares whole lists, so
// each case has to name its items in the same order.
const QStringList conditionalItems = { "undoMenuAction", "redoMenuAction", "savePNGMenuAction", "exportMenuAction",
    "eraseMenuAction", "clearMaskMenuAction", "revertMenuAction", "copyMenuAction", "applyToOthersMenuAction",
    "saveRecipeMenuAction", "loadMaskMenuAction", "saveMaskMenuAction" };
// Checked in each situation, including without a photo and during an erase.
const QStringList alwaysEnabledItems
    = { "openMenuAction", "quitMenuAction", "zoomInMenuAction", "zoomOutMenuAction", "fitMenuAction" };

// An item of conditionalItems that a case leaves out must be disabled, so the list states both
// sides.
struct EnablingCase {
    Situation situation;
    QStringList enabled; // of conditionalItems
};

// GoogleTest finds this by argument type in the same namespace, and prints the situation's name
// instead of the raw bytes of the struct.
void PrintTo(const EnablingCase& c, std::ostream* out)
{
    *out << name(c.situation);
}

class MenuEnabling : public ::testing::TestWithParam<EnablingCase> { };

// The application over a ready model, shown and active so shortcuts reach it.
struct ShownApp {
    ReadyModel ready;
    // Taken before app receives the pointer; ownership moves but the object does not, so the
    // reference stays valid.
    KestroModel& model = *ready.model;
    KestroApp app { std::move(ready.model) };
    AnsweringChooser chooser;

    ShownApp()
    {
        ready.model = nullptr;
        // File questions now end in the recording chooser, so a shortcut such as Ctrl+O returns at
        // once instead of waiting in a dialog.
        model.setFileChooser(&chooser);
        app.show();
        app.window().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&app.window()));
    }
    ~ShownApp()
    {
        // An erase may still be running when a test ends, so the model is kept until it is done.
        EXPECT_TRUE(waitFor([this] { return !model.isBusy(); }));
    }
};

} // namespace

TEST_P(MenuEnabling, FollowsTheModel)
{
    const EnablingCase& c = GetParam();
    ShownApp shown;
    ASSERT_NO_FATAL_FAILURE(bringTo(c.situation, shown.model));

    QStringList enabled;
    for (const QString& name : conditionalItems)
        if (menuItem(shown.app, name.toLatin1().constData())->isEnabled())
            enabled << name;
    EXPECT_EQ(enabled, c.enabled);
    for (const QString& name : alwaysEnabledItems)
        EXPECT_TRUE(menuItem(shown.app, name.toLatin1().constData())->isEnabled()) << name.toStdString();
}

// Undoing the stroke empties the mask, so erasing, clearing and saving the mask go while Redo
// comes. After an erase the mask is empty too, but Revert, the recipe and applying to other photos
// become possible. During an erase just saving as PNG and copying remain. The function at the end
// names each test after its situation.
INSTANTIATE_TEST_SUITE_P(Situations, MenuEnabling,
    ::testing::Values(EnablingCase { Situation::NoPhoto, {} },
        EnablingCase { Situation::OneStroke,
            { "undoMenuAction", "savePNGMenuAction", "exportMenuAction", "eraseMenuAction", "clearMaskMenuAction",
                "copyMenuAction", "loadMaskMenuAction", "saveMaskMenuAction" } },
        EnablingCase { Situation::Undone,
            { "redoMenuAction", "savePNGMenuAction", "exportMenuAction", "copyMenuAction", "loadMaskMenuAction" } },
        EnablingCase { Situation::Edited,
            { "undoMenuAction", "savePNGMenuAction", "exportMenuAction", "revertMenuAction", "copyMenuAction",
                "applyToOthersMenuAction", "saveRecipeMenuAction", "loadMaskMenuAction" } },
        EnablingCase { Situation::Busy, { "savePNGMenuAction", "copyMenuAction" } }),
    [](const auto& info) { return std::string(name(info.param.situation)); });

TEST(Menus, HoldTheCommandsInOrderWithTheirShortcuts)
{
    QTemporaryDir folder;
    // The window is not shown in this test: titles, items and shortcuts can be read as soon as the
    // app is built.
    KestroApp app(std::make_unique<KestroModel>(closedSource(), folder.path()));
    EXPECT_EQ(app.window().windowTitle(), "Kestro");
    EXPECT_EQ(menuItems(app.window()),
        QStringList({ "File:", "Open…", "Open Recent", "Save as PNG…", "Export…", "-", "Apply Erases to Other Photos…",
            "Save Erase Recipe…", "-", "Quit", "Edit:", "Undo", "Redo", "-", "Copy", "Paste", "-", "Load Mask…",
            "Save Mask…", "Image:", "Erase Masked Area", "Clear Mask", "Revert to Original", "-", "Compare", "-",
            "Zoom In", "Zoom Out", "Fit to Window", "Actual Size", "-", "Full-Precision Erasing",
            "View:", "Full Screen", "Help:", "Keyboard Shortcuts", "About Kestro" }));

    // The documented keys first, then any other the desktop binds to the
    // same standard command.
    const std::optional<QKeySequence::StandardKey> none;
    // An empty key list together with no standard command means the item must have no shortcut at
    // all.
    const struct {
        const char* item;
        QStringList keys;
        std::optional<QKeySequence::StandardKey> standard;
    } shortcuts[] = {
        { "openMenuAction", { "Ctrl+O" }, QKeySequence::Open },
        { "savePNGMenuAction", { "Ctrl+S" }, QKeySequence::Save },
        { "exportMenuAction", { "Ctrl+Shift+E" }, none },
        { "quitMenuAction", { "Ctrl+Q" }, QKeySequence::Quit },
        { "undoMenuAction", { "Ctrl+Z" }, QKeySequence::Undo },
        { "redoMenuAction", { "Ctrl+Shift+Z", "Ctrl+Y" }, QKeySequence::Redo },
        { "copyMenuAction", { "Ctrl+C" }, QKeySequence::Copy },
        { "pasteMenuAction", { "Ctrl+V" }, QKeySequence::Paste },
        { "eraseMenuAction", { "Ctrl+Return", "Ctrl+Enter" }, none },
        { "clearMaskMenuAction", { "Ctrl+Backspace" }, none },
        { "revertMenuAction", {}, none },
        { "compareMenuAction", { "Ctrl+D" }, none },
        { "zoomInMenuAction", { "Ctrl++", "Ctrl+=" }, QKeySequence::ZoomIn },
        { "zoomOutMenuAction", { "Ctrl+-" }, QKeySequence::ZoomOut },
        { "fitMenuAction", { "Ctrl+0" }, none },
        { "actualSizeMenuAction", { "Ctrl+1" }, none },
        { "fullScreenMenuAction", { "F11" }, QKeySequence::FullScreen },
        { "shortcutsMenuAction", { "Ctrl+?" }, none },
        { "aboutMenuAction", {}, none },
    };
    for (const auto& s : shortcuts) {
        // The result keeps the order and skips duplicates. If the desktop bound Redo to
        // Ctrl+Shift+Z and Alt+Shift+Backspace, just the second would be added after the
        // documented Ctrl+Shift+Z and Ctrl+Y.
        QStringList expected = s.keys;
        if (s.standard)
            for (const QKeySequence& key : QKeySequence::keyBindings(*s.standard))
                if (!expected.contains(key.toString()))
                    expected << key.toString();
        QStringList actual;
        for (const QKeySequence& key : menuItem(app, s.item)->shortcuts())
            actual << key.toString();
        EXPECT_EQ(actual, expected) << s.item;
    }
    EXPECT_TRUE(menuItem(app, "compareMenuAction")->isCheckable());
    EXPECT_TRUE(menuItem(app, "fullScreenMenuAction")->isCheckable());
}

TEST(Menus, ShortcutsRunTheirCommands)
{
    // Each check runs right after the key press. An erase may by then be running or finished, so
    // that case accepts either. One zoom step is a factor of 1.25, hence 1.25 after zooming in
    // from 1 and 0.8 after zooming out.
    const struct {
        const char* name;
        Situation situation;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool(const KestroModel&, const AnsweringChooser&)> happened;
    } cases[] = {
        { "Ctrl+Z undoes", Situation::OneStroke, Qt::Key_Z, Qt::ControlModifier,
            [](const KestroModel& m, const auto&) { return !m.canUndo() && m.canRedo(); } },
        { "Ctrl+Shift+Z redoes", Situation::Undone, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier,
            [](const KestroModel& m, const auto&) { return m.canUndo() && !m.canRedo(); } },
        { "Ctrl+Y redoes", Situation::Undone, Qt::Key_Y, Qt::ControlModifier,
            [](const KestroModel& m, const auto&) { return m.canUndo() && !m.canRedo(); } },
        { "Ctrl+Return erases", Situation::OneStroke, Qt::Key_Return, Qt::ControlModifier,
            [](const KestroModel& m, const auto&) { return m.isBusy() || m.passes() == 1; } },
        { "Ctrl+Backspace clears the mask", Situation::OneStroke, Qt::Key_Backspace, Qt::ControlModifier,
            [](const KestroModel& m, const auto&) { return !m.maskHasPaint(); } },
        { "Ctrl+C copies the photo", Situation::OneStroke, Qt::Key_C, Qt::ControlModifier,
            [](const KestroModel& m, const auto&) {
                // The clipboard is emptied before each press, so an image of the photo's size can
                // only come from this copy.
                return QGuiApplication::clipboard()->image().size() == m.currentImage().size();
            } },
        { "Ctrl+O asks for a photo", Situation::NoPhoto, Qt::Key_O, Qt::ControlModifier,
            [](const auto&, const AnsweringChooser& c) { return c.openQuestions == 1; } },
        { "Ctrl+S asks where to save", Situation::OneStroke, Qt::Key_S, Qt::ControlModifier,
            [](const auto&, const AnsweringChooser& c) { return c.proposedNames == QStringList({ "Kestro.png" }); } },
        { "Ctrl++ zooms in", Situation::NoPhoto, Qt::Key_Plus, Qt::ControlModifier,
            [](const KestroModel& m, const auto&) { return m.zoom() == 1.25; } },
        { "Ctrl+= zooms in", Situation::NoPhoto, Qt::Key_Equal, Qt::ControlModifier,
            [](const KestroModel& m, const auto&) { return m.zoom() == 1.25; } },
        { "Ctrl+- zooms out", Situation::NoPhoto, Qt::Key_Minus, Qt::ControlModifier,
            [](const KestroModel& m, const auto&) { return m.zoom() == 0.8; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app for each case keeps undo steps, zoom and recorded questions from carrying
        // over.
        ShownApp shown;
        ASSERT_NO_FATAL_FAILURE(bringTo(c.situation, shown.model));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&shown.app.window(), c.key, c.modifiers);
        EXPECT_TRUE(c.happened(shown.model, shown.chooser));
    }
}

TEST(Menus, UndoInTheMiddleOfAStrokeEndsTheStroke)
{
    ShownApp shown;
    ASSERT_NO_FATAL_FAILURE(openPhoto(shown.model, 400, 300));
    auto* canvas = shown.app.window().findChild<CanvasView*>("canvas");
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(canvas->geometry().has_value());
    // Takes a point in photo coordinates and gives the canvas pixel where it is drawn, so the
    // strokes hit the same parts of the photo whatever the window's size.
    const auto at = [&](double x, double y) { return canvas->geometry()->toView(QPointF(x, y)).toPoint(); };
    QTest::mousePress(canvas, Qt::LeftButton, {}, at(50, 200));
    QTest::mouseMove(canvas, at(350, 200));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(350, 200));
    // The finished first stroke is the state that must come back. The second one runs at height
    // 60, well away from this one at 200.
    const QByteArray strokeA = shown.model.mask()->gray();

    QTest::mousePress(canvas, Qt::LeftButton, {}, at(50, 60));
    QTest::mouseMove(canvas, at(350, 60));
    // The left button is still down here: the undo arrives in the middle of the drag.
    QTest::keyClick(&shown.app.window(), Qt::Key_Z, Qt::ControlModifier);
    // Comparing inside ASSERT_TRUE reports a plain false, where ASSERT_EQ would print both masks
    // in full.
    ASSERT_TRUE(shown.model.mask()->gray() == strokeA);
    // The drag goes on over fresh ground and back across stroke A.
    QTest::mouseMove(canvas, at(350, 120));
    // From (350, 120) to (200, 280) the drag crosses height 200 at x = 275, inside stroke A, which
    // runs from 50 to 350. Paint on either kind of ground would change the mask.
    QTest::mouseMove(canvas, at(200, 280));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(200, 280));
    EXPECT_TRUE(shown.model.mask()->gray() == strokeA) << "the stroke went on painting";
    // The undo step left is stroke A and the redo step is the interrupted one. Had the release
    // recorded another stroke, there would be two undo steps.
    EXPECT_EQ(shown.model.undoCount(), 1);
    EXPECT_EQ(shown.model.redoCount(), 1);
}

TEST(Menus, ZoomItemsStepTheViewWithoutAPhoto)
{
    // The zoom is held between 0.1 and 40. Zooming out from 0.12 gives 0.12 / 1.25 = 0.096, which
    // is raised to 0.1. Fit also clears the pan when the zoom is 1 already.
    const struct {
        const char* name;
        double zoom;
        QPointF pan;
        Qt::Key key;
        double zoomAfter;
        QPointF panAfter;
    } cases[] = {
        { "Zoom In at the bound", 40, { 3, 4 }, Qt::Key_Plus, 40, { 3, 4 } },
        { "Zoom Out at the bound", 0.1, { 3, 4 }, Qt::Key_Minus, 0.1, { 3, 4 } },
        { "Zoom Out onto the bound", 0.12, {}, Qt::Key_Minus, 0.1, {} },
        { "Fit", 3, { 12, 7 }, Qt::Key_0, 1, {} },
        { "Fit at zoom 1", 1, { 12, 7 }, Qt::Key_0, 1, {} },
    };
    ShownApp shown;
    int redraws = 0;
    shown.model.setRedraw([&] { ++redraws; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.model.setZoom(c.zoom);
        shown.model.setPan(c.pan);
        // Setting the zoom and the pan above may ask for redraws as well, so counting starts again
        // just before the key.
        redraws = 0;
        QTest::keyClick(&shown.app.window(), c.key, Qt::ControlModifier);
        EXPECT_DOUBLE_EQ(shown.model.zoom(), c.zoomAfter);
        EXPECT_EQ(shown.model.pan(), c.panAfter);
        // One redraw is expected even where the zoom is at its bound and nothing changes.
        EXPECT_EQ(redraws, 1);
    }
}

TEST(Menus, PasteOpensTheClipboardPhoto)
{
    ShownApp shown;
    // The sides differ, so an image with width and height swapped would not pass.
    QGuiApplication::clipboard()->setImage(photo(6, 3));
    QTest::keyClick(&shown.app.window(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return shown.model.hasImage(); }));
    EXPECT_EQ(shown.model.currentImage().size(), QSize(6, 3));
}

TEST(Menus, PasteIsThereOnlyForAnImage)
{
    ShownApp shown;
    QAction* paste = menuItem(shown.app, "pasteMenuAction");
    const struct {
        const char* clipboard;
        std::function<void()> fill;
        bool enabled;
    } cases[] = {
        { "empty", [] { QGuiApplication::clipboard()->clear(); }, false },
        { "text", [] { QGuiApplication::clipboard()->setText("not a photo"); }, false },
        { "an image", [] { QGuiApplication::clipboard()->setImage(photo(6, 3)); }, true },
        { "a file",
            [] {
                // The clipboard takes ownership of this object, which is why it is not deleted
                // here. The test never creates the file: its address alone is enough to offer
                // Paste.
                auto* data = new QMimeData;
                data->setUrls({ QUrl::fromLocalFile("/photos/beach.jpg") });
                QGuiApplication::clipboard()->setMimeData(data);
            },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clipboard);
        c.fill();
        // Lets a pending clipboard notice reach the menu before the item is read.
        QApplication::processEvents();
        EXPECT_EQ(paste->isEnabled(), c.enabled);
    }
    // Leaves the clipboard empty for the tests that follow, which share it.
    QGuiApplication::clipboard()->clear();
}

TEST(KestroApp, OpensThePhotoNamedOnTheCommandLine)
{
    QTemporaryDir folder;
    // The space in the name has to survive in all three forms of the argument.
    const QString path = writePng(folder.path(), "holiday photo.png", 5, 3);
    const struct {
        const char* name;
        QString argument;
    } cases[] = {
        { "a path", path },
        { "a path relative to the current folder", "holiday photo.png" },
        { "a file address", QUrl::fromLocalFile(path).toString() },
    };
    // The current folder belongs to the whole process. The relative path needs it changed, and the
    // old one is put back after the loop.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KestroApp app(std::make_unique<KestroModel>(closedSource(), folder.path()));
        app.openArgument(c.argument);
        // Like a drop, the photo arrives from the event loop.
        EXPECT_FALSE(app.model().hasImage());
        ASSERT_TRUE(waitFor([&] { return app.model().hasImage(); }, 5000));
        EXPECT_EQ(app.model().currentImage().size(), QSize(5, 3));
    }
    QDir::setCurrent(previous);

    KestroApp app(std::make_unique<KestroModel>(closedSource(), folder.path()));
    // An address on the web is not opened: the user gets a message and the window stays without a
    // photo.
    app.openArgument("https://example.com/photo.png");
    ASSERT_TRUE(waitFor([&] { return app.model().message().has_value(); }, 5000));
    EXPECT_FALSE(app.model().hasImage());
    EXPECT_TRUE(app.model().message().has_value());
}

TEST(KestroApp, WindowCannotShrinkBelowItsContent)
{
    QTemporaryDir folder;
    KestroApp app(std::make_unique<KestroModel>(closedSource(), folder.path()));
    app.show();
    app.window().resize(200, 150);
    // The size asked for, 200 × 150, is meant to be too small. What the content needs is read
    // after the resize and compared with what it got.
    const QSize needed = app.content().minimumSizeHint();
    EXPECT_GE(app.content().width(), needed.width());
    EXPECT_GE(app.content().height(), needed.height());
    EXPECT_TRUE(app.window().findChild<QToolBar*>("mainToolbar")->isVisible());
}

TEST(Menus, QuitClosesTheWindow)
{
    // Closing the last window would otherwise make Qt quit the test program's own application.
    // Qt's default is restored at the end.
    QApplication::setQuitOnLastWindowClosed(false);
    ShownApp shown;
    QTest::keyClick(&shown.app.window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(shown.app.window().isVisible());
    QApplication::setQuitOnLastWindowClosed(true);
}

// Help ▸ About names the licence and carries its full text.
TEST(Menus, AboutStatesTheLicence)
{
    QTemporaryDir folder;
    KestroApp app(std::make_unique<KestroModel>(closedSource(), folder.path()));
    app.show();
    QString text;
    QString details;
    QTimer poll;
    // The box keeps the trigger below from returning while it is open, so the timer copies its
    // texts and closes it from inside. If no text was copied, the first check below fails on an
    // empty string.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        text = box->text();
        details = box->detailedText();
        box->accept();
    });
    poll.start(10);
    menuItem(app, "aboutMenuAction")->trigger();
    EXPECT_TRUE(text.contains("GPL-3.0-or-later")) << text.toStdString();
    // The website, and the network's paper and licence.
    EXPECT_TRUE(text.contains("https://github.com/kestro/kestro")) << text.toStdString();
    EXPECT_TRUE(text.contains("Resolution-robust Large Mask Inpainting with Fourier Convolutions"));
    EXPECT_TRUE(text.contains("Suvorov")) << text.toStdString();
    EXPECT_TRUE(text.contains("WACV 2022")) << text.toStdString();
    EXPECT_TRUE(text.contains("Apache-2.0")) << text.toStdString();
    EXPECT_TRUE(text.contains("ABSOLUTELY NO WARRANTY")) << text.toStdString();
    // A failure prints the first 200 characters instead of the whole licence.
    EXPECT_TRUE(details.contains("GNU GENERAL PUBLIC LICENSE")) << details.left(200).toStdString();
    EXPECT_TRUE(details.contains("Version 3, 29 June 2007"));
    // This heading comes after the licence's terms, so finding it together with the title shows
    // that the text was not cut short.
    EXPECT_TRUE(details.contains("How to Apply These Terms to Your New Programs")) << "the whole text";
}

TEST(Menus, KeyboardShortcutsListEveryKeyOfTheMenus)
{
    ShownApp shown;
    KestroApp& app = shown.app;
    QStringList rows;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Checks the name too, so that another modal dialog is not mistaken for the list. The
        // timer keeps running until the right one is up.
        if (!window || window->objectName() != "shortcutsWindow")
            return;
        poll.stop();
        const auto* list = window->findChild<QTreeWidget*>("shortcutsList");
        // Without a list the loop does nothing and rows stays empty, which the wait after the key
        // press reports.
        for (int row = 0; list && row < list->topLevelItemCount(); ++row)
            rows << list->topLevelItem(row)->text(0) + " = " + list->topLevelItem(row)->text(1);
        window->reject();
    });
    poll.start(10);
    QTest::keyClick(&app.window(), Qt::Key_Question, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !rows.isEmpty(); }, 5000)) << "Ctrl+? opens the list";

    QStringList expected;
    // The expected rows come from the menus themselves, so a new item with a key is covered
    // without changing this test. The ending of the name leaves out the toolbar's actions.
    for (const QAction* action : app.window().findChildren<QAction*>())
        if (!action->shortcuts().isEmpty() && action->objectName().endsWith("MenuAction"))
            expected << visibleText(action->text()) + " = "
                    + action->shortcuts().constFirst().toString(QKeySequence::NativeText);
    // A row is compared by its beginning, because it may go on with further keys after the first.
    for (const QString& item : expected)
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const QString& row) { return row.startsWith(item); }))
            << item.toStdString() << " missing from " << rows.join(" | ").toStdString();
    // With every expected row found, equal counts rule out extra rows, such as one for an item
    // without a key.
    EXPECT_EQ(rows.size(), expected.size());
    // In an action's text "&" marks the letter to underline; in a plain list it would show up as a
    // stray character.
    for (const QString& row : rows)
        EXPECT_FALSE(row.contains('&')) << row.toStdString();
}
