/*
 * Grabs the canvas as an image and probes single pixels, to check how the photo, its shadow, the
 * paint, the brush outline and the before/after comparison are drawn. Tests change the shared
 * canvas and model through mouse events and model setters, take the picture with shot(), and often
 * judge it with distance() or largestDifference(). Probe positions rest on a canvas of 840 × 540,
 * where an 800 × 500 photo fits at scale 1 with its corner at (20, 20). The brush outline follows
 * the pointer events, so leave() is needed where it would cover a probe.
 */
#include "CanvasFixture.h"

#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <numbers>

namespace {

class CanvasRenderingTest : public CanvasFixture {
protected:
    // Renders the whole widget, so it shows what a full paint gives, not what earlier partial
    // repaints left on screen. RGB32 has no transparency, so a pixel can equal QColor::rgb().
    // Probes use canvas coordinates as pixel coordinates, which needs a device pixel ratio of 1.
    QImage shot() { return canvas.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // The average of the palette's Window and Dark for each channel, rounded down: 239 and 160
    // give 199. Reading the live palette keeps the tests independent of one desktop theme.
    static QColor background()
    {
        const QPalette palette = QApplication::palette();
        const QColor window = palette.color(QPalette::Window);
        const QColor dark = palette.color(QPalette::Dark);
        return QColor(
            (window.red() + dark.red()) / 2, (window.green() + dark.green()) / 2, (window.blue() + dark.blue()) / 2);
    }

    // Black always lies beside white, starting with black at (0, 0). Filtering therefore blends
    // neighbours into mid grey, while unfiltered drawing leaves pure black and white.
    static QImage checkerboard(QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        return image;
    }

    // QTest moves the system cursor for a move without buttons; the canvas
    // gets the event itself here, shown or not.
    void hover(QPointF point)
    {
        QMouseEvent event(QEvent::MouseMove, point, canvas.mapToGlobal(point), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(&canvas, &event);
    }

    void leave()
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&canvas, &event);
    }

    // Needs at least one point, as front() and back() are undefined on an empty path. Each later
    // point gets its own move, and the release falls on the last one.
    void paintStroke(const std::vector<QPoint>& path)
    {
        QTest::mousePress(&canvas, Qt::LeftButton, {}, path.front());
        for (size_t i = 1; i < path.size(); ++i)
            QTest::mouseMove(&canvas, path[i]);
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, path.back());
    }

    // Replaces the middle band of the open 800 × 500 photo by `colour`
    // through a real erase with a network that answers one colour.
    void editPhoto(QColor colour)
    {
        ASSERT_NO_FATAL_FAILURE(loadNetwork(colour));
        const double size = model.brushSize();
        // With the photo at (20, 20), canvas row 270 is photo row 250, so a brush of 400 covers
        // about rows 50 to 450.
        model.setBrushSize(400);
        paintStroke({ { 120, 270 }, { 720, 270 } });
        model.setBrushSize(size);
        model.erase();
        // The erase ends while qWaitFor runs the event loop, for up to 60 seconds. The end of the
        // busy state alone doesn't prove success, so edited() is checked as well.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBusy(); }, 60000));
        ASSERT_TRUE(model.edited()) << model.message().value_or(QString()).toStdString();
    }
};

// The largest difference of one channel, from 0 to 255, with alpha ignored. Grey 128 against (204,
// 73, 89) gives max(76, 55, 39) = 76.
int distance(QRgb a, QColor b)
{
    return std::max({ std::abs(qRed(a) - b.red()), std::abs(qGreen(a) - b.green()), std::abs(qBlue(a) - b.blue()) });
}

// Images of different size count as wholly different, which also avoids reading pixels outside the
// smaller one.
int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 255;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            largest = std::max(largest, distance(a.pixel(x, y), QColor(b.pixel(x, y))));
    return largest;
}

TEST_F(CanvasRenderingTest, WithoutAPhotoOnlyTheBackgroundShows)
{
    const QImage image = shot();
    EXPECT_EQ(image.pixel(0, 0), background().rgb());
    EXPECT_EQ(image.pixel(420, 270), background().rgb());
    EXPECT_EQ(image.pixel(839, 539), background().rgb());
}

