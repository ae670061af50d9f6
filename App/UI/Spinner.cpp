/*
 * Draws a ring of spokes whose brightest one moves on a place at each timer tick. The tick
 * advances m_step and asks for a repaint, and painting only reads it. Showing starts the timer and
 * hiding stops it, so a hidden spinner costs no wake-ups.
 */
#include "Spinner.h"

#include "Appearance.h"

#include <QPainter>

#include <algorithm>

Spinner::Spinner(int size, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(size, size);
    // Twelve steps of 80 ms make a full turn in 960 ms.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = std::min(width(), height()) / 2.0;
    painter.translate(width() / 2.0, height() / 2.0);
    QColor colour = Appearance::colour(Tone::Primary, palette());
    QPen pen(colour, std::max(1.5, radius / 4.5), Qt::SolidLine, Qt::RoundCap);
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // The newest spoke is solid and the ones behind it fade out.
        const int age = (m_step - spoke + spokes) % spokes;
        // Age 0 gives an alpha of 1.0 and age 11 gives 0.2, so the oldest spoke stays faintly
        // visible.
        colour.setAlphaF(float(1.0 - 0.8 * age / (spokes - 1)));
        pen.setColor(colour);
        painter.setPen(pen);
        painter.save();
        painter.rotate(spoke * 360.0 / spokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        painter.restore();
    }
}

void Spinner::showEvent(QShowEvent* event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}
