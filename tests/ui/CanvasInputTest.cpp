/*
 * Sends mouse, wheel, key and gesture events to a canvas and checks what they do to the model:
 * mask bytes, zoom, pan, comparison split and undo steps. Expected masks come from replaying the
 * same strokes into a separate MaskStore in photo coordinates, then comparing byte for byte. That
 * replay uses strokeStamps and MaskStore as well, so the tests prove where a stroke lands and with
 * which radius, not how a single stamp looks. The canvas is 840 × 540, so an 800 × 500 photo at
 * zoom 1 lies at (20, 20) with scale 1, and a view point becomes a photo point by subtracting 20
 * from each coordinate.
 */
#include "CanvasFixture.h"

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// One brush segment laid straight into a reference mask.
struct Segment {
    // Both ends are in photo pixels, not in view points.
    QPointF from;
    QPointF to;
    // Half the brush size, in photo pixels.
    double radius;
    bool remove = false;
};

// Starts from an empty mask and applies the segments in the order given. The order counts once
// paint is removed, because a removal affects only what was laid before it. One feather serves all
// segments.
QByteArray referenceMask(QSize photo, double feather, const std::vector<Segment>& segments)
{
    MaskStore mask(photo.width(), photo.height());
    for (const Segment& segment : segments) {
        for (const QPointF& point : strokeStamps(segment.from, segment.to, segment.radius)) {
            if (segment.remove)
                mask.unstamp(point, segment.radius, feather);
            else
                mask.stamp(point, segment.radius, feather);
        }
    }
    return mask.gray();
}

// The segments of a press at path[0] and drags through the rest.
std::vector<Segment> strokeOf(const std::vector<QPointF>& path, double radius, bool remove = false)
{
    // The press is a segment of no length, from the point to itself, so a path of three points
    // gives three segments. The path must hold at least one point.
    std::vector<Segment> segments { { path.front(), path.front(), radius, remove } };
    for (size_t i = 1; i < path.size(); ++i)
        segments.push_back({ path[i - 1], path[i], radius, remove });
    return segments;
}

// How many bytes differ: a readable failure where a mask comparison prints nothing useful.
qsizetype differingBytes(const QByteArray& a, const QByteArray& b)
{
    // The sizes differ, so the larger is at least 1 and the result cannot be mistaken for a match.
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    qsizetype count = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        count += a[i] != b[i];
    return count;
}

// An empty array also counts as all zero, so a caller that needs a real mask has to have a photo
// open.
bool allZero(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return byte == 0; });
}

class CanvasInputTest : public CanvasFixture {
protected:
    // Takes view points and needs at least one. With a single point no move is sent, only a press
    // and a release at the same place.
    void drag(Qt::MouseButton button, const std::vector<QPoint>& path, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(&canvas, button, modifiers, path.front());
        for (size_t i = 1; i < path.size(); ++i)
            QTest::mouseMove(&canvas, path[i]);
        QTest::mouseRelease(&canvas, button, modifiers, path.back());
    }

    // A mouse event with the buttons held stated outright, as a lost release leaves them.
    void send(QEvent::Type type, QPointF point, Qt::MouseButton button, Qt::MouseButtons held)
    {
        // `held` is the state after the event, as Qt reports it: a press includes its own button,
        // a release no longer does. sendEvent delivers before it returns, so the effect can be
        // checked at once.
        QMouseEvent event(type, point, point, canvas.mapToGlobal(point), button, held, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &event);
    }

    void wheel(QPointF position, QPoint pixelDelta, QPoint angleDelta, Qt::KeyboardModifiers modifiers)
    {
        // A touchpad is imitated by giving a pixel delta as well; a plain wheel leaves that null
        // and reports only the angle.
        QWheelEvent event(position, canvas.mapToGlobal(position), pixelDelta, angleDelta, Qt::NoButton, modifiers,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(&canvas, &event);
    }

    void gesture(Qt::NativeGestureType type, double value, QPointF position)
    {
        // The 2 is the number of fingers. The position is the point a zoom should hold in place.
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, position, position,
            canvas.mapToGlobal(position), value, QPointF());
        QApplication::sendEvent(&canvas, &event);
    }

