/*
 * Drives the main view against a KestroModel and checks both directions: model state reaching
 * buttons, labels and panels, and clicks, drops and pastes reaching the model. Widgets are found
 * by object name, so those strings are a contract with the view. Tests that need strokes or erases
 * take a ReadyModel and move it with bringTo after the view exists, so the view has to follow
 * changes, not just read the state once. Results that come later are awaited before they are
 * checked. Clipboard, tooltip and palette belong to the whole process, so tests set a known value
 * first or put the old one back.
 */
#include "ContentView.h"
#include "BottomBar.h"
#include "BusyPanel.h"
#include "ElidedLabel.h"
#include "IconLabel.h"
#include "OpenWait.h"
#include "ShellTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLayout>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QToolBar>
#include <QToolTip>
#include <QUrl>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

// The order matters: enabledItems reports names in this order, and the expected lists are compared
// element by element.
const QStringList toolbarItems = { "openAction", "undoAction", "redoAction", "compareAction", "zoomOutAction",
    "fitAction", "zoomInAction", "savePNGAction", "copyAction", "eraseAction" };

// The name has to exist in the view: findChild returns null for an unknown one, and callers use
// the result at once.
QAction* item(const ContentView& view, const QString& name)
{
    return view.findChild<QAction*>(name);
}

// findChild matches the type as well as the name, so the named child must really be an
// ElidedLabel.
QString labelText(const ContentView& view, const char* name)
{
    return view.findChild<ElidedLabel*>(QString::fromLatin1(name))->text();
}

QStringList enabledItems(const ContentView& view)
{
    QStringList enabled;
    for (const QString& name : toolbarItems)
        if (item(view, name)->isEnabled())
            enabled << name;
    // A widget also counts as disabled when one of its parents is, so switching off a whole group
    // of controls removes its members from the list just as switching them off singly does.
    for (const char* name : { "brushSlider", "featherSlider", "clearMaskButton" })
        if (view.findChild<QWidget*>(name)->isEnabled())
            enabled << name;
    return enabled;
}

// The expected look of the view in one situation. The names in enabled have to be written in the
// order enabledItems yields: toolbar first, then the sliders and the clear button.
struct EnablingCase {
    Situation situation;
    QStringList enabled;
    bool placeholder;
    bool busyPanel;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EnablingCase; without it a failing case is printed as raw bytes.
void PrintTo(const EnablingCase& c, std::ostream* out)
{
    *out << name(c.situation);
}

class ContentViewEnabling : public ::testing::TestWithParam<EnablingCase> { };

// Sends a drag over the canvas area and drops it there; answers whether the
// area took the drag and the drop.
std::pair<bool, bool> dragAndDrop(ContentView& view, const QMimeData& data)
{
    // The events go straight to the canvas area, so this widget itself has to handle them or have
    // a filter that does.
    QWidget* area = view.findChild<QWidget*>("canvasArea");
    const QPoint middle = area->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &enter);
    // Read before the drop is sent, because the target mark and the outline must agree with this
    // answer: both on for data that is taken, both off for data that is refused.
    const bool entered = enter.isAccepted();
    EXPECT_EQ(view.dropTargeted(), entered);
    EXPECT_EQ(view.findChild<QWidget*>("dropOutline")->isVisibleTo(&view), entered);
    // Sent even after a refused enter, which a real drag would not do, so that the drop handler's
    // own refusal is tested too.
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &drop);
    // Taken or not, a drop ends the drag, so the mark must be gone.
    EXPECT_FALSE(view.dropTargeted());
    return { entered, drop.isAccepted() };
}

// How many pixels of the icon are painted at all.
int paintedPixels(const QIcon& icon)
{
    // An icon with no picture gives a null image of height 0, so the loops do not run and the
    // count is 0.
    const QImage picture = icon.pixmap(24).toImage();
    int painted = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            painted += qAlpha(picture.pixel(x, y)) > 0;
    return painted;
}

