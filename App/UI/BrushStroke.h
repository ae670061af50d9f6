#pragma once

#include <QPointF>
#include <QRect>

#include <optional>

class KestroModel;

// One brush stroke under way: it stamps the brush along the path the pointer
// takes over the photo into the model's mask, painting or removing paint, and
// records the stroke's undo step at its press. Points come already mapped to
// photo pixels.
class BrushStroke {
public:
    enum class Kind { None, Paint, Unpaint };

    explicit BrushStroke(KestroModel& model);

    Kind kind() const { return m_kind; }
    bool isActive() const { return m_kind != Kind::None; }

    // Starts a stroke at `point`; nothing when the model takes no stroke now.
    // Returns the mask pixels it changed.
    QRect start(QPointF point, Kind kind);
    // Stamps on from the last point to `point`.
    QRect continueTo(QPointF point);
    void end();

private:
    QRect stampSegment(QPointF from, QPointF to);

    KestroModel& m_model;
    Kind m_kind = Kind::None;
    std::optional<QPointF> m_lastPoint;
};
