// The bar under the canvas: the brush controls, which write the model's brush
// size and feather, and the status line with its passing notices.

#include "BottomBar.h"

#include "Appearance.h"
#include "ElidedLabel.h"
#include "IconLabel.h"
#include "SymbolIconEngine.h"
#include "ValueSlider.h"
#include "editor/KestroModel.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>

#include <cmath>
#include <limits>

namespace {

// The sliders count in the units their labels show, so a screen reader reads
// the same value: pixels, and percent of the brush's radius.
constexpr double brushSteps = 1; // per pixel
constexpr double featherSteps = 100; // per whole

// The photo as opened, which stays the same buffer until another photo opens.
QByteArray photoBytes(const KestroModel& model)
{
    return model.original() ? model.original()->data : QByteArray();
}

QString truncatedNumber(double value)
{
    return QLocale().toString(static_cast<qint64>(std::trunc(value)));
}

// A label of at least `width` points that still fits its longest text.
ElidedLabel* fixedLabel(
    const QString& text, Tone tone, const QFont& font, int width, const QString& longest, QWidget* parent)
{
    auto* label = new ElidedLabel(text, tone, parent);
    label->setFont(font);
    label->setFixedWidth(std::max(width, QFontMetrics(font).horizontalAdvance(longest) + 2));
    return label;
}

// A row of widgets `spacing` apart, with no margins of its own.
QWidget* row(QWidget* parent, int spacing, std::initializer_list<QWidget*> widgets)
{
    auto* group = new QWidget(parent);
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    return group;
}

QSlider* makeSlider(int minimum, int maximum, int width, ValueSlider::ValueText valueText, QWidget* parent)
{
    auto* slider = new ValueSlider(Qt::Horizontal, std::move(valueText), parent);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(1);
    slider->setPageStep(10);
    slider->setFixedWidth(width);
    // Clicking a slider should not take the keyboard from the canvas.
    slider->setFocusPolicy(Qt::TabFocus);
    return slider;
}

} // namespace

