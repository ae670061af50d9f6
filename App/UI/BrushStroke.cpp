// A brush stroke's stamps into the mask, from its first point to its release,
// and the undo step it records at its press.

#include "BrushStroke.h"

#include "CanvasGeometry.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"

#include <algorithm>

namespace {

double brushRadius(double brushSize)
{
    return std::max(brushSize * 0.5, 0.5);
}

} // namespace

BrushStroke::BrushStroke(KestroModel& model)
    : m_model(model)
{ }

QRect BrushStroke::start(QPointF point, Kind kind)
{
    // The step is recorded at the press even when the stroke never reaches
    // the photo, so every stroke is one undo step and the mask counts as
    // painted from its start.
    if (!m_model.beginStroke())
        return QRect();
    m_kind = kind;
    m_lastPoint = point;
    if (!m_model.mask())
        return QRect();
    return stampSegment(point, point);
}

QRect BrushStroke::continueTo(QPointF point)
{
    if (!m_lastPoint || !m_model.mask())
        return QRect();
    const QRect touched = stampSegment(*m_lastPoint, point);
    m_lastPoint = point;
    return touched;
}

void BrushStroke::end()
{
    const Kind kind = m_kind;
    m_kind = Kind::None;
    m_lastPoint.reset();
    if (kind == Kind::Unpaint)
        m_model.endUnpaintStroke();
}

QRect BrushStroke::stampSegment(QPointF from, QPointF to)
{
    const double radius = brushRadius(m_model.brushSize());
    const std::vector<QPointF> stamps = strokeStamps(from, to, radius);
    MaskStore* mask = m_model.mask();
    const double feather = m_model.feather();
    QRect touched;
    for (const QPointF& point : stamps)
        touched
            |= m_kind == Kind::Unpaint ? mask->unstamp(point, radius, feather) : mask->stamp(point, radius, feather);
    return touched;
}