    // The photo point under `view` now.
    QPointF photoPointAt(QPointF view) const { return canvas.geometry()->toPhoto(view); }
};

TEST_F(CanvasInputTest, StrokesStampAlongThePathInPhotoPixels)
{
    struct Case {
        const char* name;
        QSize photo;
        double zoom;
        double brushSize;
        double feather;
        std::vector<QPoint> path; // view points: a press, then drags
        std::vector<QPointF> photoPath; // where they land on the photo
    };
    const Case cases[] = {
        // Scale 5/3 with the photo at (86.67, 20).
        { "a press stamps its point twice", { 400, 300 }, 1, 48, 0.35, { { 104, 55 } }, { { 10.4, 21 } } },
        { "a 100-pixel drag at scale 1", { 800, 500 }, 1, 48, 0.35, { { 100, 200 }, { 200, 200 } },
            { { 80, 180 }, { 180, 180 } } },
        // Scale 0.5 with the photo at (220, 145): 50 points are 100 pixels.
        { "zoomed out, a drag covers more pixels", { 800, 500 }, 0.5, 48, 0.6, { { 300, 200 }, { 350, 200 } },
            { { 160, 110 }, { 260, 110 } } },
        { "a small brush stamps a pixel apart", { 800, 500 }, 1, 4, 0, { { 100, 100 }, { 110, 100 } },
            { { 80, 80 }, { 90, 80 } } },
        { "a bent drag", { 800, 500 }, 1, 30, 0.2, { { 100, 100 }, { 130, 140 }, { 90, 160 } },
            { { 80, 80 }, { 110, 120 }, { 70, 140 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening a photo in each round gives an empty mask and no undo steps, which the count of
        // 1 below relies on.
        ASSERT_NO_FATAL_FAILURE(open(filled(c.photo, Qt::gray)));
        model.setZoom(c.zoom);
        model.setBrushSize(c.brushSize);
        model.setFeather(c.feather);
        drag(Qt::LeftButton, c.path);
        // The brush size is a diameter, so the reference gets half of it as radius.
        EXPECT_EQ(model.mask()->gray(), referenceMask(c.photo, c.feather, strokeOf(c.photoPath, c.brushSize / 2)));
        // Two blank masks would match as well, so the stroke must have left paint.
        EXPECT_FALSE(allZero(model.mask()->gray()));
        EXPECT_EQ(model.undoCount(), 1);
        EXPECT_TRUE(model.maskHasPaint());
        EXPECT_FALSE(canvas.isPainting());
    }
}

TEST_F(CanvasInputTest, AStrokeBesideThePhotoRecordsItsStepButLeavesThePixels)
{
    ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, Qt::gray)));
    model.setZoom(0.5); // the photo at (220, 145) to (620, 395)
    model.setBrushSize(20); // a 5-point radius on screen
    // Every stroke records its step at the press, wherever it lands; a paint
    // stroke marks the mask as painted at once, while removing paint leaves
    // the mark to what the mask holds.
    const struct {
        const char* name;
        Qt::MouseButton button;
        // View points. The drag along the edge passes closest at y 138; with the 5-point radius it
        // reaches 143, just short of the photo's top at 145.
        std::vector<QPoint> path;
        bool reaches;
        bool markedPainted;
    } cases[] = {
        { "a press far off", Qt::LeftButton, { { 100, 100 } }, false, true },
        { "a drag along the edge", Qt::LeftButton, { { 100, 130 }, { 400, 130 }, { 700, 138 } }, false, true },
        { "removing paint beside it", Qt::RightButton, { { 100, 100 }, { 200, 300 } }, false, false },
        { "a drag from beside into it", Qt::LeftButton, { { 100, 200 }, { 300, 200 } }, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one photo, and each needs a blank mask to start from, so the one that
        // leaves paint has to come last.
        ASSERT_TRUE(allZero(model.mask()->gray()));
        // The steps add up over the cases, so each is measured against the count before it.
        const int stepsBefore = model.undoCount();
        drag(c.button, c.path);
        EXPECT_EQ(model.undoCount(), stepsBefore + 1);
        EXPECT_EQ(model.maskHasPaint(), c.markedPainted);
        EXPECT_EQ(allZero(model.mask()->gray()), !c.reaches);
        EXPECT_FALSE(canvas.isPainting());
    }
}

TEST_F(CanvasInputTest, PanningFollowsTheCursorExactly)
{
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool space;
        Qt::MouseButton button;
        bool compare;
    };
    const Case cases[] = {
        { "Alt-drag", Qt::AltModifier, false, Qt::LeftButton, false },
        { "Space-drag", {}, true, Qt::LeftButton, false },
        { "middle-button drag", {}, false, Qt::MiddleButton, false },
        { "Alt-drag in comparison", Qt::AltModifier, false, Qt::LeftButton, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, Qt::gray)));
        // A pan other than zero shows that the drag is added to the current pan and does not
        // replace it.
        model.setPan({ 5, 5 });
        model.setCompare(c.compare);
        if (c.space)
            QTest::keyPress(&canvas, Qt::Key_Space);
        QTest::mousePress(&canvas, c.button, c.modifiers, { 100, 100 });
        // isPanning() reports only a drag with the left button; the middle button moves the photo
        // without setting it.
        EXPECT_EQ(canvas.isPanning(), c.button == Qt::LeftButton);
        QTest::mouseMove(&canvas, { 130, 90 });
        // The cursor moved by (30, -10) from the press, which added to (5, 5) gives (35, -5). The
        // next move is (50, 20) from the press, hence (55, 25).
        EXPECT_EQ(model.pan(), QPointF(35, -5));
        QTest::mouseMove(&canvas, { 150, 120 });
        QTest::mouseRelease(&canvas, c.button, c.modifiers, { 150, 120 });
        // Space is let go only after the mouse button, so the whole drag runs with the key held.
        if (c.space)
            QTest::keyRelease(&canvas, Qt::Key_Space);
        EXPECT_EQ(model.pan(), QPointF(55, 25));
        EXPECT_FALSE(canvas.isPanning());
        // Also holds for the Alt-drag in comparison: it pans and must leave the divider where it
        // was.
        EXPECT_EQ(model.compareSplit(), 0.5);
        EXPECT_EQ(model.undoCount(), 0);
        EXPECT_TRUE(allZero(model.mask()->gray()));
    }
}