BottomBar::BottomBar(KestroModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* bar = this;
    setObjectName(QStringLiteral("bottomBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    // The status text stays readable while the controls are dimmed, so the
    // controls are disabled as one group beside it.
    m_controls = new QWidget(bar);
    m_controls->setObjectName(QStringLiteral("bottomControls"));
    m_clearMask
        = new QPushButton(SymbolIconEngine::icon(QString(), QStringLiteral("clear")), tr("Clear &mask"), m_controls);
    m_clearMask->setObjectName(QStringLiteral("clearMaskButton"));
    m_clearMask->setFocusPolicy(Qt::TabFocus);
    connect(m_clearMask, &QPushButton::clicked, &m_model, &KestroModel::clearMask);
    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(18);
    controls->addWidget(createBrushGroup());
    controls->addWidget(createFeatherGroup());
    controls->addWidget(m_clearMask);

    m_status = new ElidedLabel(bar);
    m_status->setObjectName(QStringLiteral("statusText"));
    m_status->setFont(Appearance::callout(font()));
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A message wraps onto more lines before it is cut short: the bar grows
    // taller instead.
    m_status->setMaximumLines(3);
    m_status->setAccessibleDescription(tr("Status"));
    m_status->setAnnounces(true);
    m_status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_sizeLabel = new ElidedLabel(QString(), Tone::Secondary, bar);
    m_sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    m_sizeLabel->setFont(Appearance::caption(font()));
    m_sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_sizeLabel->setAccessibleDescription(tr("Photo size"));
    m_sizeLabel->setMaximumLines(2);
    // Hidden while a message shows, and still counted: the window's smallest
    // width stays the same.
    QSizePolicy sizePolicy = m_sizeLabel->sizePolicy();
    sizePolicy.setRetainSizeWhenHidden(true);
    m_sizeLabel->setSizePolicy(sizePolicy);

    // Neither asks for width: they fit whatever the controls leave, and
    // never make the window wider.
    m_status->setMinimumWidth(1);
    m_sizeLabel->setMinimumWidth(1);

    m_layout = new QGridLayout(bar);
    m_layout->setContentsMargins(14, 9, 14, 9);
    m_layout->setSpacing(18);
    m_layout->addWidget(m_controls, 0, 0);
    // The status takes all the width the controls leave.
    m_layout->setColumnStretch(1, 1);
    arrange(false);
}

void BottomBar::arrange(bool narrow)
{
    if (m_narrow == narrow && m_layout->indexOf(m_status) >= 0)
        return;
    m_narrow = narrow;
    m_layout->removeWidget(m_status);
    m_layout->removeWidget(m_sizeLabel);
    // Beside the controls while there is room for a message to read in a
    // few lines; under them, the whole width, when there is not.
    if (narrow) {
        m_layout->setVerticalSpacing(6);
        m_layout->addWidget(m_status, 1, 0, 1, 2);
        m_layout->addWidget(m_sizeLabel, 1, 2);
    } else {
        m_layout->setVerticalSpacing(m_layout->horizontalSpacing());
        m_layout->addWidget(m_status, 0, 1);
        m_layout->addWidget(m_sizeLabel, 0, 2);
    }
}

int BottomBar::besideWidth() const
{
    const QMargins margins = m_layout->contentsMargins();
    return margins.left() + margins.right() + m_controls->sizeHint().width() + m_layout->horizontalSpacing()
        + m_status->fontMetrics().averageCharWidth() * 28;
}

void BottomBar::resizeEvent(QResizeEvent* event)
{
    arrange(event->size().width() < besideWidth());
    QWidget::resizeEvent(event);
}

QWidget* BottomBar::createBrushGroup()
{
    auto* icon = new IconLabel(14, m_controls);
    icon->setIcon(SymbolIconEngine::icon(QString(), QStringLiteral("brush"), Tone::Secondary));
    auto* name = fixedLabel(tr("Brush"), Tone::Primary, font(), 38, tr("Brush"), m_controls);
    m_brushSlider = makeSlider(
        int(2 * brushSteps), int(400 * brushSteps), 150, [](int value) { return brushSizeText(value / brushSteps); },
        m_controls);
    m_brushSlider->setObjectName(QStringLiteral("brushSlider"));
    m_brushSlider->setAccessibleName(tr("Brush size"));
    m_brushLabel
        = fixedLabel(QString(), Tone::Secondary, Appearance::caption(font()), 46, brushSizeText(400), m_controls);
    m_brushLabel->setObjectName(QStringLiteral("brushSizeLabel"));
    m_brushLabel->setAccessibleDescription(tr("Brush size"));
    connect(
        m_brushSlider, &QSlider::valueChanged, this, [this](int value) { m_model.setBrushSize(value / brushSteps); });
    return row(m_controls, 8, { icon, name, m_brushSlider, m_brushLabel });
}

QWidget* BottomBar::createFeatherGroup()
{
    auto* name = fixedLabel(tr("Feather"), Tone::Primary, font(), 50, tr("Feather"), m_controls);
    m_featherSlider = makeSlider(
        0, int(featherSteps), 130, [](int value) { return featherText(value / featherSteps); }, m_controls);
    m_featherSlider->setObjectName(QStringLiteral("featherSlider"));
    m_featherSlider->setAccessibleName(tr("Feather"));
    m_featherLabel
        = fixedLabel(QString(), Tone::Secondary, Appearance::caption(font()), 36, featherText(1), m_controls);
    m_featherLabel->setObjectName(QStringLiteral("featherLabel"));
    m_featherLabel->setAccessibleDescription(tr("Feather"));
    connect(
        m_featherSlider, &QSlider::valueChanged, this, [this](int value) { m_model.setFeather(value / featherSteps); });
    return row(m_controls, 8, { name, m_featherSlider, m_featherLabel });
}

QString BottomBar::statusText(const std::optional<QString>& message, qint64 passes)
{
    if (message)
        return *message;
    if (passes < 1)
        return QString();
    return tr("%Ln erase pass(es)", nullptr, int(std::min<qint64>(passes, std::numeric_limits<int>::max())));
}

QString BottomBar::brushSizeText(double brushSize)
{
    return tr("%1 px").arg(truncatedNumber(brushSize));
}

QString BottomBar::featherText(double feather)
{
    // The percent sign's place and spacing differ between languages.
    return tr("%1%").arg(truncatedNumber(feather * 100));
}

bool BottomBar::controlsHaveFocus() const
{
    return m_controls->isAncestorOf(QApplication::focusWidget());
}

void BottomBar::refresh(const QString& size)
{
    m_sizeLabel->setText(size);
    refreshControls();
    refreshStatus();
}

void BottomBar::refreshControls()
{
    m_controls->setEnabled(m_model.hasImage() && !m_model.isBusy());
    m_clearMask->setEnabled(m_model.maskHasPaint());
    {
        const QSignalBlocker brushBlocker(m_brushSlider);
        const QSignalBlocker featherBlocker(m_featherSlider);
        m_brushSlider->setValue(int(std::lround(m_model.brushSize() * brushSteps)));
        m_featherSlider->setValue(int(std::lround(m_model.feather() * featherSteps)));
    }
    m_brushLabel->setText(brushSizeText(m_model.brushSize()));
    m_featherLabel->setText(featherText(m_model.feather()));
    // With its unit, which a slider's bare value lacks.
    if (m_brushSlider->accessibleDescription() != m_brushLabel->text())
        m_brushSlider->setAccessibleDescription(m_brushLabel->text());
    if (m_featherSlider->accessibleDescription() != m_featherLabel->text())
        m_featherSlider->setAccessibleDescription(m_featherLabel->text());
}

void BottomBar::refreshStatus()
{
    if (m_notice
        && (m_notice->message != m_model.message() || m_notice->passes != m_model.passes()
            || m_notice->photo.constData() != photoBytes(m_model).constData()))
        m_notice.reset();
    const QString status = shownStatus();
    const bool news = status != m_status->text();
    m_status->setText(status, m_model.message() && !m_notice ? Tone::Error : Tone::Secondary);
    if (news)
        m_status->announce();
    m_status->setToolTip(m_notice ? QString() : m_model.message().value_or(QString()));
    // A message needs all the width it can get; the size is shown again
    // after it. Neither asks for more width than the window has: a window
    // that widened itself would run off a small screen.
    const bool showsMessage = m_model.message() && !m_notice;
    m_sizeLabel->setVisible(!showsMessage);
    // Its place stays, at its smallest, so that the message gets the room.
    m_sizeLabel->setMaximumWidth(showsMessage ? m_sizeLabel->minimumWidth() : QWIDGETSIZE_MAX);
}

void BottomBar::showNotice(const QString& notice)
{
    m_notice = Notice { notice, m_model.message(), m_model.passes(), photoBytes(m_model) };
}

QString BottomBar::shownStatus() const
{
    return m_notice ? m_notice->text : statusText(m_model.message(), m_model.passes());
}