// The tooltip the item's button shows when hovered; empty when it shows none.
QString shownToolTip(QToolBar& toolbar, QAction* action)
{
    // A marker is shown first because QToolTip::text() tells only what is showing now. If the
    // hover changes nothing, the marker is still there and the answer is empty; an old tip can't
    // be mistaken for this button's.
    const QString untouched = QStringLiteral("untouched");
    QToolTip::showText(QPoint(1, 1), untouched);
    // The toolbar makes a button for the action, and it is the button that gets the hover event,
    // not the action.
    QWidget* button = toolbar.widgetForAction(action);
    QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(button, &hover);
    const QString shown = QToolTip::text();
    QToolTip::hideText();
    return shown == untouched ? QString() : shown;
}

} // namespace

TEST_P(ContentViewEnabling, FollowsTheModel)
{
    const EnablingCase& c = GetParam();
    ReadyModel ready;
    ContentView view(*ready.model);
    ASSERT_NO_FATAL_FAILURE(bringTo(c.situation, *ready.model));

    // The whole list is compared, so an item enabled by mistake fails the case just as a missing
    // one does.
    EXPECT_EQ(enabledItems(view), c.enabled);
    // The view is not shown here, so isVisible() would be false for its children in every case.
    // isVisibleTo asks whether the child would show if the view did.
    EXPECT_EQ(view.findChild<QWidget*>("placeholder")->isVisibleTo(&view), c.placeholder);
    EXPECT_EQ(view.findChild<QWidget*>("busyPanel")->isVisibleTo(&view), c.busyPanel);
    // Holds in all situations, even while the placeholder is hidden or the model is busy, as
    // openAction does in each list below.
    EXPECT_TRUE(view.findChild<QPushButton*>("placeholderOpenButton")->isEnabled());
}

// Erase and clear mask need paint on the mask: they are on after one stroke, off once it is
// undone, and off again after the erase, when compare comes on instead. While busy, undo, sliders
// and erase are off, but zoom, save and copy stay. The last argument names each case after its
// situation, so a situation can appear only once.
INSTANTIATE_TEST_SUITE_P(Situations, ContentViewEnabling,
    ::testing::Values(EnablingCase { Situation::NoPhoto, { "openAction" }, true, false },
        EnablingCase { Situation::OneStroke,
            { "openAction", "undoAction", "zoomOutAction", "fitAction", "zoomInAction", "savePNGAction", "copyAction",
                "eraseAction", "brushSlider", "featherSlider", "clearMaskButton" },
            false, false },
        EnablingCase { Situation::Undone,
            { "openAction", "redoAction", "zoomOutAction", "fitAction", "zoomInAction", "savePNGAction", "copyAction",
                "brushSlider", "featherSlider" },
            false, false },
        EnablingCase { Situation::Edited,
            { "openAction", "undoAction", "compareAction", "zoomOutAction", "fitAction", "zoomInAction",
                "savePNGAction", "copyAction", "brushSlider", "featherSlider" },
            false, false },
        EnablingCase { Situation::Busy,
            { "openAction", "zoomOutAction", "fitAction", "zoomInAction", "savePNGAction", "copyAction" }, false,
            true }),
    [](const auto& info) { return std::string(name(info.param.situation)); });

