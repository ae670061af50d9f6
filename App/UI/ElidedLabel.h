#pragma once

#include "Appearance.h"

#include <QAccessible>
#include <QString>
#include <QWidget>

// A text that never widens the window: it wraps onto at most
// maximumLines() lines and cuts the last one short with an ellipsis. Its
// colour is a Tone, taken from the palette at every paint. Screen readers
// read it as static text with its whole text as the name; a new text is
// sent as a name change, and an error text also as an alert. A label that
// announces (the status line, the banner) is a notification instead, whose
// announce() has screen readers present its text although the keyboard is
// elsewhere.
class ElidedLabel : public QWidget, private QAccessible::ActivationObserver {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    ElidedLabel(const QString& text, Tone tone, QWidget* parent = nullptr);
    ~ElidedLabel() override;

    QString text() const { return m_text; }
    void setText(const QString& text);
    Tone tone() const { return m_tone; }
    void setTone(Tone tone);
    // Both at once, so that a new error is announced as an alert and a plain
    // text that follows an error as plain text, whichever changed first.
    void setText(const QString& text, Tone tone);
    bool announces() const { return m_announces; }
    void setAnnounces(bool announces) { m_announces = announces; }
    // Has screen readers present the text now; nothing when the label does
    // not announce or is empty. Before the label shows, or before a screen
    // reader is connected, the text is presented once when it can be.
    void announce();
    int maximumLines() const { return m_maximumLines; }
    void setMaximumLines(int lines);
    void setAlignment(Qt::Alignment alignment);

    // The lines as drawn at `width`, the last one elided when the text is longer.
    QStringList visibleLines(int width) const;
    // Whether the text as drawn now lacks part of the text; the tooltip then
    // shows the whole of it.
    bool isCut() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void accessibilityActiveChanged(bool active) override;
    void setAnnouncementWaits(bool waits);
    void announceWaiting();

    QString m_text;
    Tone m_tone = Tone::Primary;
    int m_maximumLines = 1;
    bool m_announces = false;
    // An announcement that no screen reader could hear yet.
    bool m_announcementWaits = false;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