TEST_F(CanvasRenderingTest, PhotoSitsUprightInTheFittedRectangleOnItsShadow)
{
    // 100 × 50 in 840 × 540: scale 8 at (20, 70), so each pixel is an 8-point square.
    QImage photo = filled({ 100, 50 }, Qt::red);
    // Red on the left, blue on the right and one green corner pixel: a photo drawn mirrored or
    // upside down would move the green.
    for (int y = 0; y < 50; ++y)
        for (int x = 50; x < 100; ++x)
            photo.setPixel(x, y, qRgb(0, 0, 255));
    photo.setPixel(0, 0, qRgb(0, 255, 0));
    ASSERT_NO_FATAL_FAILURE(open(photo));
    const QImage image = shot();
    struct Probe {
        QPoint point;
        QColor colour;
    };
    // Photo pixel (0, 0) covers canvas x 20 to 27 and y 70 to 77, so x 28 is already the next one.
    // Red meets blue at 20 + 50 × 8 = 420, and (819, 469) is the last point of the 800 × 400
    // rectangle.
    const Probe probes[] = {
        { { 20, 70 }, Qt::green },
        { { 27, 77 }, Qt::green },
        { { 28, 77 }, Qt::red },
        { { 419, 300 }, Qt::red },
        { { 420, 300 }, Qt::blue },
        { { 819, 469 }, Qt::blue },
        { { 5, 5 }, background() },
        { { 420, 520 }, background() },
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(image.pixel(probe.point), probe.colour.rgb()) << probe.point.x() << ", " << probe.point.y();
    // Photo pixels stop at the rectangle's edges; the shadow falls below it.
    EXPECT_NE(image.pixel(19, 300), qRgb(255, 0, 0));
    EXPECT_NE(image.pixel(820, 300), qRgb(0, 0, 255));
    // Row 473 lies just under the photo's bottom edge at 470, row 66 just above its top at 70. The
    // lower one must be darker, as the shadow is shifted down.
    EXPECT_LT(qGray(image.pixel(420, 473)), qGray(background().rgb()) - 20);
    EXPECT_LT(qGray(image.pixel(420, 473)), qGray(image.pixel(420, 66)));
}

TEST_F(CanvasRenderingTest, ReducedPhotosAreFilteredAndOthersShowTheirPixels)
{
    struct Case {
        double zoom;
        bool filtered;
    };
    // An 800 × 500 photo fits at scale 1 exactly.
    const Case cases[] = { { 1, false }, { 2, false }, { 0.999, true }, { 0.5, true }, { 0.3, true } };
    ASSERT_NO_FATAL_FAILURE(open(checkerboard({ 800, 500 })));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        model.setZoom(c.zoom);
        const QImage image = shot();
        // The inset leaves out the photo's edges, and the intersection keeps x inside the image at
        // zoom 2, where the photo is 1600 points wide.
        const QRect inside = canvas.geometry()->rect.toAlignedRect().adjusted(2, 2, -2, -2) & image.rect();
        int mixed = 0;
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int grey = qGray(image.pixel(x, inside.center().y()));
            // Unfiltered pixels are 0 or 255 and never count. A tenth of the row is enough for a
            // filtered photo, since at 0.999 the samples drift slowly against the photo's pixels
            // and blend strongly only in places.
            mixed += grey > 30 && grey < 225;
        }
        if (c.filtered)
            EXPECT_GT(mixed, inside.width() / 10);
        else
            EXPECT_EQ(mixed, 0);
    }
}

TEST_F(CanvasRenderingTest, ReducedPhotosKeepTheirColours)
{
    const QColor orange(200, 90, 10);
    ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, orange)));
    for (double zoom : { 0.8, 0.5, 0.3, 0.1 }) {
        SCOPED_TRACE(zoom);
        model.setZoom(zoom);
        // The canvas centre stays on the photo at each of these zooms. The tolerance of 1 allows
        // for rounding, not for a filter that darkens or lightens.
        EXPECT_LE(distance(shot().pixel(420, 270), orange), 1);
    }
}

TEST_F(CanvasRenderingTest, OverlayTintsPaintedPixelsOnly)
{
    // Grey 128 under the overlay of a full byte, (153, 22, 38) at 0.6 premultiplied.
    const QColor tinted(153 + 51, 22 + 51, 38 + 51);
    const QColor grey(128, 128, 128);
    for (double zoom : { 1.0, 3.0, 0.5, 0.3 }) {
        SCOPED_TRACE(zoom);
        ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, grey)));
        model.setZoom(zoom);
        // Both points stay on the photo at zoom 0.3, where it spans x 300 to 540 and y 195 to 345.
        // They are 130 apart, so even at zoom 3, with a brush radius of 72, the first stroke stops
        // short of the second point.
        const QPoint first(300, 200);
        const QPoint second(300, 330);
        EXPECT_LE(distance(shot().pixel(first), grey), 1);

        paintStroke({ first - QPoint(10, 0), first + QPoint(10, 0) });
        // Hides the brush outline, which the stroke's pointer events left near the probed point.
        leave();
        QImage image = shot();
        EXPECT_LE(distance(image.pixel(first), tinted), 3);
        EXPECT_LE(distance(image.pixel(second), grey), 1);

        // A stroke after the reduced copies exist keeps them in step.
        paintStroke({ second - QPoint(10, 0), second + QPoint(10, 0) });
        leave();
        image = shot();
        EXPECT_LE(distance(image.pixel(second), tinted), 3);
        model.requestRedraw();
        EXPECT_EQ(shot(), image);
    }
}

