// The canvas widget: it maps mouse, wheel, gesture and key input through
// CanvasGeometry to brush strokes, zoom and pan on the model, and repaints
// what changed. Painting is CanvasPainter's; what screen readers hear of it
// is CanvasAccessibility's.

#include "CanvasView.h"

#include "editor/KestroModel.h"
#include "editor/MaskStore.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Brush sizes the bracket keys step between, the same as the size slider's.
constexpr double smallestBrush = 2;
constexpr double largestBrush = 400;
constexpr double brushStep = 0.85;

// A mouse wheel reports 120 per notch and no pixel deltas; a notch counts as
// this many points, the size of a short touchpad swipe.
constexpr double wheelNotch = 120;
constexpr double notchPointsForZoom = 20;
constexpr double notchPointsForPan = 60;

// The arrow keys pan by these many points, or move the comparison's divider
// by CanvasView::arrowSplit of the photo's width; with Shift by the larger
// steps.
constexpr double arrowPan = 40;
constexpr double arrowPanLarge = 240;
constexpr double arrowSplitLarge = 0.1;

// Extra room around a repainted box: bilinear filtering reaches one level
// pixel beyond it, and view rectangles are rounded outwards.
constexpr int repaintMargin = 3;

} // namespace

CanvasView::CanvasView(KestroModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_stroke(model)
    , m_painter(model)
    , m_accessibility(*this)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // In the Tab cycle, so the brush keys come back after the sliders.
    setFocusPolicy(Qt::StrongFocus);
    // The secondary button removes paint; it opens no menu.
    setContextMenuPolicy(Qt::PreventContextMenu);

    // The callback must not keep the canvas alive, nor call it once it is gone.
    QPointer<CanvasView> canvas(this);
    m_model.setRedraw([canvas] {
        if (canvas)
            canvas->redrawRequested();
    });
    connect(&m_model, &KestroModel::changed, this, &CanvasView::modelChanged);
    connect(&m_model, &KestroModel::maskRewritten, this, &CanvasView::maskRewritten);
    refreshCursor();
}

CanvasView::~CanvasView() = default;

std::optional<CanvasGeometry> CanvasView::geometry() const
{
    const std::optional<PixelImage>& photo = m_model.current();
    if (!photo || photo->width <= 0 || photo->height <= 0)
        return std::nullopt;
    return CanvasGeometry::place(size(), QSizeF(photo->width, photo->height), m_model.zoom(), m_model.pan());
}

void CanvasView::zoomBy(double factor, QPointF point)
{
    const std::optional<PixelImage>& photo = m_model.current();
    if (!geometry())
        return;
    const ZoomStep step
        = ZoomStep::around(size(), QSizeF(photo->width, photo->height), m_model.zoom(), m_model.pan(), factor, point);
    m_model.setZoom(step.zoom);
    m_model.setPan(step.pan);
    update();
}

void CanvasView::setPhotoName(const QString& name)
{
    m_accessibility.setPhotoName(name);
    refreshSpokenName();
}

// How large the photo shows: 100% is one photo pixel a screen pixel; 0
// without a photo.
int CanvasView::shownPercent() const
{
    const std::optional<CanvasGeometry> g = geometry();
    return g ? std::max(1, int(std::lround(g->scale * devicePixelRatioF() * 100))) : 0;
}

QString CanvasView::spokenName() const
{
    return m_accessibility.spokenName(shownPercent());
}

// Every change of photo or zoom repaints the canvas; the name follows.
void CanvasView::refreshSpokenName()
{
    m_accessibility.refreshName(shownPercent());
}

void CanvasView::modelChanged()
{
    // An erase runs on the mask as it was when it started: stamps laid on
    // after that would show paint that the erase does not see.
    if (m_stroke.isActive() && m_model.isBusy())
        endStroke();
    update();
    refreshCursor();
}

void CanvasView::maskRewritten()
{
    // The stroke's undo step lies behind the rewritten mask, paint or none.
    if (m_stroke.isActive())
        endStroke();
}

void CanvasView::redrawRequested()
{
    // Undo, clearing and erasing rewrite the mask as a whole.
    m_painter.resetOverlay();
    update();
    refreshCursor();
}

void CanvasView::refreshCursor()
{
    if (!m_model.hasImage())
        unsetCursor();
    else
        setCursor(m_model.compare() ? Qt::SizeHorCursor : Qt::CrossCursor);
}

// Events.