TEST_F(CanvasInputTest, ComparisonPressesAndDragsMoveTheSplit)
{
    // The photo spans x 20 … 820 at scale 1.
    struct Case {
        // The split is (x - 20) / 800, held between 0 and 1, and y plays no part: x 220 gives
        // 0.25, while x 10 would give -0.0125 and ends at 0.
        std::vector<QPoint> path;
        double split;
    };
    const Case cases[] = {
        { { { 10, 300 } }, 0 },
        { { { 830, 30 } }, 1 },
        { { { 420, 500 } }, 0.5 },
        { { { 420, 270 }, { 220, 10 } }, 0.25 },
        { { { 420, 270 }, { -400, 270 } }, 0 },
    };
    ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, Qt::gray)));
    model.setCompare(true);
    for (const Case& c : cases) {
        drag(Qt::LeftButton, c.path);
        EXPECT_DOUBLE_EQ(model.compareSplit(), c.split);
    }
    // The right button would remove paint outside the comparison; here it must neither touch the
    // mask nor record a step.
    drag(Qt::RightButton, { { 300, 300 }, { 400, 300 } });
    EXPECT_EQ(model.undoCount(), 0);
    EXPECT_TRUE(allZero(model.mask()->gray()));
    EXPECT_FALSE(model.maskHasPaint());
}

