#pragma once

#include <QWidget>

class ElidedLabel;
class QProgressBar;
class QPushButton;

// The panel in the middle of the canvas while an erase runs (a bar that
// follows its progress and the word "Erasing…"), a photo is being opened
// (a bar without an end and "Opening…") or an export runs (its step, a bar
// of its steps and Cancel), on a translucent rounded plate.
class BusyPanel : public QWidget {
    Q_OBJECT

public:
    explicit BusyPanel(QWidget* parent = nullptr);

    // `fraction` from 0 to 1; at 0 the bar shows work without a measure.
    void setProgress(double fraction);
    // Opening shows no fraction: decoding reports none.
    void setOpening(bool opening);
    // An export's words and `fraction` done, with Cancel while `cancellable`;
    // after an export, call setOpening() to say what the panel shows next.
    void setExporting(const QString& text, double fraction, bool cancellable);
    // Gives Cancel the keyboard, so Space or Escape stop the export.
    void focusCancel();

Q_SIGNALS:
    // Cancel clicked, or Escape while it is offered.
    void cancelClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QProgressBar* m_bar;
    ElidedLabel* m_label;
    QPushButton* m_cancel;
};
