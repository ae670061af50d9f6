// A brush stroke's stamps into the mask, from its first point to its release,
// and the undo step it records once it reaches the photo.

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
    // The model refuses a stroke in these states; asked only once the
    // stroke reaches the photo.
    if (!m_model.mask() || m_model.isBusy() || m_model.compare())
        return QRect();
    m_kind = kind;
    m_recorded = false;
    m_lastPoint = point;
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
    const bool recorded = m_recorded;
    m_kind = Kind::None;
    m_recorded = false;
    m_lastPoint.reset();
    if (kind == Kind::Unpaint && recorded)
        m_model.endUnpaintStroke();
}

QRect BrushStroke::stampSegment(QPointF from, QPointF to)
{
    const double radius = brushRadius(m_model.brushSize());
    const std::vector<QPointF> stamps = strokeStamps(from, to, radius);
    if (!m_recorded) {
        const MaskStore* mask = m_model.mask();
        if (!mask || std::none_of(stamps.begin(), stamps.end(), [&](QPointF p) { return mask->reaches(p, radius); }))
            return QRect();
        if (!m_model.beginStroke()) {
            m_kind = Kind::None;
            m_lastPoint.reset();
            return QRect();
        }
        m_recorded = true;
    }
    MaskStore* mask = m_model.mask();
    const double feather = m_model.feather();
    QRect touched;
    for (const QPointF& point : stamps)
        touched
            |= m_kind == Kind::Unpaint ? mask->unstamp(point, radius, feather) : mask->stamp(point, radius, feather);
    return touched;
}
