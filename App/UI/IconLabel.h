#pragma once

#include <QIcon>
#include <QWidget>

// A fixed-size icon drawn at paint time, so it is sharp at any scale and a
// palette change recolours it; dimmed while disabled.
class IconLabel : public QWidget {
    Q_OBJECT

public:
    explicit IconLabel(int size, QWidget* parent = nullptr);

    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon& icon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_icon;
};
