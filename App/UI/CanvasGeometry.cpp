/*
 * Maps between view points and photo pixels, and works out zoom steps and brush stamps. place()
 * turns zoom and pan into a rectangle and scale, which toPhoto() and toView() then apply in
 * opposite directions. ZoomStep::around() uses the same placement to find the pan that holds a
 * point still.
 */
#include "CanvasGeometry.h"

#include "editor/KestroModel.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

double CanvasGeometry::fitScale(QSizeF bounds, QSizeF photo)
{
    // The photo's sides must not be zero. An 840 by 640 canvas and a 1600 by 600 photo give 0.5
    // and 1, so the width decides.
    const double fitWidth = (bounds.width() - 2 * margin) / photo.width();
    const double fitHeight = (bounds.height() - 2 * margin) / photo.height();
    return std::max(std::min(fitWidth, fitHeight), minimumFit);
}

CanvasGeometry CanvasGeometry::place(QSizeF bounds, QSizeF photo, double zoom, QPointF pan)
{
    CanvasGeometry geometry;
    geometry.scale = zoom * fitScale(bounds, photo);
    const double width = geometry.scale * photo.width();
    const double height = geometry.scale * photo.height();
    geometry.rect
        = QRectF(bounds.width() / 2 + pan.x() - width / 2, bounds.height() / 2 + pan.y() - height / 2, width, height);
    return geometry;
}

double CanvasGeometry::clampZoom(double zoom)
{
    return std::min(std::max(zoom, KestroModel::minimumZoom), KestroModel::maximumZoom);
}

QPointF CanvasGeometry::toPhoto(QPointF view) const
{
    // Needs a scale other than zero, as place() sets. Points off the photo give coordinates
    // outside it, not clamped ones.
    return (view - rect.topLeft()) / scale;
}

QPointF CanvasGeometry::toView(QPointF photo) const
{
    return rect.topLeft() + photo * scale;
}

QRectF CanvasGeometry::toView(const QRectF& box) const
{
    return QRectF(toView(box.topLeft()), box.size() * scale);
}

ZoomStep ZoomStep::around(QSizeF bounds, QSizeF photo, double zoom, QPointF pan, double factor, QPointF point)
{
    const CanvasGeometry before = CanvasGeometry::place(bounds, photo, zoom, pan);
    const QPointF held = before.toPhoto(point);
    ZoomStep step;
    // Clamped before the pan is computed, so both agree: at a bound, an unchanged zoom returns the
    // same pan.
    step.zoom = CanvasGeometry::clampZoom(zoom * factor);
    const double scale = step.zoom * CanvasGeometry::fitScale(bounds, photo);
    const QPointF centre(bounds.width() / 2, bounds.height() / 2);
    const QPointF photoCentre(photo.width() / 2, photo.height() / 2);
    // Solves place() for the pan that puts `held` back under `point`. With the point 100 right of
    // the centre, no pan and the scale going from 0.5 to 1, `held` is 200 pixels off centre and
    // the pan becomes -100.
    step.pan = (point - centre) - (held - photoCentre) * scale;
    return step;
}

std::vector<QPointF> strokeStamps(QPointF from, QPointF to, double radius)
{
    const double distance = QLineF(from, to).length();
    const double spacing = std::max(radius * 0.2, 1.0);
    // Rounding up keeps gaps within the spacing: radius 20 and distance 10 give spacing 4, three
    // gaps and four stamps.
    const int count = std::max(int(std::ceil(distance / spacing)), 1);
    std::vector<QPointF> stamps;
    stamps.reserve(size_t(count) + 1);
    for (int i = 0; i <= count; ++i)
        stamps.push_back(i == count ? to : from + (to - from) * (double(i) / count));
    return stamps;
}
