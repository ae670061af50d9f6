#pragma once

#include <QWidget>

class QProgressBar;

// The panel in the middle of the canvas while an erase runs: a bar that
// follows the erase's progress and the word "Erasing…", on a translucent
// rounded plate.
class BusyPanel : public QWidget {
    Q_OBJECT

public:
    explicit BusyPanel(QWidget* parent = nullptr);

    // `fraction` from 0 to 1; at 0 the bar shows work without a measure.
    void setProgress(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QProgressBar* m_bar;
};
