// The canvas's side for screen readers: the accessible canvas, named after
// the photo and its zoom, the Compare divider as a slider inside it, and the
// notices that tell a screen reader when either changed. The texts are
// translated as the canvas's own (CanvasView::tr), the widget they name.

#include "CanvasAccessibility.h"

#include "CanvasView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLocale>
#include <QPointer>

namespace {

// The comparison's divider as a screen reader finds it: a slider inside the
// canvas, there while comparing, its value the share of the photo left of it
// that shows the original.
class AccessibleCompareDivider : public QAccessibleInterface, public QAccessibleValueInterface {
public:
    explicit AccessibleCompareDivider(CanvasView* canvas)
        : m_canvas(canvas)
    { }

    bool isValid() const override { return m_canvas; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_canvas ? m_canvas->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_canvas.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Slider; }
    void setText(QAccessible::Text, const QString&) override { }

    QString text(QAccessible::Text kind) const override
    {
        if (!m_canvas)
            return QString();
        switch (kind) {
        case QAccessible::Name:
            return CanvasView::tr("Compare divider");
        case QAccessible::Value:
            return m_canvas->splitText();
        default:
            return QString();
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !m_canvas || !m_canvas->comparesSplit();
        state.disabled = state.invisible;
        return state;
    }

    QRect rect() const override
    {
        if (!m_canvas)
            return QRect();
        const QRect divider = m_canvas->dividerRect();
        return QRect(m_canvas->mapToGlobal(divider.topLeft()), divider.size());
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    }

    QVariant currentValue() const override { return m_canvas ? m_canvas->splitPercent() : 0.0; }
    void setCurrentValue(const QVariant& value) override
    {
        if (m_canvas)
            m_canvas->setSplit(value.toDouble() / 100);
    }
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return CanvasView::arrowSplit * 100; }

private:
    QPointer<CanvasView> m_canvas;
};

// A screen reader's canvas, named after the photo and its zoom, with the
// comparison's divider inside.
class AccessibleCanvas : public QAccessibleWidget {
public:
    explicit AccessibleCanvas(CanvasView* canvas)
        : QAccessibleWidget(canvas, QAccessible::Canvas)
    { }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return canvas()->spokenName();
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return canvas()->comparesSplit() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && canvas()->comparesSplit() ? canvas()->dividerAccessible() : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child == canvas()->dividerAccessible() && canvas()->comparesSplit() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* divider = child(0);
        return divider && divider->rect().contains(x, y) ? divider : nullptr;
    }

private:
    CanvasView* canvas() const { return static_cast<CanvasView*>(widget()); }
};

QAccessibleInterface* accessibleCanvas(const QString& key, QObject* object)
{
    if (key == QLatin1String("CanvasView"))
        if (auto* canvas = qobject_cast<CanvasView*>(object))
            return new AccessibleCanvas(canvas);
    return nullptr;
}

} // namespace

CanvasAccessibility::CanvasAccessibility(CanvasView& canvas)
    : m_canvas(canvas)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleCanvas);
        return true;
    }();
    Q_UNUSED(installed);
}

CanvasAccessibility::~CanvasAccessibility()
{
    if (m_divider)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(m_divider));
}

void CanvasAccessibility::setPhotoName(const QString& name)
{
    m_photoName = name;
}

QString CanvasAccessibility::spokenName(int percent) const
{
    if (percent == 0)
        return CanvasView::tr("No photo");
    return CanvasView::tr("Photo %1, %2%").arg(m_photoName, QLocale().toString(percent));
}

// Only the zoom and the photo's name are compared on a repaint, which comes
// with every move of the mouse: the text is made when one of them changed.
void CanvasAccessibility::refreshName(int percent)
{
    if (percent == m_spokenPercent && m_photoName == m_spokenPhotoName)
        return;
    m_spokenPercent = percent;
    m_spokenPhotoName = m_photoName;
    QAccessibleEvent changed(&m_canvas, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

QAccessibleInterface* CanvasAccessibility::divider() const
{
    // Registered once, so a screen reader keeps one object for it; Qt owns it
    // and the destructor removes it.
    if (!m_divider) {
        auto* divider = new AccessibleCompareDivider(&m_canvas);
        QAccessible::registerAccessibleInterface(divider);
        m_divider = divider;
    }
    return m_divider;
}

void CanvasAccessibility::dividerMoved(double percent)
{
    QAccessibleValueChangeEvent moved(divider(), percent);
    QAccessible::updateAccessibility(&moved);
}
