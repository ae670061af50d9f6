#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>

class QPainter;

// The soft shadow under the photo plate: offset (0, 2), blur 12, black at
// 0.35. A blurred rectangle is the product of two one-dimensional edge
// profiles, so it is computed exactly rather than blurred, only in the four
// strips around the plate that the canvas shows, and kept until the plate,
// the canvas or the pixel ratio changes; a frame that only strokes costs a
// clipped blit.
class PlateShadow {
public:
    static constexpr double offsetY = 2;
    static constexpr double blur = 12;
    static constexpr double opacity = 0.35;

    void draw(QPainter& painter, const QRectF& plate, const QRectF& bounds, qreal pixelRatio);

private:
    struct Strip {
        QRect area; // device pixels
        QImage image;
    };

    void rebuild(const QRectF& plate, const QRectF& bounds, qreal pixelRatio);
    QImage makeStrip(const QRect& area) const;

    QRectF m_plate;
    QRectF m_bounds;
    qreal m_pixelRatio = 0;
    QRectF m_shadow; // the shadow's rectangle, device pixels
    Strip m_strips[4];
};
