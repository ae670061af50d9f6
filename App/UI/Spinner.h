#pragma once

#include <QTimer>
#include <QWidget>

// A small indeterminate progress indicator: twelve spokes turning, only
// while the spinner is shown.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr int spokes = 12;
    QTimer m_timer;
    int m_step = 0;
};
