/*
 * Paints a soft shadow around a rectangle from cached images. draw() compares its arguments with
 * those of the last build and calls rebuild() when one differs; rebuild() cuts the visible shadow
 * into up to four strips and makeStrip() fills each. Arguments come in logical pixels, while the
 * strips and m_shadow are in device pixels. rebuild() must store the ratio and m_shadow before it
 * makes strips, because makeStrip() reads both.
 */
#include "PlateShadow.h"

#include <QPainter>

#include <cmath>
#include <vector>

namespace {

// A blur of b spreads like a Gaussian of standard deviation b / 2; three
// deviations out the shadow has faded below one step of eight bits.
constexpr double deviationPerBlur = 0.5;
constexpr double reachInDeviations = 3;

double normalCdf(double t)
{
    return 0.5 * std::erfc(-t / std::sqrt(2.0));
}

// Coverage of the pixel centres first + 0.5 … of a blurred edge pair [low, high).
std::vector<double> profile(int first, int count, double low, double high, double deviation)
{
    std::vector<double> values(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const double centre = first + i + 0.5;
        // Far inside the pair this nears 1 and far outside 0; a centre right on one edge, with the
        // other far off, gets 0.5.
        values[size_t(i)] = normalCdf((high - centre) / deviation) - normalCdf((low - centre) / deviation);
    }
    return values;
}

} // namespace

void PlateShadow::draw(QPainter& painter, const QRectF& plate, const QRectF& bounds, qreal pixelRatio)
{
    if (plate != m_plate || bounds != m_bounds || pixelRatio != m_pixelRatio)
        rebuild(plate, bounds, pixelRatio);
    // Dividing by the ratio returns to the painter's logical units: at ratio 2, a strip 36 device
    // pixels wide is drawn 18 wide.
    for (const Strip& strip : m_strips) {
        if (!strip.image.isNull())
            painter.drawImage(
                QRectF(QPointF(strip.area.topLeft()) / pixelRatio, QSizeF(strip.area.size()) / pixelRatio),
                strip.image);
    }
}

void PlateShadow::rebuild(const QRectF& plate, const QRectF& bounds, qreal pixelRatio)
{
    m_plate = plate;
    m_bounds = bounds;
    m_pixelRatio = pixelRatio;
    m_shadow = QRectF(plate.topLeft() * pixelRatio, plate.size() * pixelRatio).translated(0, offsetY * pixelRatio);

    // 3 × 0.5 × 12 gives 18 logical pixels, or 36 device pixels at ratio 2.
    const double reach = reachInDeviations * deviationPerBlur * blur * pixelRatio;
    const QRect visible = m_shadow.adjusted(-reach, -reach, reach, reach).toAlignedRect()
        & QRectF(bounds.topLeft() * pixelRatio, bounds.size() * pixelRatio).toAlignedRect();
    // Pixels wholly under the plate are covered by it; the strips go around them.
    const QRectF devicePlate(plate.topLeft() * pixelRatio, plate.size() * pixelRatio);
    // Rounding inward leaves partly covered edge pixels to the strips: a plate from 10.4 to 50.6
    // has inner pixels 11 to 49, so 10 and 50 still get shadow.
    const int innerLeft = int(std::ceil(devicePlate.left()));
    const int innerTop = int(std::ceil(devicePlate.top()));
    const int innerRight = int(std::floor(devicePlate.right())); // exclusive
    const int innerBottom = int(std::floor(devicePlate.bottom())); // exclusive

    QRect areas[4];
    if (innerLeft >= innerRight || innerTop >= innerBottom) {
        areas[0] = visible;
    } else {
        const int right = visible.left() + visible.width();
        const int bottom = visible.top() + visible.height();
        // Top and bottom strips take the full width, the side strips only the rows between them.
        // An overlap would be blended twice and show as a darker patch.
        areas[0] = QRect(visible.left(), visible.top(), visible.width(), innerTop - visible.top());
        areas[1] = QRect(visible.left(), innerBottom, visible.width(), bottom - innerBottom);
        const int middleTop = std::max(innerTop, visible.top());
        const int middleHeight = std::min(innerBottom, bottom) - middleTop;
        areas[2] = QRect(visible.left(), middleTop, innerLeft - visible.left(), middleHeight);
        areas[3] = QRect(innerRight, middleTop, right - innerRight, middleHeight);
    }
    // Where the plate reaches past the visible part, a strip's size comes out zero or negative;
    // the intersection is then empty and the strip gets no image.
    for (int i = 0; i < 4; ++i) {
        const QRect area = areas[i] & visible;
        m_strips[i] = { area, area.isEmpty() ? QImage() : makeStrip(area) };
    }
}

QImage PlateShadow::makeStrip(const QRect& area) const
{
    const double deviation = deviationPerBlur * blur * m_pixelRatio;
    const std::vector<double> across = profile(area.left(), area.width(), m_shadow.left(), m_shadow.right(), deviation);
    const std::vector<double> down = profile(area.top(), area.height(), m_shadow.top(), m_shadow.bottom(), deviation);
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < area.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            // Full coverage gives 255 × 0.35, rounded to 89. Black stays zero when premultiplied,
            // so alpha is the only channel to compute.
            const int alpha = int(std::lround(255 * opacity * across[size_t(x)] * down[size_t(y)]));
            line[x] = qRgba(0, 0, 0, alpha);
        }
    }
    return image;
}