TEST_F(CanvasInputTest, BracketKeyDuringAStrokeChangesTheNextSegment)
{
    ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, Qt::gray)));
    QTest::mousePress(&canvas, Qt::LeftButton, {}, { 100, 200 });
    QTest::mouseMove(&canvas, { 200, 200 });
    QTest::keyClick(&canvas, Qt::Key_BracketRight);
    QTest::mouseMove(&canvas, { 300, 250 });
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, { 300, 250 });
    // The key divides the size by 0.85, so 48 becomes about 56.5. Only the segment drawn after it
    // gets the larger radius; what was already stamped keeps 24.
    const double larger = 48 / 0.85;
    EXPECT_DOUBLE_EQ(model.brushSize(), larger);
    const QByteArray expected = referenceMask({ 800, 500 }, 0.35,
        { { { 80, 180 }, { 80, 180 }, 24 }, { { 80, 180 }, { 180, 180 }, 24 },
            { { 180, 180 }, { 280, 230 }, larger / 2 } });
    EXPECT_EQ(model.mask()->gray(), expected);
}

TEST_F(CanvasInputTest, RightDragRemovesPaintAsOneStep)
{
    ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, Qt::gray)));
    drag(Qt::LeftButton, { { 100, 120 }, { 300, 120 } });
    drag(Qt::RightButton, { { 150, 120 }, { 250, 130 } });
    std::vector<Segment> segments = strokeOf({ { 80, 100 }, { 280, 100 } }, 24);
    // Added after the painted segments, because the replay has to remove paint that is already
    // there.
    for (const Segment& segment : strokeOf({ { 130, 100 }, { 230, 110 } }, 24, true))
        segments.push_back(segment);
    EXPECT_EQ(model.mask()->gray(), referenceMask({ 800, 500 }, 0.35, segments));
    EXPECT_EQ(model.undoCount(), 2);
    EXPECT_TRUE(model.maskHasPaint());

    // Removing the last paint turns the flags off.
    model.setBrushSize(400);
    // The radius is now 200 pixels along the same line, far beyond the 24 of the first stroke, so
    // the soft edge of the brush leaves nothing behind.
    drag(Qt::RightButton, { { 100, 120 }, { 300, 120 } });
    EXPECT_TRUE(allZero(model.mask()->gray()));
    EXPECT_FALSE(model.mask()->hasPaint());
    EXPECT_FALSE(model.maskHasPaint());
    EXPECT_EQ(model.undoCount(), 3);
    model.undo();
    // The undo brings back the mask as the second drag left it, with the gap that drag had made.
    EXPECT_EQ(model.mask()->gray(), referenceMask({ 800, 500 }, 0.35, segments));
}

TEST_F(CanvasInputTest, BracketKeysStepTheBrushWithinItsBounds)
{
    struct Case {
        double size;
        Qt::Key key;
        double expected;
    };
    // The bounds are 2 and 400. From 2.2 the step would give 1.87 and is held at 2, from 350 about
    // 411.8 and is held at 400; 340 / 0.85 comes to 400 itself.
    const Case cases[] = {
        { 48, Qt::Key_BracketLeft, 48 * 0.85 },
        { 2.2, Qt::Key_BracketLeft, 2 },
        { 2, Qt::Key_BracketLeft, 2 },
        { 48, Qt::Key_BracketRight, 48 / 0.85 },
        { 350, Qt::Key_BracketRight, 400 },
        { 340, Qt::Key_BracketRight, 400 },
    };
    // No photo is needed.
    for (const Case& c : cases) {
        model.setBrushSize(c.size);
        // Built by hand, because the test reads afterwards whether the canvas accepted the event.
        // Qt passes a key press on to the parent widget only when it was ignored.
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString(QChar(c.key)));
        QApplication::sendEvent(&canvas, &press);
        EXPECT_TRUE(press.isAccepted());
        EXPECT_DOUBLE_EQ(model.brushSize(), c.expected);
    }
    // Other keys go on to the window.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&canvas, &other);
    EXPECT_FALSE(other.isAccepted());
    // Still the size the last case left, so the other key changed nothing.
    EXPECT_DOUBLE_EQ(model.brushSize(), 400);
}

