#pragma once

#include <QWidget>

#include <optional>

class ElidedLabel;
class KestroModel;
class QGridLayout;
class QPushButton;
class QSlider;

// The bar under the canvas: the brush and feather sliders and "Clear mask",
// which set the model's brush, and the status text and photo size beside
// them. refresh() rebuilds it from the model; it keeps only the passing
// notice the status line shows until something new happens.
class BottomBar : public QWidget {
    Q_OBJECT

public:
    BottomBar(KestroModel& model, QWidget* parent);

    // The message when there is one, else the erase count once there is one.
    static QString statusText(const std::optional<QString>& message, qint64 passes);
    static QString brushSizeText(double brushSize);
    static QString featherText(double feather);

    // `size` is the photo's size as the size label shows it.
    void refresh(const QString& size);
    // Whether one of the controls beside the status has the keyboard.
    bool controlsHaveFocus() const;

    // A passing word in the status line ("Saved photo.png."), shown until the
    // model says something new or another photo opens; it shows from the
    // next refresh().
    void showNotice(const QString& notice);
    QString shownStatus() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Puts the status beside the controls, or under them when `narrow`.
    void arrange(bool narrow);
    // The width from which the status goes beside the controls.
    int besideWidth() const;
    QWidget* createBrushGroup();
    QWidget* createFeatherGroup();
    void refreshControls();
    void refreshStatus();

    KestroModel& m_model;
    QGridLayout* m_layout = nullptr;
    bool m_narrow = false;
    QWidget* m_controls = nullptr;
    QSlider* m_brushSlider = nullptr;
    ElidedLabel* m_brushLabel = nullptr;
    QSlider* m_featherSlider = nullptr;
    ElidedLabel* m_featherLabel = nullptr;
    QPushButton* m_clearMask = nullptr;
    ElidedLabel* m_status = nullptr;
    ElidedLabel* m_sizeLabel = nullptr;

    // What the status line showed when the notice came, so the notice gives
    // way to anything that happens after it.
    struct Notice {
        QString text;
        std::optional<QString> message;
        qint64 passes = 0;
        QByteArray photo;
    };
    std::optional<Notice> m_notice;
};
