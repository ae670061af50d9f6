#pragma once

#include <QWidget>

// The dashed accent-coloured outline shown while a photo is dragged over the
// canvas. It lets every mouse event through to the canvas below.
class DropOutline : public QWidget {
    Q_OBJECT

public:
    explicit DropOutline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
