#pragma once

#include <QSlider>

#include <functional>

// A slider whose value a screen reader reads with its unit ("57 px"), not as
// the bare number the slider holds.
class ValueSlider : public QSlider {
    Q_OBJECT
public:
    using ValueText = std::function<QString(int value)>;

    ValueSlider(Qt::Orientation orientation, ValueText valueText, QWidget* parent = nullptr);

    QString valueText() const { return m_valueText(value()); }

private:
    ValueText m_valueText;
};
