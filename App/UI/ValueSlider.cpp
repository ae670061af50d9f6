/*
 * Gives assistive tools a slider's value as text as well as a number. The first ValueSlider made
 * registers a factory with Qt, which wraps such sliders in an accessible interface. That interface
 * reads and sets the slider directly and keeps no value of its own.
 */
#include "ValueSlider.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// A slider as a screen reader finds it: the number to move, and its value
// text to speak.
class AccessibleValueSlider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleValueSlider(ValueSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    { }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The value interface is a second base class, so the cast must yield that base's own
        // address before it becomes a void pointer.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return slider()->valueText();
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant& value) override { slider()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }

private:
    // The cast holds because the constructor takes nothing but a ValueSlider.
    ValueSlider* slider() const { return static_cast<ValueSlider*>(widget()); }
};

// Null for any other key or object leaves it to Qt's other factories.
QAccessibleInterface* accessibleSlider(const QString& key, QObject* object)
{
    if (key == QLatin1String("ValueSlider"))
        if (auto* slider = qobject_cast<ValueSlider*>(object))
            return new AccessibleValueSlider(slider);
    return nullptr;
}

} // namespace

ValueSlider::ValueSlider(Qt::Orientation orientation, ValueText valueText, QWidget* parent)
    : QSlider(orientation, parent)
    , m_valueText(std::move(valueText))
{
    // A static local is initialised once, so further sliders do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleSlider);
        return true;
    }();
    Q_UNUSED(installed);
}
