/*
 * Keeps a square of fixed size and paints its icon there; setIcon stores the icon and requests the
 * repaint.
 */
#include "IconLabel.h"

#include <QPainter>

IconLabel::IconLabel(int size, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(size, size);
}

void IconLabel::setIcon(const QIcon& icon)
{
    m_icon = icon;
    update();
}

void IconLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_icon.paint(&painter, rect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}
