#pragma once

#include <QWidget>

// A one-point horizontal hairline in the palette's separator colour.
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