TEST_F(CanvasRenderingTest, PartialRepaintsShowTheSamePictureAsAFullOne)
{
    ASSERT_NO_FATAL_FAILURE(open(checkerboard({ 1600, 1000 })));
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    // What the canvas shows after the repaints so far, against a full repaint.
    // Filtered spans are stepped from where a repaint starts, which may round
    // a channel by one; nothing else may differ.
    const auto expectScreenMatches = [&](const char* moment) {
        SCOPED_TRACE(moment);
        QCoreApplication::processEvents();
        const QImage onScreen
            = canvas.screen()->grabWindow(canvas.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_LE(largestDifference(onScreen, shot()), 1);
    };
    // The 1600 × 1000 photo fits at scale 0.5, so these zooms draw it at 0.5, 0.35 and 2: twice
    // filtered and once with plain pixels.
    for (double zoom : { 1.0, 0.7, 4.0 }) {
        SCOPED_TRACE(zoom);
        model.setZoom(zoom);
        model.requestRedraw();
        QCoreApplication::processEvents();
        hover({ 100, 100 });
        // This move has to repaint the place of the first outline too, or a remnant of it stays on
        // screen.
        hover({ 140, 120 });
        expectScreenMatches("hovering");
        QTest::mousePress(&canvas, Qt::LeftButton, {}, { 200, 150 });
        // Lets the press paint by itself, so the moves that follow start from a screen that is
        // already up to date.
        QCoreApplication::processEvents();
        QTest::mouseMove(&canvas, { 360, 150 });
        QTest::mouseMove(&canvas, { 330, 240 });
        expectScreenMatches("during a stroke");
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, { 330, 240 });
        hover({ 500, 300 });
        expectScreenMatches("after the stroke");
        QTest::mousePress(&canvas, Qt::RightButton, {}, { 250, 160 });
        QCoreApplication::processEvents();
        QTest::mouseMove(&canvas, { 300, 200 });
        QTest::mouseRelease(&canvas, Qt::RightButton, {}, { 300, 200 });
        expectScreenMatches("removing paint");
    }
}

TEST_F(CanvasRenderingTest, BrushOutlineHasADashedInnerRingOnlyWhenTheSoftEdgeIsWide)
{
    struct Case {
        double zoom;
        double feather;
        bool dashed;
    };
    // Brush 48 on an 800 × 500 photo at scale 1: outline radius 24 × zoom.
    const Case cases[] = {
        { 0.5, 0.35, true }, // radius 12, inner 7.8
        { 1, 0.05, false }, // radius 24, inner 22.8
        { 1, 0.08, false }, // a soft edge of 1.92
        { 1, 0.09, true }, // a soft edge of 2.16
        { 2, 0, false },
    };
    const QPoint cursor(400, 250);
    ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, QColor(128, 128, 128))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feather);
        model.setZoom(c.zoom);
        hover(QPointF(cursor) + QPointF(0.5, 0.5)); // on a pixel centre
        model.setFeather(0);
        const QImage plain = shot();
        model.setFeather(c.feather);
        const QImage image = shot();
        EXPECT_EQ(image != plain, c.dashed);

        // The white ring lies on the radius, with dark edges either side.
        const int radius = int(24 * c.zoom);
        // The outline's centre is at 400.5, so with radius 24 the ring crosses the middle of pixel
        // 424 and the dark edge falls on 425.
        EXPECT_GT(qGray(image.pixel(cursor.x() + radius, cursor.y())), 200);
        EXPECT_LT(qGray(image.pixel(cursor.x() + radius + 1, cursor.y())), 90);
        EXPECT_LT(qGray(image.pixel(cursor.x(), cursor.y() - radius - 1)), 90);
    }

    // The dashed ring of radius 7.8 at scale 0.5: lit dashes and gaps.
    model.setZoom(0.5);
    model.setFeather(0.35);
    const QImage image = shot();
    int lit = 0;
    int dark = 0;
    // The ring is about 49 pixels round, so 360 steps hit each roughly seven times, and 40 hits
    // mean five or six pixels. The photo's own 128 counts as a gap; greys from 135 to 150 count as
    // neither. The pointer still rests at (400.5, 250.5) from the loop above.
    for (int step = 0; step < 360; ++step) {
        const double angle = step * std::numbers::pi / 180;
        const QPointF at = QPointF(400.5, 250.5) + 7.8 * QPointF(std::cos(angle), std::sin(angle));
        const int grey = qGray(image.pixel(at.toPoint()));
        lit += grey > 150;
        dark += grey < 135;
    }
    EXPECT_GT(lit, 40);
    EXPECT_GT(dark, 40);
}