TEST(ContentView, ToolbarHasTenItemsWithLabelsHelpAndIcons)
{
    // Listed in toolbar order, since the loop below pairs row i with action i.
    const struct {
        const char* name;
        const char* label;
        const char* help;
    } items[] = {
        { "openAction", "Open", "Open an image (Ctrl+O)" },
        { "undoAction", "Undo", "Undo (Ctrl+Z)" },
        { "redoAction", "Redo", "Redo (Ctrl+Shift+Z)" },
        { "compareAction", "Compare", "Before / after comparison (Ctrl+D)" },
        { "zoomOutAction", "Zoom Out", "Zoom out (Ctrl+-)" },
        { "fitAction", "Fit", "Fit to window (Ctrl+0)" },
        { "zoomInAction", "Zoom In", "Zoom in (Ctrl++)" },
        { "savePNGAction", "Save PNG", "Save as PNG (Ctrl+S)" },
        { "copyAction", "Copy", "Copy the result to the clipboard (Ctrl+C)" },
        { "eraseAction", "Erase", "Erase the masked area (Ctrl+Return)" },
    };
    QTemporaryDir folder;
    KestroModel model(closedSource(), folder.path());
    ContentView view(model);
    view.toolbar()->show();

    const QList<QAction*> actions = view.toolbar()->actions();
    // Has to stop the test on a mismatch, as the loop indexes the actions by the table's size. A
    // separator is an action too and would count here.
    ASSERT_EQ(actions.size(), std::size(items));
    for (size_t i = 0; i < std::size(items); ++i) {
        QAction* action = actions[qsizetype(i)];
        EXPECT_EQ(action->objectName(), items[i].name);
        EXPECT_EQ(action->text(), QString::fromUtf8(items[i].label));
        EXPECT_EQ(shownToolTip(*view.toolbar(), action), QString::fromUtf8(items[i].help)) << items[i].name;
        // The tooltips name keys, but the actions must not bind them. A key bound twice in one
        // window is ambiguous to Qt, and neither binding is triggered.
        EXPECT_TRUE(action->shortcuts().isEmpty()) << items[i].name;
        // Row 3 is compareAction, the one toggle among the ten.
        EXPECT_EQ(action->isCheckable(), i == 3) << items[i].name;
        // Without an icon theme the shipped symbol shows.
        EXPECT_GT(paintedPixels(action->icon()), 20) << items[i].name;
    }
    EXPECT_EQ(view.toolbar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

TEST(ContentView, StatusTextShowsTheMessageOrThePasses)
{
    // A message wins over the count, whatever the count is: with 3 passes the text is still
    // "Saving failed." Without a message, 0 passes give an empty text and only 1 takes the
    // singular.
    const struct {
        std::optional<QString> message;
        qint64 passes;
        QString text;
    } cases[] = {
        { std::nullopt, 0, "" },
        { std::nullopt, 1, "1 erase pass" },
        { std::nullopt, 2, "2 erase passes" },
        { "Saving failed.", 0, "Saving failed." },
        { "Saving failed.", 3, "Saving failed." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BottomBar::statusText(c.message, c.passes), c.text) << c.passes;

    // The table checks the wording alone; from here on a failed open shows that the label is
    // really fed by the model, in the error tone.
    QTemporaryDir folder;
    KestroModel model(closedSource(), folder.path());
    ContentView view(model);
    model.loadData("not an image");
    ASSERT_TRUE(waitForOpen(model));
    // Guards the dereference in the next check.
    ASSERT_TRUE(model.message().has_value());
    EXPECT_EQ(labelText(view, "statusText"), *model.message());
    EXPECT_EQ(view.findChild<ElidedLabel*>("statusText")->tone(), Tone::Error);
}

TEST(ContentView, ErasePassesAreCounted)
{
    ReadyModel ready;
    ContentView view(*ready.model);
    ASSERT_NO_FATAL_FAILURE(bringTo(Situation::Edited, *ready.model));
    // No message is set after a successful erase, so the count shows, and in the quiet tone
    // instead of the error one.
    EXPECT_EQ(labelText(view, "statusText"), "1 erase pass");
    EXPECT_EQ(view.findChild<ElidedLabel*>("statusText")->tone(), Tone::Secondary);
}

TEST(ContentView, SliderLabelsTruncate)
{
    QTemporaryDir folder;
    KestroModel model(closedSource(), folder.path());
    ContentView view(model);
    // The first row tells truncating from rounding: 399.99 would round to 400 px and 50.5 percent
    // to 51%, yet 399 and 50 are expected. The other rows hold values at the ends of the ranges.
    const struct {
        double brush;
        double feather;
        const char* brushText;
        const char* featherText;
    } cases[] = {
        { 399.99, 0.505, "399 px", "50%" },
        { 48, 0, "48 px", "0%" },
        { 2, 1, "2 px", "100%" },
    };
    for (const auto& c : cases) {
        model.setBrushSize(c.brush);
        model.setFeather(c.feather);
        EXPECT_EQ(labelText(view, "brushSizeLabel"), c.brushText);
        EXPECT_EQ(labelText(view, "featherLabel"), c.featherText);
    }
}

TEST(ContentView, SlidersWriteTheModel)
{
    QTemporaryDir folder;
    KestroModel model(closedSource(), folder.path());
    ContentView view(model);
    auto* brush = view.findChild<QSlider*>("brushSlider");
    auto* feather = view.findChild<QSlider*>("featherSlider");
    // Only the ends are used, so the test needs no knowledge of the sliders' integer scale: the
    // top of the brush slider must mean 400 and its bottom 2.
    brush->setValue(brush->maximum());
    feather->setValue(feather->minimum());
    EXPECT_DOUBLE_EQ(model.brushSize(), 400);
    EXPECT_DOUBLE_EQ(model.feather(), 0);
    // Coming from the maximum, this is surely a change; a slider emits valueChanged only when its
    // value differs.
    brush->setValue(brush->minimum());
    EXPECT_DOUBLE_EQ(model.brushSize(), 2);
}

TEST(ContentView, DropsOpenTheFirstPhoto)
{
    // Each source has a size of its own, so the size of the opened photo tells which one was used:
    // 3×2 and 5×4 for the files, 4×6 for the PNG bytes, 7×5 for the BMP.
    QTemporaryDir folder;
    const QString first = writePng(folder.path(), "first.png", 3, 2);
    const QString second = writePng(folder.path(), "second.png", 5, 4);
    const struct {
        const char* name;
        std::function<void(QMimeData&)> fill;
        bool taken;
        QSize photo; // empty: nothing opened
    } cases[] = {
        { "a file", [&](QMimeData& d) { d.setUrls({ QUrl::fromLocalFile(first) }); }, true, { 3, 2 } },
        { "two files",
            [&](QMimeData& d) {
                // The second file is put first in the list, so 5×4 must open: the order of the
                // URLs decides, not the names.
                d.setUrls({ QUrl::fromLocalFile(second), QUrl::fromLocalFile(first) });
            },
            true, { 5, 4 } },
        { "image bytes", [](QMimeData& d) { d.setData("image/png", pngBytes(4, 6)); }, true, { 4, 6 } },
        { "a file and image bytes",
            [&](QMimeData& d) {
                // The file goes before the bytes offered with it, so 3×2 opens and not 4×6.
                d.setUrls({ QUrl::fromLocalFile(first) });
                d.setData("image/png", pngBytes(4, 6));
            },
            true, { 3, 2 } },
        { "a picture offered as BMP first",
            [](QMimeData& d) {
                // These bytes can't be decoded. Only the PNG beside them can give the expected
                // 4×6, so a bad format offered first must not spoil the drop.
                d.setData("image/bmp", "BM not really");
                d.setData("image/png", pngBytes(4, 6));
            },
            true, { 4, 6 } },
        { "BMP bytes",
            [](QMimeData& d) {
                // Encoded here by Qt to get a real BMP, which has to be accepted when it is the
                // only format offered.
                QByteArray bmp;
                QBuffer buffer(&bmp);
                buffer.open(QIODevice::WriteOnly);
                photo(7, 5).save(&buffer, "BMP");
                d.setData("image/bmp", bmp);
            },
            true, { 7, 5 } },
        { "plain text", [](QMimeData& d) { d.setText("a photo of a cat"); }, false, {} },
        { "a web address", [](QMimeData& d) { d.setUrls({ QUrl("https://example.com/cat.png") }); }, false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model and view for each case, so that a photo opened by an earlier one can't pass
        // for this one's.
        KestroModel model(closedSource(), folder.path());
        ContentView view(model);
        view.resize(900, 600);
        QMimeData data;
        c.fill(data);

        const auto [entered, dropped] = dragAndDrop(view, data);
        EXPECT_EQ(entered, c.taken);
        EXPECT_EQ(dropped, c.taken);
        // The model gets the photo from the event loop, not inside the drop.
        EXPECT_FALSE(model.hasImage());
        // Lets the queued hand-over run before the wait. With nothing being opened waitForOpen
        // succeeds too, as the refused cases show, so waiting first could end before the open has
        // begun.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitForOpen(model));
        // A default QSize is empty, so the refused cases expect no image.
        EXPECT_EQ(model.hasImage(), !c.photo.isEmpty());
        if (model.hasImage()) {
            EXPECT_EQ(model.currentImage().size(), c.photo);
        }
        // Data that is refused is not an error: the model has no message to show for it.
        EXPECT_FALSE(model.message().has_value());
    }
}

TEST(ContentView, BusyPanelSaysOpeningWhileAPhotoDecodes)
{
    QTemporaryDir folder;
    KestroModel model(closedSource(), folder.path());
    ContentView view(model);
    view.resize(900, 600);
    view.show();
    QWidget* panel = view.findChild<QWidget*>("busyPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisibleTo(&view));

    model.loadData(pngBytes(40, 30));
    // Nothing runs the event loop between loadData and this check, so the panel has to appear
    // within the call itself and not with some later update.
    EXPECT_TRUE(panel->isVisibleTo(&view));
    EXPECT_EQ(labelText(view, "busyText"), "Opening…");
    EXPECT_FALSE(view.findChild<QWidget*>("placeholder")->isVisibleTo(&view)) << "it would show through the panel";
    ASSERT_TRUE(waitForOpen(model));
    EXPECT_FALSE(panel->isVisibleTo(&view));
    EXPECT_TRUE(model.hasImage());
}

TEST(ContentView, DropWhileErasingIsTakenAndIgnoredByTheModel)
{
    ReadyModel ready;
    KestroModel& model = *ready.model;
    ContentView view(model);
    view.resize(900, 600);
    ASSERT_NO_FATAL_FAILURE(bringTo(Situation::Busy, model));
    ASSERT_TRUE(model.isBusy());
    // Kept to compare with afterwards; the dropped picture is 4×6.
    const QSize before = model.currentImage().size();

    QMimeData data;
    data.setData("image/png", pngBytes(4, 6));
    const auto [entered, dropped] = dragAndDrop(view, data);
    // The view judges only the data, not whether the model is busy, so the drop is taken as usual.
    EXPECT_TRUE(entered);
    EXPECT_TRUE(dropped);
    // The wait runs the event loop, so the erase can finish and the dropped photo can reach the
    // model. An unchanged size and exactly one pass then show that the erase was neither replaced
    // nor disturbed.
    ASSERT_TRUE(waitFor([&] { return !model.isBusy(); }));
    EXPECT_EQ(model.currentImage().size(), before);
    EXPECT_EQ(model.passes(), 1);
}

TEST(ContentView, DragLeavingHidesTheOutline)
{
    QTemporaryDir folder;
    KestroModel model(closedSource(), folder.path());
    ContentView view(model);
    QWidget* area = view.findChild<QWidget*>("canvasArea");
    QMimeData data;
    data.setData("image/png", pngBytes(2, 2));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &enter);
    // Checked first so that the false after the leave event proves a change. No drop follows here,
    // so leaving alone has to clear both the mark and the outline.
    EXPECT_TRUE(view.dropTargeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(area, &leave);
    EXPECT_FALSE(view.dropTargeted());
    EXPECT_FALSE(view.findChild<QWidget*>("dropOutline")->isVisibleTo(&view));
}

TEST(ContentView, CopyPutsTheCurrentPhotoOnTheClipboard)
{
    QTemporaryDir folder;
    KestroModel model(closedSource(), folder.path());
    ContentView view(model);
    // A marker that must survive: with no photo open, copying may not touch the clipboard.
    QGuiApplication::clipboard()->setText("before");
    // Called directly because copyAction is disabled without a photo, and triggering a disabled
    // action does nothing, which would prove nothing.
    view.copyToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

    ASSERT_NO_FATAL_FAILURE(openPhoto(model, 7, 5));
    item(view, "copyAction")->trigger();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(7, 5));
    // QImage compares unequal when the formats differ, and the clipboard need not keep the format,
    // so both sides are brought to one format first.
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), model.currentImage().convertToFormat(QImage::Format_RGB32));

    // After an erase, the erased photo.
    ReadyModel ready;
    ContentView edited(*ready.model);
    ASSERT_NO_FATAL_FAILURE(bringTo(Situation::Edited, *ready.model));
    item(edited, "copyAction")->trigger();
    const QImage copiedEdit = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(copiedEdit, ready.model->currentImage().convertToFormat(QImage::Format_RGB32));
    // Without this the test would also pass if the erase had changed nothing or the original had
    // been copied in both places.
    EXPECT_NE(copiedEdit, ready.model->originalImage().convertToFormat(QImage::Format_RGB32));
}

TEST(ContentView, PasteOpensTheClipboardPhoto)
{
    QTemporaryDir folder;
    KestroModel model(closedSource(), folder.path());
    ContentView view(model);

    // Text is no image, and no damaged photo either.
    QGuiApplication::clipboard()->setText("not a photo");
    view.pasteFromClipboard();
    // Gives an open started by mistake time to reach the model before its absence is checked.
    QTest::qWait(20);
    // The notice belongs to the view alone: it shows in the status, while the model's own message
    // stays empty.
    EXPECT_EQ(view.shownStatus(), "The clipboard holds no image.");
    EXPECT_FALSE(model.message().has_value());
    EXPECT_FALSE(model.hasImage());

    QGuiApplication::clipboard()->setImage(photo(9, 4));
    view.pasteFromClipboard();
    // The photo is decoded after the paste returns, so the size can be read only once the model
    // has it.
    ASSERT_TRUE(waitFor([&] { return model.hasImage(); }));
    EXPECT_EQ(model.currentImage().size(), QSize(9, 4));
    EXPECT_FALSE(model.message().has_value());
}

TEST(ContentView, CompareToggleWritesTheModel)
{
    ReadyModel ready;
    ContentView view(*ready.model);
    ASSERT_NO_FATAL_FAILURE(bringTo(Situation::Edited, *ready.model));
    QAction* compare = item(view, "compareAction");
    // First from the action to the model, then, with setCompare, from the model back to the
    // action's check mark.
    compare->trigger();
    EXPECT_TRUE(ready.model->compare());
    EXPECT_TRUE(compare->isChecked());
    ready.model->setCompare(false);
    EXPECT_FALSE(compare->isChecked());

    // Undoing the erase while comparing leaves nothing to compare: the toggle
    // turns off with the comparison, and the canvas paints again.
    compare->trigger();
    ASSERT_TRUE(ready.model->compare());
    item(view, "undoAction")->trigger();
    EXPECT_FALSE(ready.model->compare());
    EXPECT_FALSE(compare->isChecked());
    EXPECT_FALSE(compare->isEnabled());
    view.resize(900, 600);
    view.show();
    // The click below is aimed at the middle of the canvas, so the window has to be on screen and
    // laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* canvas = view.findChild<QWidget*>("canvas");
    // Read after the undo, so the check counts only the stroke made by the click. One click
    // without moving is a whole stroke and adds one undo step.
    const int undoSteps = ready.model->undoCount();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->rect().center());
    EXPECT_EQ(ready.model->undoCount(), undoSteps + 1);
}

TEST(ContentView, ANetworkMessageLeavesTheStatusWhenTheNetworkIsReady)
{
    ReadyModel ready;
    KestroModel& model = *ready.model;
    ContentView view(model);
    ASSERT_NO_FATAL_FAILURE(bringTo(Situation::OneStroke, model));
    model.lama().loadModel();
    // Follows loadModel at once, with no event loop in between, so the network can't be reported
    // ready yet and the erase is turned down with a message.
    model.erase();
    auto* status = view.findChild<ElidedLabel*>("statusText");
    EXPECT_EQ(status->text(), "The model is still loading. Try again in a moment.");
    EXPECT_EQ(status->tone(), Tone::Error);

    ASSERT_TRUE(waitFor([&] { return model.lama().state().kind == ModelManager::State::Ready; }));
    // Empty, not "1 erase pass": the refused erase is not made up for once the network is ready,
    // so the count is still 0 and the message has to go by itself.
    EXPECT_EQ(status->text(), "");
    EXPECT_EQ(status->tone(), Tone::Secondary);
}

TEST(ContentView, ItemsCallTheModel)
{
    // Each row works one control and then asks either the model or the chooser what came of it.
    // Erasing takes time, so its row accepts both outcomes: still busy, or already done with one
    // pass.
    const struct {
        const char* name;
        Situation situation;
        std::function<void(ContentView&)> act;
        std::function<bool(const KestroModel&, const AnsweringChooser&)> happened;
    } cases[] = {
        { "Open asks for a photo", Situation::NoPhoto, [](ContentView& v) { item(v, "openAction")->trigger(); },
            [](const auto&, const AnsweringChooser& c) { return c.openQuestions == 1; } },
        { "the placeholder's Open… asks for a photo", Situation::NoPhoto,
            [](ContentView& v) { v.findChild<QPushButton*>("placeholderOpenButton")->click(); },
            [](const auto&, const AnsweringChooser& c) { return c.openQuestions == 1; } },
        { "Save PNG proposes Kestro.png", Situation::OneStroke,
            [](ContentView& v) { item(v, "savePNGAction")->trigger(); },
            [](const auto&, const AnsweringChooser& c) { return c.proposedNames == QStringList({ "Kestro.png" }); } },
        { "Undo undoes", Situation::OneStroke, [](ContentView& v) { item(v, "undoAction")->trigger(); },
            [](const KestroModel& m, const auto&) { return !m.canUndo() && m.canRedo(); } },
        { "Redo redoes", Situation::Undone, [](ContentView& v) { item(v, "redoAction")->trigger(); },
            [](const KestroModel& m, const auto&) { return m.canUndo() && !m.canRedo(); } },
        { "Clear mask clears", Situation::OneStroke,
            [](ContentView& v) { v.findChild<QPushButton*>("clearMaskButton")->click(); },
            [](const KestroModel& m, const auto&) { return !m.maskHasPaint(); } },
        { "Erase erases", Situation::OneStroke, [](ContentView& v) { item(v, "eraseAction")->trigger(); },
            [](const KestroModel& m, const auto&) { return m.isBusy() || m.passes() == 1; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadyModel ready;
        // Answers in place of a file dialog and records what it was asked. The model gets only its
        // address, so it has to live until the control has been used.
        AnsweringChooser chooser;
        ready.model->setFileChooser(&chooser);
        ContentView view(*ready.model);
        ASSERT_NO_FATAL_FAILURE(bringTo(c.situation, *ready.model));
        c.act(view);
        EXPECT_TRUE(c.happened(*ready.model, chooser));
        // The erase row may leave work running, so it is awaited before the view, the chooser and
        // the model go out of scope.
        ASSERT_TRUE(waitFor([&] { return !ready.model->isBusy(); }));
    }
}

TEST(ContentView, ZoomItemsStepTheZoom)
{
    QTemporaryDir folder;
    KestroModel model(closedSource(), folder.path());
    ContentView view(model);
    ASSERT_NO_FATAL_FAILURE(openPhoto(model));
    item(view, "zoomInAction")->trigger();
    // One step is a factor of 1.25: from 1 to 1.25, back to 1, then to 1 / 1.25 = 0.8.
    EXPECT_DOUBLE_EQ(model.zoom(), 1.25);
    item(view, "zoomOutAction")->trigger();
    item(view, "zoomOutAction")->trigger();
    EXPECT_DOUBLE_EQ(model.zoom(), 0.8);
    // Moved away from zero so that fitting is seen to reset the pan as well as the zoom.
    model.setPan(QPointF(30, -4));
    item(view, "fitAction")->trigger();
    EXPECT_DOUBLE_EQ(model.zoom(), 1);
    EXPECT_EQ(model.pan(), QPointF());
}

TEST(ContentView, KeepsItsMeasures)
{
    QTemporaryDir folder;
    KestroModel model(closedSource(), folder.path());
    ContentView view(model);
    const auto widget = [&](const char* name) { return view.findChild<QWidget*>(QString::fromLatin1(name)); };
    const auto layoutOf = [&](const char* name) { return widget(name)->layout(); };
    // The groups around the sliders are reached through the slider's parent, so this holds only
    // while the slider sits directly in the widget that owns the group's layout.
    const auto groupOf = [&](const char* name) { return widget(name)->parentWidget()->layout(); };
    // The view is not shown, so actual widths would depend on a layout that has not run. Maximum
    // widths, spacings and margins are set values and can be read at once.
    const struct {
        const char* what;
        int actual;
        int expected;
    } measures[] = {
        { "placeholder icon", widget("placeholderIcon")->maximumWidth(), 54 },
        { "placeholder spacing", layoutOf("placeholder")->spacing(), 12 },
        { "busy panel spacing", layoutOf("busyPanel")->spacing(), 10 },
        { "busy panel margin", layoutOf("busyPanel")->contentsMargins().left(), 20 },
        { "busy bar width", widget("busyProgress")->maximumWidth(), 220 },
        { "bottom bar spacing", layoutOf("bottomBar")->spacing(), 18 },
        { "bottom bar side margin", layoutOf("bottomBar")->contentsMargins().left(), 14 },
        { "bottom bar top margin", layoutOf("bottomBar")->contentsMargins().top(), 9 },
        { "controls spacing", layoutOf("bottomControls")->spacing(), 18 },
        { "brush group spacing", groupOf("brushSlider")->spacing(), 8 },
        { "brush slider width", widget("brushSlider")->maximumWidth(), 150 },
        { "feather group spacing", groupOf("featherSlider")->spacing(), 8 },
        { "feather slider width", widget("featherSlider")->maximumWidth(), 130 },
        { "banner row spacing", layoutOf("bannerRow")->spacing(), 10 },
        { "banner side margin", layoutOf("bannerRow")->contentsMargins().left(), 14 },
        { "banner top margin", layoutOf("bannerRow")->contentsMargins().top(), 7 },
        { "banner bar width", widget("bannerProgress")->maximumWidth(), 220 },
    };
    for (const auto& m : measures)
        EXPECT_EQ(m.actual, m.expected) << m.what;
    // The labels are at least as wide as their places, wider only where the desktop's font needs it.
    for (const auto& [name, width] : { std::pair { "brushSizeLabel", 46 }, std::pair { "featherLabel", 36 } })
        EXPECT_GE(widget(name)->maximumWidth(), width) << name;
}

TEST(ContentView, SymbolsFollowTheDesktopPalette)
{
    QTemporaryDir folder;
    KestroModel model(closedSource(), folder.path());
    ContentView view(model);
    // Fetches the icon anew on each call, so a change of palette can show. Half-transparent edge
    // pixels are skipped, as their color is not exact. If no pixel is opaque, the color stays
    // invalid and the comparison fails.
    const auto opaquePixel = [&] {
        const QImage picture = item(view, "openAction")->icon().pixmap(24).toImage();
        QColor found;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) == 255)
                    found = picture.pixelColor(x, y);
        return found;
    };
    const QPalette original = QApplication::palette();
    for (const QColor text : { QColor(20, 20, 20), QColor(235, 235, 235) }) {
        QPalette palette = original;
        palette.setColor(QPalette::WindowText, text);
        // The background is the inverse of the text, 20 against 235 and the other way round, so a
        // light and a dark desktop are both tried. Red alone will do because the colors are greys.
        palette.setColor(QPalette::Window, QColor(255 - text.red(), 255 - text.red(), 255 - text.red()));
        QApplication::setPalette(palette);
        EXPECT_EQ(opaquePixel(), text);
    }
    // The palette is shared by the whole process, so later tests would inherit the last one.
    // EXPECT_EQ does not leave the function, so a failed comparison above still gets here.
    QApplication::setPalette(original);
}
