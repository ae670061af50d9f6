#pragma once

#include <QWidget>

class ElidedLabel;
class QProgressBar;

// The panel in the middle of the canvas while an erase runs (a bar that
// follows its progress and the word "Erasing…") or a photo is being opened
// (a bar without an end and "Opening…"), on a translucent rounded plate.
class BusyPanel : public QWidget {
    Q_OBJECT

public:
    explicit BusyPanel(QWidget* parent = nullptr);

    // `fraction` from 0 to 1; at 0 the bar shows work without a measure.
    void setProgress(double fraction);
    // Opening shows no fraction: decoding reports none.
    void setOpening(bool opening);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QProgressBar* m_bar;
    ElidedLabel* m_label;
};