TEST_F(CanvasInputTest, WheelZoomsWithCtrlAndPansOtherwise)
{
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        QPoint pixelDelta;
        // When both deltas are present the pixel delta decides: the touchpad scroll pans by (5,
        // -7), not (6, -8). With the angle alone, a notch of 120 pans by 60 points, sideways when
        // Shift is held.
        QPoint angleDelta;
        double zoom;
        QPointF pan;
    };
    // Ctrl-scrolling by 100 pixels multiplies the zoom by e and by -100 divides it by e; a wheel
    // notch multiplies it by exp(0.2), about 1.22. The sideways part of a Ctrl-scroll has no
    // effect.
    const double e = std::exp(1.0);
    const Case cases[] = {
        { "touchpad Ctrl-scroll up", Qt::ControlModifier, { 0, 100 }, { 0, 120 }, e, {} },
        { "touchpad Ctrl-scroll down", Qt::ControlModifier, { 30, -100 }, { 0, -120 }, 1 / e, {} },
        { "wheel notch with Ctrl", Qt::ControlModifier, {}, { 0, 120 }, std::exp(0.2), {} },
        { "touchpad scroll", {}, { 5, -7 }, { 6, -8 }, 1, { 5, -7 } },
        { "wheel notch", {}, {}, { 0, 120 }, 1, { 0, 60 } },
        { "wheel notch with Shift", Qt::ShiftModifier, {}, { 0, -120 }, 1, { -60, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, Qt::gray)));
        const QPointF cursor(300, 200);
        // Taken before the event, as the geometry changes with the zoom. The same photo point must
        // be under the cursor afterwards.
        const QPointF held = photoPointAt(cursor);
        wheel(cursor, c.pixelDelta, c.angleDelta, c.modifiers);
        EXPECT_NEAR(model.zoom(), c.zoom, 1e-12);
        // Zooming shifts the pan to hold the cursor's point, so these cases check that point and
        // leave the table's pan unused.
        if (c.zoom != 1) {
            EXPECT_NEAR(photoPointAt(cursor).x(), held.x(), 1e-9);
            EXPECT_NEAR(photoPointAt(cursor).y(), held.y(), 1e-9);
        } else {
            EXPECT_EQ(model.pan(), c.pan);
        }
    }
}

TEST_F(CanvasInputTest, PinchAndSmartZoom)
{
    struct Case {
        const char* name;
        double zoom;
        Qt::NativeGestureType type;
        double value;
        double expected;
    };
    // A pinch multiplies the zoom by 1 + value: 2 × 1.5 = 3, while -1 would give 0 and is held at
    // 0.1. A smart zoom multiplies by 2.5 up to and including 1.01, so 1.01 gives 2.525; above
    // that it goes back to 1.
    const Case cases[] = {
        { "pinch -1 holds at the bound", 1, Qt::ZoomNativeGesture, -1, 0.1 },
        { "pinch out", 2, Qt::ZoomNativeGesture, 0.5, 3 },
        { "smart zoom in at 1.01", 1.01, Qt::SmartZoomNativeGesture, 0, 2.525 },
        { "smart zoom fits above 1.01", 1.0101, Qt::SmartZoomNativeGesture, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, Qt::gray)));
        model.setZoom(c.zoom);
        // Fitting has to clear this pan, whereas the other cases must adjust it to keep the
        // cursor's point in place.
        model.setPan({ 12, -3 });
        const QPointF cursor(250, 400);
        const QPointF held = photoPointAt(cursor);
        gesture(c.type, c.value, cursor);
        EXPECT_NEAR(model.zoom(), c.expected, 1e-12);
        if (c.expected == 1) {
            EXPECT_EQ(model.pan(), QPointF());
        } else {
            EXPECT_NEAR(photoPointAt(cursor).x(), held.x(), 1e-9);
            EXPECT_NEAR(photoPointAt(cursor).y(), held.y(), 1e-9);
        }
    }
}