bool CanvasView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoomBy(1 + gesture->value(), gesture->position());
            return true;
        }
        if (gesture->gestureType() == Qt::SmartZoomNativeGesture) {
            smartZoom(gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

void CanvasView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QPointF point = event->position();
    const std::optional<QPointF> previous = m_mousePoint;
    m_mousePoint = point;
    // A second press of the gesture's own button means its release went
    // elsewhere.
    endGestureUnlessHeld(event->buttons() & ~Qt::MouseButtons(event->button()));
    // One gesture at a time: a second button during a drag is ignored.
    if (gestureButton() != Qt::NoButton)
        return;
    switch (event->button()) {
    case Qt::LeftButton:
        pressPrimary(point, event->modifiers().testFlag(Qt::AltModifier) || m_spaceHeld);
        break;
    case Qt::RightButton:
        if (!m_model.compare())
            startStroke(point, BrushStroke::Kind::Unpaint);
        break;
    default:
        m_otherButton = event->button();
        break;
    }
    updateOutline(previous);
}

void CanvasView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    const std::optional<QPointF> previous = m_mousePoint;
    m_mousePoint = point;
    endGestureUnlessHeld(event->buttons());
    if (m_otherButton != Qt::NoButton)
        panBy(point - previous.value_or(point));
    else if (m_stroke.kind() == BrushStroke::Kind::Unpaint)
        continueStroke(point);
    else if (event->buttons().testFlag(Qt::LeftButton))
        dragPrimary(point, previous);
    updateOutline(previous);
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == gestureButton())
        endGesture();
    // The picture is the same after a release, except that the outline
    // returns once a pan ends.
    updateOutline(std::nullopt);
}

void CanvasView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const bool precise = !event->pixelDelta().isNull();
    const QPointF notches = QPointF(event->angleDelta()) / wheelNotch;
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        const double delta = precise ? event->pixelDelta().y() : notches.y() * notchPointsForZoom;
        zoomBy(std::exp(delta * 0.01), event->position());
        return;
    }
    QPointF delta = precise ? QPointF(event->pixelDelta()) : notches * notchPointsForPan;
    // Shift turns a plain vertical wheel sideways.
    if (!precise && event->modifiers().testFlag(Qt::ShiftModifier) && delta.x() == 0)
        delta = QPointF(delta.y(), 0);
    panBy(delta);
}

void CanvasView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_BracketLeft:
        stepBrushSize(false);
        break;
    case Qt::Key_BracketRight:
        stepBrushSize(true);
        break;
    case Qt::Key_Space:
        // Held Space turns the next press into a pan, as in most editors.
        if (!event->isAutoRepeat())
            m_spaceHeld = true;
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!arrowKey(Qt::Key(event->key()), event->modifiers().testFlag(Qt::ShiftModifier)))
            QWidget::keyPressEvent(event);
        break;
    default:
        QWidget::keyPressEvent(event);
        break;
    }
}

// Left and Right move the divider while comparing; otherwise the arrows move
// the view over the photo as scroll bars would.
bool CanvasView::arrowKey(Qt::Key key, bool large)
{
    const std::optional<CanvasGeometry> g = geometry();
    if (!g)
        return false;
    const bool sideways = key == Qt::Key_Left || key == Qt::Key_Right;
    const double sign = key == Qt::Key_Left || key == Qt::Key_Up ? 1 : -1;
    if (m_model.compare() && sideways) {
        const double step = large ? arrowSplitLarge : arrowSplit;
        setSplit(m_model.compareSplit() - sign * step);
        return true;
    }
    const double step = sign * (large ? arrowPanLarge : arrowPan);
    panBy(sideways ? QPointF(step, 0) : QPointF(0, step));
    return true;
}

void CanvasView::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        m_spaceHeld = false;
    else
        QWidget::keyReleaseEvent(event);
}

void CanvasView::leaveEvent(QEvent* event)
{
    const std::optional<QPointF> previous = m_mousePoint;
    m_mousePoint.reset();
    updateOutline(previous);
    QWidget::leaveEvent(event);
}

void CanvasView::focusInEvent(QFocusEvent* event)
{
    m_tabbedTo = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (m_tabbedTo)
        update();
    QWidget::focusInEvent(event);
}

void CanvasView::focusOutEvent(QFocusEvent* event)
{
    if (m_tabbedTo)
        update();
    m_tabbedTo = false;
    // The release of Space goes elsewhere once focus has left.
    m_spaceHeld = false;
    QWidget::focusOutEvent(event);
}

// Gestures.

// The button that started the gesture under way, or none while idle.
Qt::MouseButton CanvasView::gestureButton() const
{
    if (m_stroke.kind() == BrushStroke::Kind::Paint || m_panning)
        return Qt::LeftButton;
    if (m_stroke.kind() == BrushStroke::Kind::Unpaint)
        return Qt::RightButton;
    return m_otherButton;
}

void CanvasView::endGesture()
{
    m_panning = false;
    m_otherButton = Qt::NoButton;
    if (m_stroke.isActive())
        endStroke();
}

// A release can go astray, for instance to a dialog that a shortcut opened in
// mid-drag; a gesture whose button is no longer held has ended, so it neither
// goes on under a hovering cursor nor swallows the next press.
void CanvasView::endGestureUnlessHeld(Qt::MouseButtons held)
{
    const Qt::MouseButton button = gestureButton();
    if (button != Qt::NoButton && !held.testFlag(button))
        endGesture();
}

