#pragma once

#include "BrushStroke.h"
#include "CanvasAccessibility.h"
#include "CanvasGeometry.h"
#include "CanvasPainter.h"

#include <QPointF>
#include <QWidget>

#include <optional>

class KestroModel;
class QAccessibleInterface;

// The large view in the middle of the window: the photo on its shadow plate,
// the tinted mask, the brush outline and the before/after comparison. It turns
// mouse, wheel, gesture and key input into brush strokes, zoom and pan, and
// owns no editing state: zoom, pan, the split and the mask live in the model.
// The stroke under way stamps through BrushStroke; CanvasPainter paints;
// CanvasAccessibility is what screen readers find of it.
class CanvasView : public QWidget {
    Q_OBJECT

public:
    // The part of the photo's width that an arrow key moves the comparison's
    // divider by; the screen reader's slider steps the same.
    static constexpr double arrowSplit = 0.02;

    explicit CanvasView(KestroModel& model, QWidget* parent = nullptr);
    ~CanvasView() override;

    // Absent while no photo is open.
    std::optional<CanvasGeometry> geometry() const;
    // Scales the picture by `factor` about the view point `point`.
    void zoomBy(double factor, QPointF point);

    // The open photo's name, for screen readers.
    void setPhotoName(const QString& name);
    // What screen readers call the canvas: the photo and its zoom.
    QString spokenName() const;

    std::optional<QPointF> mousePoint() const { return m_mousePoint; }
    bool isPainting() const { return m_stroke.isActive(); }
    bool isPanning() const { return m_panning; }

    // The comparison's divider, which screen readers find as a slider.
    bool comparesSplit() const;
    double splitPercent() const;
    QString splitText() const;
    QRect dividerRect() const;
    void setSplit(double split);
    QAccessibleInterface* dividerAccessible() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void modelChanged();
    void maskRewritten();
    void redrawRequested();
    void refreshCursor();
    int shownPercent() const;
    void refreshSpokenName();

    Qt::MouseButton gestureButton() const;
    void endGesture();
    void endGestureUnlessHeld(Qt::MouseButtons held);

    void pressPrimary(QPointF point, bool panKey);
    void dragPrimary(QPointF point, std::optional<QPointF> previous);
    void startStroke(QPointF point, BrushStroke::Kind kind);
    void continueStroke(QPointF point);
    void endStroke();
    void showStamps(const QRect& touched);
    void moveSplit(QPointF point);
    void panBy(QPointF delta);
    void smartZoom(QPointF point);
    void stepBrushSize(bool larger);
    bool arrowKey(Qt::Key key, bool large);

    void updateOutline(std::optional<QPointF> point);
    std::optional<QRectF> outlineBounds(QPointF centre) const;

    KestroModel& m_model;
    std::optional<QPointF> m_mousePoint;
    BrushStroke m_stroke;
    bool m_panning = false;
    bool m_spaceHeld = false;
    // Reached with Tab: a frame shows where the keyboard is.
    bool m_tabbedTo = false;
    // A drag with a button other than the primary and secondary pans.
    Qt::MouseButton m_otherButton = Qt::NoButton;
    CanvasPainter m_painter;
    CanvasAccessibility m_accessibility;
};