TEST_F(CanvasInputTest, WithoutAPhotoOnlyPanAndBrushChange)
{
    // Panning works without a photo. The two zoom attempts and the plain drag that follow must
    // change nothing, so the pan is still (4, 9) after them.
    wheel({ 100, 100 }, { 4, 9 }, {}, {});
    gesture(Qt::ZoomNativeGesture, 1, { 100, 100 });
    wheel({ 100, 100 }, { 0, 100 }, {}, Qt::ControlModifier);
    drag(Qt::LeftButton, { { 100, 100 }, { 150, 100 } });
    EXPECT_EQ(model.pan(), QPointF(4, 9));
    drag(Qt::LeftButton, { { 100, 100 }, { 120, 90 } }, Qt::AltModifier);
    // The Alt-drag moves by (20, -10), added to (4, 9).
    EXPECT_EQ(model.pan(), QPointF(24, -1));
    EXPECT_EQ(model.zoom(), 1);
    EXPECT_EQ(model.undoCount(), 0);
    // The canvas keeps following the cursor even with nothing to paint on.
    EXPECT_EQ(canvas.mousePoint(), QPointF(120, 90));

    // A photo opened afterwards shows centred at zoom 1.
    ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, Qt::gray)));
    EXPECT_EQ(model.pan(), QPointF());
    EXPECT_EQ(model.zoom(), 1);
    EXPECT_EQ(canvas.geometry()->rect, QRectF(20, 20, 800, 500));
}

TEST_F(CanvasInputTest, AGestureWhoseReleaseWentAstrayEnds)
{
    struct Case {
        const char* name;
        Qt::MouseButton button;
        bool pressAgain; // the next event is a fresh stroke, else a hover
    };
    const Case cases[] = {
        { "painting, then a hover", Qt::LeftButton, false },
        { "painting, then a new stroke", Qt::LeftButton, true },
        { "removing paint, then a hover", Qt::RightButton, false },
        { "removing paint, then a new stroke", Qt::RightButton, true },
        { "panning with the middle button, then a hover", Qt::MiddleButton, false },
        { "panning with the middle button, then a new stroke", Qt::MiddleButton, true },
    };
    // At scale 1 the photo sits at (20, 20).
    const QPointF start(200, 200), end(250, 200), next(400, 320);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, Qt::gray)));
        // Gives each case one undo step and some paint, so a change to the earlier mask would
        // show.
        drag(Qt::LeftButton, { { 100, 300 }, { 500, 300 } });
        std::vector<Segment> expected = strokeOf({ { 80, 280 }, { 480, 280 } }, 24);
        int steps = 1;

        send(QEvent::MouseButtonPress, start, c.button, c.button);
        // A move has no button of its own; only the held state tells the canvas that the drag goes
        // on.
        send(QEvent::MouseMove, end, Qt::NoButton, c.button);
        // The release never arrives.
        if (c.button != Qt::MiddleButton) {
            for (const Segment& segment :
                strokeOf({ start - QPointF(20, 20), end - QPointF(20, 20) }, 24, c.button == Qt::RightButton))
                expected.push_back(segment);
            // A stroke counts as a step from its press, even though its release is lost. The
            // middle button only pans and adds none.
            ++steps;
        }
        const QPointF pan = c.button == Qt::MiddleButton ? end - start : QPointF();
        EXPECT_EQ(model.pan(), pan);

        // Read after the pan: with the middle button the photo has moved by (50, 0), so (400, 320)
        // is photo point (330, 300), otherwise (380, 300).
        const QPointF photoNext = canvas.geometry()->toPhoto(next);
        if (c.pressAgain) {
            // The press must close the stray gesture and begin a stroke of its own, so the old one
            // neither continues to this point nor swallows the new step.
            send(QEvent::MouseButtonPress, next, Qt::LeftButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, next, Qt::LeftButton, Qt::NoButton);
            for (const Segment& segment : strokeOf({ photoNext }, 24))
                expected.push_back(segment);
            ++steps;
        } else {
            // No button is held any more, which is the only sign that the release was lost. The
            // move must end the gesture without painting or panning to the new point.
            send(QEvent::MouseMove, next, Qt::NoButton, Qt::NoButton);
        }
        EXPECT_FALSE(canvas.isPainting());
        EXPECT_FALSE(canvas.isPanning());
        EXPECT_EQ(model.pan(), pan);
        EXPECT_EQ(model.undoCount(), steps);
        EXPECT_EQ(model.mask()->gray(), referenceMask({ 800, 500 }, 0.35, expected));
    }
}

