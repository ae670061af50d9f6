/*
 * Pins the arithmetic that places a photo on the canvas, maps points between view and photo, zooms
 * about a point and spaces the stamps of a brush stroke. No widget is created: tables of inputs
 * and worked results are run through the functions. Zooming about a point is checked through the
 * placement itself, by mapping the same view point before and after the step.
 */
#include "CanvasGeometry.h"

#include <QLineF>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double tolerance = 1e-9;

void expectNear(QPointF actual, QPointF expected, double within = tolerance)
{
    EXPECT_NEAR(actual.x(), expected.x(), within);
    EXPECT_NEAR(actual.y(), expected.y(), within);
}

TEST(CanvasGeometryTest, FitsThePhotoInsideTheMargins)
{
    struct Case {
        QSizeF bounds;
        QSizeF photo;
        double zoom;
        QPointF pan;
        QRectF rect;
        double scale;
    };
    // The margins take 20 from each side, so 840 × 540 leaves 800 × 500. For 4000 × 3000 the
    // smaller of 800/4000 and 500/3000 wins, 1/6, and the width of 666.67 is centred at x 86.67.
    // In the third row the fit of 8 is halved to 4, and the 400 × 200 picture is centred on (430,
    // 265) after the pan.
    const Case cases[] = {
        // A large photo is reduced, a small one enlarged.
        { { 840, 540 }, { 4000, 3000 }, 1, {}, { 86.0 + 2.0 / 3, 20, 666.0 + 2.0 / 3, 500 }, 1.0 / 6 },
        { { 840, 540 }, { 100, 50 }, 1, {}, { 20, 70, 800, 400 }, 8 },
        // Zoom scales about the centre, pan moves the centre.
        { { 840, 540 }, { 100, 50 }, 0.5, { 10, -5 }, { 230, 165, 400, 200 }, 4 },
        // A canvas smaller than its margins still shows the photo upright.
        { { 30, 30 }, { 100, 100 }, 1, {}, { 14.5, 14.5, 1, 1 }, 0.01 },
    };
    for (const Case& c : cases) {
        const CanvasGeometry g = CanvasGeometry::place(c.bounds, c.photo, c.zoom, c.pan);
        EXPECT_NEAR(g.scale, c.scale, tolerance);
        expectNear(g.rect.topLeft(), c.rect.topLeft());
        EXPECT_NEAR(g.rect.width(), c.rect.width(), tolerance);
        EXPECT_NEAR(g.rect.height(), c.rect.height(), tolerance);
    }
}

TEST(CanvasGeometryTest, MapsBothWaysWithoutClamping)
{
    const CanvasGeometry g = CanvasGeometry::place({ 840, 540 }, { 100, 50 }, 1, {});
    // Here the scale is 8 and the photo's corner sits at (20, 70), so view (24, 78) is photo (4/8,
    // 8/8). Points off the photo give coordinates below 0 or past its size instead of being held
    // at the edge.
    const QPointF cases[][2] = {
        // view, photo
        { { 20, 70 }, { 0, 0 } },
        { { 820, 470 }, { 100, 50 } },
        { { 24, 78 }, { 0.5, 1 } },
        { { 0, 0 }, { -2.5, -8.75 } },
        { { 840, 540 }, { 102.5, 58.75 } },
    };
    for (const auto& c : cases) {
        expectNear(g.toPhoto(c[0]), c[1]);
        expectNear(g.toView(c[1]), c[0]);
    }
    const QRectF box = g.toView(QRectF(1, 2, 3, 4));
    EXPECT_EQ(box, QRectF(28, 86, 24, 32));
}

TEST(CanvasGeometryTest, ZoomAboutAPointKeepsThePhotoPointUnderIt)
{
    const QSizeF bounds(840, 540);
    const QSizeF photo(4000, 3000);
    struct Case {
        double zoom;
        QPointF pan;
        double factor;
        QPointF point;
        double expectedZoom;
    };
    const Case cases[] = {
        { 1, {}, 2, { 420, 270 }, 2 }, { 1, {}, 2, { 100, 400 }, 2 }, { 3, { -50, 30 }, 0.5, { 700, 20 }, 1.5 },
        { 0.2, { 5, 5 }, 0.1, { 300, 300 }, 0.1 }, // held at the lower bound
        { 30, { 400, -300 }, 3, { 10, 500 }, 40 }, // held at the upper bound
        { 1, {}, std::exp(1.0), { 420, 270 }, std::exp(1.0) }, { 1, {}, 0, { 200, 100 }, 0.1 }, // a pinch of -1
    };
    for (const Case& c : cases) {
        const QPointF before = CanvasGeometry::place(bounds, photo, c.zoom, c.pan).toPhoto(c.point);
        // At a bound the pan must follow the zoom actually reached: 30 × 3 is held at 40, so a pan
        // worked out for 90 would let the photo slip under the point.
        const ZoomStep step = ZoomStep::around(bounds, photo, c.zoom, c.pan, c.factor, c.point);
        EXPECT_NEAR(step.zoom, c.expectedZoom, tolerance);
        expectNear(CanvasGeometry::place(bounds, photo, step.zoom, step.pan).toPhoto(c.point), before, 1e-6);
    }
    // About the centre from pan (0, 0) the pan stays (0, 0).
    expectNear(ZoomStep::around(bounds, photo, 1, {}, 2, { 420, 270 }).pan, { 0, 0 });
}

TEST(CanvasGeometryTest, ClampsZoom)
{
    const double cases[][2] = { { 0.05, 0.1 }, { 0.1, 0.1 }, { 1, 1 }, { 40, 40 }, { 50, 40 }, { 0, 0.1 } };
    for (const auto& c : cases)
        EXPECT_EQ(CanvasGeometry::clampZoom(c[0]), c[1]);
}

TEST(CanvasGeometryTest, SpacesStrokeStampsByAFifthOfTheRadius)
{
    struct Case {
        QPointF from;
        QPointF to;
        double radius;
        size_t count;
        double gap;
    };
    // Stamps lie at most max(1, radius / 5) apart, and the segment is split evenly. Radius 24
    // allows 4.8, so 100 pixels need 21 gaps (100 / 4.8 = 20.8, rounded up) and 22 stamps.
    const Case cases[] = {
        { { 0, 0 }, { 100, 0 }, 24, 22, 100.0 / 21 },
        { { 10, 10 }, { 10, 20 }, 2, 11, 1 }, // spacing raised to one pixel
        { { 5, 5 }, { 5.5, 5 }, 24, 2, 0.5 }, // a short segment still gets both ends
        { { 10.3, 20.7 }, { 10.3, 20.7 }, 24, 2, 0 }, // a press stamps its point twice
        { { 0, 0 }, { 30, 40 }, 5, 51, 1 },
    };
    for (const Case& c : cases) {
        const std::vector<QPointF> stamps = strokeStamps(c.from, c.to, c.radius);
        ASSERT_EQ(stamps.size(), c.count);
        EXPECT_EQ(stamps.front(), c.from);
        EXPECT_EQ(stamps.back(), c.to);
        for (size_t i = 1; i < stamps.size(); ++i)
            EXPECT_NEAR(QLineF(stamps[i - 1], stamps[i]).length(), c.gap, 1e-9);
    }
}

} // namespace