void CanvasView::pressPrimary(QPointF point, bool panKey)
{
    if (panKey) {
        m_panning = true;
        update();
        return;
    }
    if (m_model.compare()) {
        moveSplit(point);
        return;
    }
    startStroke(point, BrushStroke::Kind::Paint);
}

void CanvasView::dragPrimary(QPointF point, std::optional<QPointF> previous)
{
    if (m_panning) {
        panBy(point - previous.value_or(point));
        return;
    }
    if (m_model.compare()) {
        moveSplit(point);
        return;
    }
    if (m_stroke.kind() == BrushStroke::Kind::Paint)
        continueStroke(point);
}

void CanvasView::startStroke(QPointF point, BrushStroke::Kind kind)
{
    if (const std::optional<CanvasGeometry> g = geometry())
        showStamps(m_stroke.start(g->toPhoto(point), kind));
}

void CanvasView::continueStroke(QPointF point)
{
    // Each point is mapped with the geometry of its moment, so zooming or
    // panning during a stroke keeps it on the photo.
    if (const std::optional<CanvasGeometry> g = geometry())
        showStamps(m_stroke.continueTo(g->toPhoto(point)));
}

void CanvasView::endStroke()
{
    m_stroke.end();
}

// Repaints the photo pixels a stamp changed.
void CanvasView::showStamps(const QRect& touched)
{
    if (touched.isEmpty())
        return;
    m_painter.refreshOverlay(m_model.mask()->overlay(), touched);
    if (const std::optional<CanvasGeometry> g = geometry())
        update(g->toView(QRectF(touched))
                   .toAlignedRect()
                   .adjusted(-repaintMargin, -repaintMargin, repaintMargin, repaintMargin));
}

void CanvasView::moveSplit(QPointF point)
{
    const std::optional<CanvasGeometry> g = geometry();
    if (!g)
        return;
    setSplit((point.x() - g->rect.x()) / g->rect.width());
}

void CanvasView::setSplit(double split)
{
    const double before = m_model.compareSplit();
    m_model.setCompareSplit(std::clamp(split, 0.0, 1.0));
    update();
    if (m_model.compareSplit() != before && comparesSplit())
        m_accessibility.dividerMoved(splitPercent());
}

bool CanvasView::comparesSplit() const
{
    return m_model.compare() && geometry().has_value();
}

double CanvasView::splitPercent() const
{
    return m_model.compareSplit() * 100;
}

QString CanvasView::splitText() const
{
    // The percent sign's place and spacing differ between languages.
    return tr("%1%").arg(QLocale().toString(std::lround(splitPercent())));
}

QRect CanvasView::dividerRect() const
{
    const std::optional<CanvasGeometry> g = geometry();
    if (!g)
        return QRect();
    const double x = g->rect.x() + m_model.compareSplit() * g->rect.width();
    return QRectF(x - 4, g->rect.y(), 8, g->rect.height()).toAlignedRect();
}

QAccessibleInterface* CanvasView::dividerAccessible() const
{
    return m_accessibility.divider();
}

void CanvasView::panBy(QPointF delta)
{
    m_model.setPan(m_model.pan() + delta);
    update();
}

void CanvasView::smartZoom(QPointF point)
{
    if (m_model.zoom() > 1.01)
        m_model.fitToWindow();
    else
        zoomBy(2.5, point);
}

void CanvasView::stepBrushSize(bool larger)
{
    const double size = m_model.brushSize();
    m_model.setBrushSize(larger ? std::min(size / brushStep, largestBrush) : std::max(size * brushStep, smallestBrush));
}

// Repainting only what changed.

std::optional<QRectF> CanvasView::outlineBounds(QPointF centre) const
{
    const std::optional<CanvasGeometry> g = geometry();
    if (!g || m_model.compare())
        return std::nullopt;
    // The widest ring is 3 points wide, centred on the radius.
    const double reach = g->scale * m_model.brushSize() * 0.5 + 2;
    return QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach);
}

void CanvasView::updateOutline(std::optional<QPointF> previous)
{
    for (const std::optional<QPointF>& point : { previous, m_mousePoint }) {
        if (!point)
            continue;
        if (const std::optional<QRectF> bounds = outlineBounds(*point))
            update(bounds->toAlignedRect().adjusted(-1, -1, 1, 1));
    }
}

// Drawing.

void CanvasView::paintEvent(QPaintEvent*)
{
    refreshSpokenName();
    QPainter painter(this);
    CanvasPainter::Scene scene;
    scene.geometry = geometry();
    if (m_mousePoint && !m_panning)
        scene.outline = m_mousePoint;
    scene.focusFrame = m_tabbedTo && hasFocus();
    m_painter.paint(painter, *this, scene);
}