TEST_F(CanvasInputTest, AStrokeEndsWhenItsMaskIsRewritten)
{
    // Stroke B runs from (200, 200) to (300, 200), then on through (300, 300)
    // to (200, 300) after its mask was rewritten, back along stroke A.
    const std::vector<QPoint> strokeA = { { 150, 300 }, { 450, 300 } };
    struct Case {
        const char* name;
        Qt::MouseButton button; // of stroke B
        bool paintA;
        // Runs in the middle of stroke B. An ASSERT inside only leaves the lambda, so the caller
        // wraps the call to stop the test as well.
        std::function<void()> rewrite;
    };
    const Case cases[] = {
        { "undo back to a painted mask", Qt::LeftButton, true, [this] { model.undo(); } },
        { "undo back to an empty mask", Qt::LeftButton, false, [this] { model.undo(); } },
        { "undo, then redo", Qt::LeftButton, true,
            [this] {
                // The redo puts back the mask with stroke B as drawn so far, but the stroke must
                // not resume on it.
                model.undo();
                model.redo();
            } },
        { "removing paint, then undo", Qt::RightButton, true, [this] { model.undo(); } },
        { "clearing the mask", Qt::LeftButton, true, [this] { model.clearMask(); } },
        { "reverting to the opened photo", Qt::LeftButton, true,
            [this] {
                // Revert acts on an erased photo only; the erase ended the stroke
                // already, so the revert gets a stroke of its own.
                ASSERT_NO_FATAL_FAILURE(loadNetwork(Qt::green));
                // Ends stroke B in the ordinary way, so the erase works on a finished mask.
                QTest::mouseRelease(&canvas, Qt::LeftButton, {}, { 300, 200 });
                model.erase();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBusy(); }, 60000));
                ASSERT_TRUE(model.edited());
                QTest::mousePress(&canvas, Qt::LeftButton, {}, { 200, 200 });
                QTest::mouseMove(&canvas, { 300, 200 });
                // The revert proves something only if a stroke is under way when it happens.
                ASSERT_TRUE(canvas.isPainting());
                model.revertToOriginal();
            } },
        { "a new photo", Qt::LeftButton, true,
            [this] {
                ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, Qt::darkGray)));
                // The undo steps of the old photo may go a little after the new one has arrived,
                // and the counts taken below must already be settled.
                ASSERT_TRUE(QTest::qWaitFor([&] { return model.undoCount() == 0; }, 30000));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, Qt::gray)));
        if (c.paintA)
            drag(Qt::LeftButton, strokeA);
        QTest::mousePress(&canvas, c.button, {}, { 200, 200 });
        QTest::mouseMove(&canvas, { 300, 200 });
        ASSERT_TRUE(canvas.isPainting());
        ASSERT_NO_FATAL_FAILURE(c.rewrite());
        EXPECT_FALSE(canvas.isPainting());
        // Taken after the rewrite: from here on, the rest of the drag may change neither the mask
        // nor the counts.
        const QByteArray rewritten = model.mask()->gray();
        const int undoSteps = model.undoCount();
        const int redoSteps = model.redoCount();

        QTest::mouseMove(&canvas, { 300, 300 });
        QTest::mouseMove(&canvas, { 200, 300 });
        // The late release belongs to a stroke that has already ended and must not record a step.
        QTest::mouseRelease(&canvas, c.button, {}, { 200, 300 });
        EXPECT_EQ(differingBytes(model.mask()->gray(), rewritten), 0);
        // The model's flag has to agree with what the mask holds, whichever way it was rewritten.
        EXPECT_EQ(model.maskHasPaint(), model.mask()->hasPaint());
        EXPECT_EQ(model.undoCount(), undoSteps);
        EXPECT_EQ(model.redoCount(), redoSteps);
    }
}

