/*
 * Three setters move one bar, one label and one Cancel button between erasing, opening and
 * exporting. The bar's range carries the mode: 0 to barSteps is measured, 0 to 0 makes Qt show a
 * running bar. setExporting() brings Cancel up and setOpening() takes it away again; setProgress()
 * touches neither label nor button, so an erase after an export needs setOpening(false) first.
 */
#include "BusyPanel.h"

#include "Appearance.h"
#include "ElidedLabel.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The bar counts in thousandths, fine enough for a 220-point bar.
constexpr int barSteps = 1000;
} // namespace

BusyPanel::BusyPanel(QWidget* parent)
    : QWidget(parent)
    , m_bar(new QProgressBar(this))
    , m_label(new ElidedLabel(tr("Erasing…"), Tone::Primary, this))
    , m_cancel(new QPushButton(tr("C&ancel"), this))
{
    m_cancel->setObjectName(QStringLiteral("busyCancelButton"));
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, &BusyPanel::cancelClicked);
    m_bar->setObjectName(QStringLiteral("busyProgress"));
    m_bar->setRange(0, barSteps);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(220);

    m_label->setObjectName(QStringLiteral("busyText"));
    m_label->setFont(Appearance::callout(font()));
    m_label->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    layout->addWidget(m_bar);
    layout->addWidget(m_label);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BusyPanel::setProgress(double fraction)
{
    // An erase reports nothing between its start and its end: a bar that
    // stood at 0 all that time would read as stuck, so it runs instead.
    if (fraction <= 0) {
        m_bar->setRange(0, 0);
        return;
    }
    // An earlier call may have left the range at 0 to 0, which runs whatever the value, so the
    // measured range comes back first.
    m_bar->setRange(0, barSteps);
    // QProgressBar ignores a value past its maximum, so a fraction above 1 is held at barSteps;
    // 0.4256 gives 426.
    m_bar->setValue(int(std::lround(std::min(fraction, 1.0) * barSteps)));
}

void BusyPanel::setOpening(bool opening)
{
    m_label->setText(opening ? tr("Opening…") : tr("Erasing…"));
    // Leaving the opening state restores the measured range but sets no value; the next
    // setProgress() or setExporting() supplies it.
    m_bar->setRange(0, opening ? 0 : barSteps);
    m_cancel->hide();
}

void BusyPanel::setExporting(const QString& text, double fraction, bool cancellable)
{
    m_label->setText(text);
    m_bar->setRange(0, barSteps);
    // Unlike in setProgress(), a fraction of 0 stays a measured, empty bar.
    m_bar->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * barSteps)));
    m_cancel->setVisible(true);
    m_cancel->setEnabled(cancellable);
}

void BusyPanel::focusCancel()
{
    // isVisible() is also false while a parent is hidden, so this does nothing until the panel
    // itself is shown.
    if (m_cancel->isVisible() && m_cancel->isEnabled())
        m_cancel->setFocus(Qt::OtherFocusReason);
}

void BusyPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_cancel->isVisible()
        && m_cancel->isEnabled()) {
        Q_EMIT cancelClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BusyPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    // Half a point inwards keeps the whole 1-point border inside the widget, where it would
    // otherwise be cut in half.
    plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.92f);
    painter.fillPath(plate, fill);
    painter.setPen(QPen(Appearance::separator(palette()), 1));
    painter.drawPath(plate);
}
