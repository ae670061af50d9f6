#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <vector>

// Where the photo sits in the canvas: the rectangle it occupies in view space
// (logical points, origin at the canvas's top-left, y downward) and the view
// points per photo pixel. Derived from the canvas size, the photo size and the
// model's zoom and pan at every event and paint; nothing here is stored.
struct CanvasGeometry {
    // The photo fits the canvas with this much room on every side at zoom 1.
    static constexpr double margin = 20;
    // A canvas smaller than its margins still shows the photo, tiny but upright.
    static constexpr double minimumFit = 0.01;

    QRectF rect;
    double scale = 0;

    // The scale at zoom 1: the largest that fits `bounds` less the margins.
    static double fitScale(QSizeF bounds, QSizeF photo);
    // The placement of a `photo`-sized picture in a canvas of `bounds`, centred
    // and offset by `pan`.
    static CanvasGeometry place(QSizeF bounds, QSizeF photo, double zoom, QPointF pan);
    static double clampZoom(double zoom);

    QPointF toPhoto(QPointF view) const;
    QPointF toView(QPointF photo) const;
    // The view rectangle that covers the photo pixels of `box`.
    QRectF toView(const QRectF& box) const;
};

// The zoom and pan that scale the picture by `factor` about the view point
// `point`, keeping the photo point under it in place (also when the zoom is
// held at one of its bounds).
struct ZoomStep {
    double zoom = 1;
    QPointF pan;

    static ZoomStep around(QSizeF bounds, QSizeF photo, double zoom, QPointF pan, double factor, QPointF point);
};

// The stamp centres of one brush segment from `from` to `to` (photo pixels)
// for a brush of `radius`: a fifth of the radius apart, never closer than one
// pixel, the first on `from` and the last on `to`; a segment of length zero
// gives two stamps on its point.
std::vector<QPointF> strokeStamps(QPointF from, QPointF to, double radius);
