/*
 * Walks the tree that Qt exposes to screen readers and checks the roles, names, descriptions and
 * values found in it. The first test flattens the whole window into plain records and looks them
 * up by name; the others ask for the interface of one slider, canvas or menu and read its state
 * while the model or widget changes. The model is driven through a reference taken before its
 * owning pointer moves into the app, so that reference is valid only while the app lives.
 */
#include "CanvasGeometry.h"
#include "CanvasView.h"
#include "ContentView.h"
#include "KestroApp.h"
#include "ShellTestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QSlider>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

struct Node {
    QAccessible::Role role;
    QString name;
    QString description;
};

// Everything a screen reader can reach from the window, depth first.
std::vector<Node> accessibleTree(QWidget& window)
{
    std::vector<Node> nodes;
    // The walk is a named std::function because it calls itself through the captured reference.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        // Returning before the record is added drops the node and its whole subtree, so children
        // of a hidden widget count as unreachable too.
        if (!node || !node->isValid() || node->state().invisible)
            return;
        // The texts are copied, so the list is a snapshot: it stays usable after the window
        // changes but does not follow it.
        nodes.push_back({ node->role(), node->text(QAccessible::Name), node->text(QAccessible::Description) });
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(&window));
    return nodes;
}

// Compares the whole name and takes the first match in depth-first order; a later node with the
// same name is not seen.
std::optional<Node> find(const std::vector<Node>& nodes, const QString& name)
{
    for (const Node& node : nodes)
        if (node.name == name)
            return node;
    return std::nullopt;
}

// The window shown with a 640 × 480 photo open.
struct ShownPhoto {
    ReadyModel ready;
    // Members are initialised in declaration order, so this reference must stand before `app`,
    // whose initialiser moves the pointer out of `ready`.
    KestroModel& model = *ready.model;
    KestroApp app { std::move(ready.model) };

    ShownPhoto()
    {
        app.show();
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // is recorded and setup goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
        openPhoto(model, 640, 480);
    }
};

} // namespace

TEST(Accessibility, EveryTextOfTheWindowIsReachable)
{
    ReadyModel ready;
    KestroModel& model = *ready.model;
    KestroApp app(std::move(ready.model));
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));

    std::vector<Node> nodes = accessibleTree(app.window());
    ASSERT_TRUE(find(nodes, "No photo"));
    EXPECT_EQ(find(nodes, "No photo")->role, QAccessible::Canvas);
    EXPECT_EQ(find(nodes, "No photo")->description, "No photo is open.");
    const std::optional<Node> banner = find(nodes, "Inpainting model ready (offline).");
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->role, QAccessible::Notification);
    EXPECT_EQ(banner->description, "Inpainting model");

    openPhoto(model, 640, 480);
    QTemporaryDir empty;
    // Nothing was written to the new folder, so the load has to fail and leave a message, while
    // the photo opened before stays on the canvas.
    model.load(empty.filePath("missing.jpg"));
    ASSERT_TRUE(waitFor([&] { return model.message().has_value(); }));
    // The earlier list holds copies from before the photo was opened, so the tree is walked again.
    nodes = accessibleTree(app.window());
    const std::optional<Node> status = find(nodes, *model.message());
    ASSERT_TRUE(status) << "the error is read out, not only drawn";
    EXPECT_EQ(status->role, QAccessible::Notification);
    EXPECT_EQ(status->description, "Status");
    ASSERT_TRUE(find(nodes, "48 px"));
    EXPECT_EQ(find(nodes, "48 px")->description, "Brush size");
    ASSERT_TRUE(find(nodes, "35%"));
    EXPECT_EQ(find(nodes, "35%")->description, "Feather");
    const auto* canvas = app.content().findChild<CanvasView*>("canvas");
    ASSERT_TRUE(find(nodes, canvas->spokenName()));
    EXPECT_EQ(find(nodes, canvas->spokenName())->description, "640 × 480 pixels. Paint over what to erase.");
    // Recomputes the percentage from the layout. The scale is view points per photo pixel, and the
    // device pixel ratio turns it into screen pixels: a scale of 0.5 on a ratio of 2 would read
    // 100%.
    const double scale = CanvasGeometry::place(canvas->size(), QSizeF(640, 480), model.zoom(), model.pan()).scale;
    EXPECT_EQ(canvas->spokenName(),
        QString("Photo Untitled, %1%").arg(std::lround(scale * canvas->devicePixelRatioF() * 100)));
}

