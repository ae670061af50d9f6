#include "DropOutline.h"

#include "Appearance.h"

#include <QPainter>

namespace {
constexpr double inset = 10;
constexpr double lineWidth = 3;
constexpr double cornerRadius = 10;
constexpr double dashLength = 8;
} // namespace

DropOutline::DropOutline(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DropOutline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Appearance::colour(Tone::Accent, palette()), lineWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt measures dashes in line widths.
    pen.setDashPattern({ dashLength / lineWidth, dashLength / lineWidth });
    pen.setDashOffset(0);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The stroke lies wholly inside the rounded rectangle, so its centre line
    // runs half a line width further in, on correspondingly smaller corners.
    const double half = lineWidth / 2;
    const QRectF outline = QRectF(rect()).adjusted(inset + half, inset + half, -inset - half, -inset - half);
    painter.drawRoundedRect(outline, cornerRadius - half, cornerRadius - half);
}
