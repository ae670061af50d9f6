// Paints the canvas: the photo on its shadow plate, the tinted mask, the
// brush outline, the before/after comparison and the keyboard frame, from
// reduced copies of each picture where the photo shows smaller than its pixels.

#include "CanvasPainter.h"

#include "editor/KestroModel.h"
#include "editor/MaskStore.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

CanvasPainter::CanvasPainter(const KestroModel& model)
    : m_model(model)
{ }

void CanvasPainter::resetOverlay()
{
    // The next reduced drawing of the mask hands its overlay in again through drawPhoto().
    m_overlayPyramid.reset();
}

void CanvasPainter::refreshOverlay(const QImage& overlay, const QRect& touched)
{
    // The base goes in first, so the refresh of `touched` applies to this overlay and not to one
    // handed in earlier.
    m_overlayPyramid.setBase(overlay);
    m_overlayPyramid.refresh(touched);
}

QColor CanvasPainter::background(const QWidget& canvas)
{
    // A neutral between the window and its dark shade, behind the photo in
    // light and dark themes alike.
    const QColor window = canvas.palette().color(QPalette::Window);
    const QColor dark = canvas.palette().color(QPalette::Dark);
    // Each channel is the mean of the two: 240 and 160 give 200.
    return QColor(
        (window.red() + dark.red()) / 2, (window.green() + dark.green()) / 2, (window.blue() + dark.blue()) / 2);
}

void CanvasPainter::paint(QPainter& painter, const QWidget& canvas, const Scene& scene)
{
    // CanvasView sets WA_OpaquePaintEvent, so Qt clears nothing beforehand and this fill has to
    // cover the whole canvas.
    painter.fillRect(canvas.rect(), background(canvas));
    const std::optional<CanvasGeometry>& g = scene.geometry;
    if (g && !m_model.currentImage().isNull()) {
        m_shadow.draw(painter, g->rect, canvas.rect(), canvas.devicePixelRatioF());
        // Transparent pixels of the photo come out on black instead of on the shadow.
        painter.fillRect(g->rect, Qt::black);
        // Without an original to show, comparing falls back to the editing view. The comparison
        // itself leaves out the mask and the brush outline.
        if (m_model.compare() && !m_model.originalImage().isNull())
            drawComparison(painter, canvas, *g);
        else
            drawEditing(painter, canvas, *g, scene.outline);
    }
    if (scene.focusFrame) {
        // Drawn last, so a photo that reaches the canvas's edge doesn't cover it. The pen is 2
        // points wide and centred on its line, so the inset of 1 keeps it whole.
        painter.setPen(QPen(canvas.palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(canvas.rect()).adjusted(1, 1, -1, -1));
    }
}

void CanvasPainter::drawPhoto(
    QPainter& painter, const QWidget& canvas, const CanvasGeometry& g, ImagePyramid& pyramid, const QImage& image)
{
    // Reduced pictures are filtered; magnified ones show their pixels as
    // sharp squares.
    const bool smooth = g.scale < 1;
    // The scale counts view points: at a device ratio of 2, a scale of 0.6 is still filtered
    // although a photo pixel covers 1.2 screen pixels. A scale of exactly 1 takes the sharp path,
    // which leaves the pyramid alone.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    if (!smooth) {
        painter.drawImage(g.rect, image);
        return;
    }
    pyramid.setBase(image);
    // The level is chosen by screen pixels, so a scale of 0.3 at a device ratio of 2 asks for 0.6
    // and keeps the detail that screen can show.
    const int index = pyramid.levelFor(g.scale * canvas.devicePixelRatioF());
    // Each level halves the one before, so index 2 gives a shrink of 4. A photo 1001 pixels wide
    // then has a source width of 250.25; keeping the fraction holds every level in line with the
    // photo, so nothing shifts when the level changes.
    const double shrink = std::ldexp(1.0, index);
    painter.drawImage(g.rect, pyramid.level(index), QRectF(0, 0, image.width() / shrink, image.height() / shrink));
}

void CanvasPainter::drawEditing(
    QPainter& painter, const QWidget& canvas, const CanvasGeometry& g, std::optional<QPointF> outline)
{
    drawPhoto(painter, canvas, g, m_currentPyramid, m_model.currentImage());
    // The overlay takes the same geometry as the photo, which keeps the tint on the pixels it
    // marks at every zoom and pan.
    if (const MaskStore* mask = m_model.mask(); mask && mask->hasPaint() && !mask->overlay().isNull())
        drawPhoto(painter, canvas, g, m_overlayPyramid, mask->overlay());
    if (outline)
        drawOutline(painter, g, *outline);
}