TEST_F(CanvasRenderingTest, OutlineHidesOutsideTheCanvasAndWhilePanning)
{
    ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, QColor(128, 128, 128))));
    const QImage clean = shot();
    hover({ 300, 300 });
    EXPECT_NE(shot(), clean);
    leave();
    EXPECT_EQ(shot(), clean);
    // Alt with the left button pans. Nothing moves between press and release, so the photo stays
    // in place and the picture can equal the clean one exactly.
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::AltModifier, { 300, 300 });
    EXPECT_EQ(shot(), clean);
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::AltModifier, { 300, 300 });
    EXPECT_NE(shot(), clean);
}

TEST_F(CanvasRenderingTest, LabelsStayInsideTheCanvas)
{
    // Uniform grey 128 under the caption plates (black at 0.55): about 58.
    struct Case {
        const char* name;
        double zoom;
        QPointF pan;
        QPoint beforeCorner; // the plates' top-left and top-right corners
        QPoint afterCorner;
    };
    // Plates sit 10 points inside the visible part of the photo. At zoom 0.5 that means 220 + 10
    // and 620 − 10. At zoom 2 with pan 300 the photo runs from x −80 to 1520, so the canvas edges
    // 0 and 840 count instead.
    const Case cases[] = {
        // The photo at (220, 145, 400, 250).
        { "photo inside", 0.5, {}, { 230, 155 }, { 610, 155 } },
        // The photo's top-left corner lies above and left of the canvas.
        { "photo beyond the top and left", 2, { 300, 0 }, { 10, 10 }, { 830, 10 } },
    };
    ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, QColor(128, 128, 128))));
    model.setCompare(true);
    // Puts the divider at x 580 and, in the second case, at 1360, away from the probes. Nothing
    // was edited, so both halves show the same grey.
    model.setCompareSplit(0.9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setZoom(c.zoom);
        model.setPan(c.pan);
        const QImage image = shot();
        const int middle = c.beforeCorner.y() + 10;
        EXPECT_EQ(qGray(image.pixel(c.beforeCorner.x() - 1, middle)), 128);
        EXPECT_LT(qGray(image.pixel(c.beforeCorner.x() + 1, middle)), 70);
        EXPECT_EQ(qGray(image.pixel(c.beforeCorner.x() + 8, c.beforeCorner.y() - 1)), 128);
        EXPECT_LT(qGray(image.pixel(c.beforeCorner.x() + 8, c.beforeCorner.y() + 1)), 70);
        // The right corner's x is the first pixel past the plate, while the left corner's is the
        // first one on it, hence the uneven offsets.
        EXPECT_EQ(qGray(image.pixel(c.afterCorner.x(), middle)), 128);
        EXPECT_LT(qGray(image.pixel(c.afterCorner.x() - 2, middle)), 70);
        EXPECT_EQ(qGray(image.pixel(c.afterCorner.x() - 8, c.afterCorner.y() - 1)), 128);
        EXPECT_LT(qGray(image.pixel(c.afterCorner.x() - 8, c.afterCorner.y() + 1)), 70);
    }
}

TEST_F(CanvasRenderingTest, ComparisonShowsTheOpenedPhotoLeftOfTheDivider)
{
    const QColor grey(128, 128, 128);
    const QColor green(0, 255, 0);
    ASSERT_NO_FATAL_FAILURE(open(filled({ 800, 500 }, grey)));
    ASSERT_NO_FATAL_FAILURE(editPhoto(green));
    // Paint that the comparison must not show.
    paintStroke({ { 200, 270 }, { 640, 270 } });
    hover({ 420, 200 });
    model.setCompare(true);
    struct Case {
        double split;
        QColor left; // at x 220
        QColor right; // at x 620
        int divider;
    };
    // The divider stands at 20 + 800 × split. The probes at x 220 and 620 lie a quarter and three
    // quarters across the photo, so split 0 puts both on its right and split 1 both on its left.
    const Case cases[] = { { 0, green, green, 20 }, { 0.5, grey, green, 420 }, { 1, grey, grey, 820 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.split);
        model.setCompareSplit(c.split);
        const QImage image = shot();
        EXPECT_LE(distance(image.pixel(220, 270), c.left), 2);
        EXPECT_LE(distance(image.pixel(620, 270), c.right), 2);
        // The white divider and its round handle, with dark chevrons on it.
        EXPECT_EQ(image.pixel(c.divider, 100), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(c.divider + 11, 270), qRgb(255, 255, 255));
        EXPECT_LT(qGray(image.pixel(c.divider - 8, 270)), 150);
    }
}

} // namespace
