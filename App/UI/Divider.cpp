/*
 * Paints a strip of fixed one-pixel height, taking the separator colour from the palette at each
 * paint.
 */
#include "Divider.h"

#include "Appearance.h"

#include <QPainter>

Divider::Divider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Appearance::separator(palette()));
}
