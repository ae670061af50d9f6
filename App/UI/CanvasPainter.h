#pragma once

#include "CanvasGeometry.h"
#include "ImagePyramid.h"
#include "PlateShadow.h"

#include <QCoreApplication>
#include <QPointF>

#include <optional>

class KestroModel;
class QPainter;
class QWidget;

// Paints the canvas from the model's state: the photo on its shadow plate,
// the tinted mask, the brush outline, the before/after comparison and the
// keyboard frame. It keeps only what makes painting fast, the reduced copies
// of each picture and the shadow, and never changes the model.
class CanvasPainter {
    Q_DECLARE_TR_FUNCTIONS(CanvasPainter)

public:
    // What one paint shows besides the model's pictures.
    struct Scene {
        // Absent while no photo is open.
        std::optional<CanvasGeometry> geometry;
        // The brush outline's centre, in view points; none hides it.
        std::optional<QPointF> outline;
        // The frame that shows the keyboard reached the canvas with Tab.
        bool focusFrame = false;
    };

    explicit CanvasPainter(const KestroModel& model);

    void paint(QPainter& painter, const QWidget& canvas, const Scene& scene);

    // The mask was rewritten as a whole: its reduced copies start again.
    void resetOverlay();
    // The mask's overlay changed inside `touched`, in photo pixels.
    void refreshOverlay(const QImage& overlay, const QRect& touched);

private:
    static QColor background(const QWidget& canvas);
    void drawPhoto(QPainter& painter, const QWidget& canvas, const CanvasGeometry& geometry, ImagePyramid& pyramid,
        const QImage& image);
    void drawEditing(
        QPainter& painter, const QWidget& canvas, const CanvasGeometry& geometry, std::optional<QPointF> outline);
    void drawComparison(QPainter& painter, const QWidget& canvas, const CanvasGeometry& geometry);
    static void drawDivider(QPainter& painter, const QRectF& photo, double split);
    void drawOutline(QPainter& painter, const CanvasGeometry& geometry, QPointF centre);
    static void drawLabel(QPainter& painter, const QFont& canvasFont, const QString& text, QPointF point, bool left);

    const KestroModel& m_model;
    ImagePyramid m_currentPyramid;
    ImagePyramid m_originalPyramid;
    ImagePyramid m_overlayPyramid;
    PlateShadow m_shadow;
};