TEST_F(CanvasInputTest, AStrokeEndsWhenAnEraseStarts)
{
    ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, Qt::gray)));
    ASSERT_NO_FATAL_FAILURE(loadNetwork(Qt::green));
    QTest::mousePress(&canvas, Qt::LeftButton, {}, { 200, 200 });
    QTest::mouseMove(&canvas, { 300, 200 });
    // Called with the button still down. The stroke must end at once, before the erase has
    // finished.
    model.erase();
    ASSERT_TRUE(model.isBusy());
    EXPECT_FALSE(canvas.isPainting());
    // The drag goes on while the erase runs and after it has finished: the
    // mask it cleared stays clear.
    QTest::mouseMove(&canvas, { 300, 300 });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBusy(); }, 60000));
    // An erase that failed would also leave the model idle, so the edit itself is checked, and the
    // model's message is printed if it is absent.
    ASSERT_TRUE(model.edited()) << model.message().value_or(QString()).toStdString();
    QTest::mouseMove(&canvas, { 400, 300 });
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, { 400, 300 });
    EXPECT_TRUE(allZero(model.mask()->gray()));
    EXPECT_FALSE(model.maskHasPaint());
    // One step for the stroke and one for the erase; the moves during and after it add none.
    EXPECT_EQ(model.undoCount(), 2);
}

TEST_F(CanvasInputTest, ViewStepsRepaintTheCanvas)
{
    struct Case {
        const char* name;
        double zoom;
        QPointF pan;
        // The step under test, called without arguments. Zooming in multiplies by 1.25 and zooming
        // out divides by it, so 1 becomes 1.25 or 0.8, and the pan stays as it was.
        void (KestroModel::*step)();
        double expectedZoom;
        QPointF expectedPan;
    };
    const Case cases[] = {
        { "zoom in", 1, { 3, 4 }, &KestroModel::zoomIn, 1.25, { 3, 4 } },
        { "zoom in at the bound", 40, {}, &KestroModel::zoomIn, 40, {} },
        { "zoom out", 1, { 3, 4 }, &KestroModel::zoomOut, 0.8, { 3, 4 } },
        { "zoom out at the bound", 0.1, {}, &KestroModel::zoomOut, 0.1, {} },
        { "fit resets a pan at zoom 1", 1, { 30, -10 }, &KestroModel::fitToWindow, 1, {} },
    };
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            // Returning false lets the event go on to the canvas, which still paints as usual.
            return false;
        }
    } counter;
    ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, Qt::gray)));
    // A hidden widget gets no paint events, so the canvas has to be on screen before they are
    // counted.
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    canvas.installEventFilter(&counter);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setZoom(c.zoom);
        model.setPan(c.pan);
        // Setting the zoom and pan may ask for a repaint too; it is handled here, before the
        // counter goes back to zero, so that only the step itself is counted.
        QCoreApplication::processEvents();
        counter.paints = 0;
        (model.*c.step)();
        QCoreApplication::processEvents();
        EXPECT_DOUBLE_EQ(model.zoom(), c.expectedZoom);
        EXPECT_EQ(model.pan(), c.expectedPan);
        // Qt may merge several update requests into one paint, so only the presence of a repaint
        // is checked. It is expected even at the bounds, where the zoom does not change.
        EXPECT_GT(counter.paints, 0);
    }
}

TEST_F(CanvasInputTest, CursorFollowsTheState)
{
    // Without a photo the canvas sets no cursor of its own and so shows that of its parent.
    EXPECT_FALSE(canvas.testAttribute(Qt::WA_SetCursor));
    ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, Qt::gray)));
    EXPECT_EQ(canvas.cursor().shape(), Qt::CrossCursor);
    model.setCompare(true);
    EXPECT_EQ(canvas.cursor().shape(), Qt::SizeHorCursor);
    // Leaving the comparison must bring the painting cursor back, not just clear the divider's.
    model.setCompare(false);
    EXPECT_EQ(canvas.cursor().shape(), Qt::CrossCursor);
}

} // namespace