void CanvasPainter::drawOutline(QPainter& painter, const CanvasGeometry& g, QPointF centre)
{
    // The brush size is a diameter in photo pixels: 100 at a scale of 0.5 gives a radius of 25
    // points, and a feather of 0.4 puts the inner ring at 15. CanvasView::outlineBounds() repaints
    // by the same radius, so a wider ring or pen here needs more room there.
    const double radius = g.scale * m_model.brushSize() * 0.5;
    const double inner = radius * (1 - m_model.feather());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A white ring with dark edges shows on light and dark photos alike.
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.9), 3));
    painter.drawEllipse(centre, radius, radius);
    // The white line is half as wide as the dark one below it, which leaves 0.75 points of dark on
    // either side.
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9), 1.5));
    painter.drawEllipse(centre, radius, radius);
    // With a gap of 2 points or less the dashed ring would run into the outer one. A radius of 25
    // with a feather of 0.05 leaves 1.25, so it is left out.
    if (radius - inner > 2) {
        QPen dashed(QColor::fromRgbF(1, 1, 1, 0.6), 1, Qt::CustomDashLine, Qt::FlatCap);
        dashed.setDashPattern({ 3, 3 });
        dashed.setDashOffset(0);
        painter.setPen(dashed);
        painter.drawEllipse(centre, inner, inner);
    }
    painter.restore();
}

void CanvasPainter::drawComparison(QPainter& painter, const QWidget& canvas, const CanvasGeometry& g)
{
    const QRectF& r = g.rect;
    // The inverse of CanvasView::moveSplit(), so the divider lands under the pointer: a photo 400
    // wide starting at 100 with a split of 0.25 gives 200.
    const double split = r.left() + r.width() * m_model.compareSplit();
    painter.save();
    // Both sides draw their whole picture into the same rectangle and only the clip differs, so
    // the two match up at the divider. The restore drops this clip before the next one is set.
    painter.setClipRect(QRectF(r.left(), r.top(), split - r.left(), r.height()));
    drawPhoto(painter, canvas, g, m_originalPyramid, m_model.originalImage());
    painter.restore();
    painter.save();
    painter.setClipRect(QRectF(split, r.top(), r.right() - split, r.height()));
    drawPhoto(painter, canvas, g, m_currentPyramid, m_model.currentImage());
    painter.restore();
    // Drawn after both clips are gone, since the handle reaches 14 points to either side of the
    // split.
    drawDivider(painter, r, split);

    // The captions sit inside the photo's top corners, but stay on the canvas
    // where the photo reaches beyond it.
    const double top = std::max(r.top(), 0.0) + 10;
    drawLabel(painter, canvas.font(), tr("Before"), QPointF(std::max(r.left(), 0.0) + 10, top), true);
    // Here the point is the label's right edge. With the photo's right side at 1000 on a canvas
    // 800 wide, it is 790.
    drawLabel(
        painter, canvas.font(), tr("After"), QPointF(std::min(r.right(), double(canvas.width())) - 10, top), false);
}

// The line at `split` across the photo, with a round handle on it that
// carries two chevrons.
void CanvasPainter::drawDivider(QPainter& painter, const QRectF& r, double split)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(QPointF(split, r.top()), QPointF(split, r.bottom()));
    const double middle = r.center().y();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(split - 14, middle - 14, 28, 28));
    QPainterPath chevrons;
    chevrons.moveTo(split - 3, middle - 5);
    chevrons.lineTo(split - 8, middle);
    chevrons.lineTo(split - 3, middle + 5);
    chevrons.moveTo(split + 3, middle - 5);
    chevrons.lineTo(split + 8, middle);
    chevrons.lineTo(split + 3, middle + 5);
    // With a brush set, drawPath() would close and fill each open chevron as a triangle.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(85, 85, 85), 2)); // a gray of one third brightness
    painter.drawPath(chevrons);
    painter.restore();
}

void CanvasPainter::drawLabel(QPainter& painter, const QFont& canvasFont, const QString& text, QPointF point, bool left)
{
    QFont font = canvasFont;
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    // The plate is 16 points wider than its text, 8 on each side. A right-hand label 40 wide at
    // 790 therefore starts at 734.
    const double x = left ? point.x() : point.x() - size.width() - 16;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.55));
    painter.drawRoundedRect(QRectF(x, point.y(), size.width() + 16, size.height() + 6), 6, 6);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // drawText() places the baseline, not the top, hence the ascent; the 3 points are the upper
    // half of the plate's 6 extra.
    painter.drawText(QPointF(x + 8, point.y() + 3 + metrics.ascent()), text);
    painter.restore();
}