TEST(Accessibility, SlidersSayTheirValueWithItsUnit)
{
    ShownPhoto shown;
    KestroApp& app = shown.app;

    const struct {
        const char* slider;
        int value;
        QString spoken;
    } cases[] = {
        { "brushSlider", 57, "57 px" },
        { "featherSlider", 36, "36%" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slider);
        auto* slider = app.window().findChild<QSlider*>(c.slider);
        ASSERT_TRUE(slider);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(slider);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->role(), QAccessible::Slider);
        // The unit belongs to the spoken text alone; the value interface must keep giving the bare
        // number, 57 beside "57 px".
        ASSERT_TRUE(node->valueInterface()) << "a screen reader still finds the number";
        slider->setValue(c.value);
        EXPECT_EQ(node->valueInterface()->currentValue().toInt(), c.value);
        EXPECT_EQ(node->text(QAccessible::Value), c.spoken);
    }
}

TEST(Accessibility, TheCompareDividerIsASlider)
{
    ShownPhoto shown;
    KestroModel& model = shown.model;
    KestroApp& app = shown.app;
    auto* canvas = app.content().findChild<CanvasView*>("canvas");
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(canvas);
    ASSERT_TRUE(node);
    // Searches the children again at each call, because the divider comes and goes with the
    // comparison. Null and invisible children are passed over, so a null result means that nothing
    // is reachable.
    const auto divider = [&]() -> QAccessibleInterface* {
        for (int i = 0; i < node->childCount(); ++i)
            if (QAccessibleInterface* child = node->child(i);
                child && child->text(QAccessible::Name) == "Compare divider" && !child->state().invisible)
                return child;
        return nullptr;
    };
    EXPECT_FALSE(divider()) << "only while comparing";

    model.setCompare(true);
    QAccessibleInterface* slider = divider();
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    // The link is checked both ways, since a screen reader may climb from the divider to the
    // canvas as well as descend to it.
    EXPECT_EQ(slider->parent(), node);
    EXPECT_EQ(node->indexOfChild(slider), 0);
    ASSERT_TRUE(slider->valueInterface());
    EXPECT_EQ(slider->text(QAccessible::Value), "50%");
    EXPECT_EQ(slider->valueInterface()->currentValue().toDouble(), 50);
    // Accessible rectangles are in screen coordinates, so the canvas rectangle is moved to its
    // global origin before the two are compared.
    EXPECT_TRUE(canvas->rect().translated(canvas->mapToGlobal(QPoint())).contains(slider->rect().center()));

    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_Right);
    EXPECT_EQ(slider->text(QAccessible::Value), "52%");
    // The accessible value is a percentage and the model's split a fraction, so 25 must arrive as
    // 0.25.
    slider->valueInterface()->setCurrentValue(25);
    EXPECT_DOUBLE_EQ(model.compareSplit(), 0.25);
    EXPECT_EQ(slider->text(QAccessible::Value), "25%");
}

TEST(Accessibility, CheckableMenuItemsSayTheyAreCheckable)
{
    ShownPhoto shown;
    KestroApp& app = shown.app;

    const struct {
        const char* action;
        bool checkable;
    } cases[] = {
        { "fullScreenMenuAction", true },
        { "compareMenuAction", true },
        { "fullPrecisionMenuAction", true },
        { "clearMaskMenuAction", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        auto* action = app.window().findChild<QAction*>(c.action);
        ASSERT_TRUE(action);
        QMenu* menu = nullptr;
        // An action lists each object it was added to, and only a menu is wanted here; with
        // several menus the last one would be used.
        for (QObject* holder : action->associatedObjects())
            if (auto* found = qobject_cast<QMenu*>(holder))
                menu = found;
        ASSERT_TRUE(menu);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(menu);
        ASSERT_TRUE(node);
        QAccessibleInterface* item = nullptr;
        for (int i = 0; i < node->childCount() && !item; ++i)
            if (node->child(i)->object() == action)
                item = node->child(i);
        ASSERT_TRUE(item);
        // A checkable item is read in both states, the others only unchecked.
        for (const bool on : { false, true }) {
            if (!c.checkable && on)
                continue;
            if (c.checkable) {
                // With signals blocked, setting the check mark does not set off what is connected
                // to the action, such as a switch to full screen.
                const QSignalBlocker quiet(action);
                action->setChecked(on);
            }
            EXPECT_EQ(item->state().checkable, c.checkable) << on;
            EXPECT_EQ(item->state().checked, on);
        }
    }
}
