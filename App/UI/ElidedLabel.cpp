#include "ElidedLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QShowEvent>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace {

// What a screen reader gets: static text whose name is the whole text, also
// the part cut off on screen.
class AccessibleElidedLabel : public QAccessibleWidget {
public:
    explicit AccessibleElidedLabel(ElidedLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    { }

    QAccessible::Role role() const override
    {
        // Read at each query, so the role follows the label's announcing flag instead of being
        // fixed at construction.
        return static_cast<const ElidedLabel*>(widget())->announces() ? QAccessible::Notification
                                                                      : QAccessible::StaticText;
    }

    QString text(QAccessible::Text kind) const override
    {
        // A name set explicitly on the widget wins; only without one does the label's text stand
        // in.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const ElidedLabel*>(widget())->text().simplified();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* accessibleLabel(const QString& key, QObject* object)
{
    // Qt passes a class name as the key; a null result leaves the object to other factories.
    if (key == QLatin1String("ElidedLabel"))
        if (auto* label = qobject_cast<ElidedLabel*>(object))
            return new AccessibleElidedLabel(label);
    return nullptr;
}

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent)
    : QWidget(parent)
{
    // The static's initialiser runs once per process, when the first label is built, so later
    // labels do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleLabel);
        return true;
    }();
    Q_UNUSED(installed);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

ElidedLabel::ElidedLabel(const QString& text, Tone tone, QWidget* parent)
    : ElidedLabel(parent)
{
    m_text = text;
    m_tone = tone;
}

void ElidedLabel::setText(const QString& text)
{
    setText(text, m_tone);
}

void ElidedLabel::setTone(Tone tone)
{
    setText(m_text, tone);
}

void ElidedLabel::setText(const QString& text, Tone tone)
{
    const bool textChanged = text != m_text;
    // Worked out before the members are overwritten, as it compares with the old tone. A new text
    // under a standing error counts too; the same error set again does not.
    const bool becameError = tone == Tone::Error && (textChanged || m_tone != Tone::Error);
    if (!textChanged && tone == m_tone)
        return;
    m_text = text;
    m_tone = tone;
    if (textChanged) {
        // A tooltip left from the old text must not outlive it. A change of tone alone needs only
        // the repaint, since the size stays the same.
        setToolTip(QString());
        updateGeometry();
    }
    update();
    // Screen readers hear the new text, not only the old one on request.
    if (textChanged) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }

    if (becameError && !m_text.isEmpty()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

ElidedLabel::~ElidedLabel()
{
    QAccessible::removeActivationObserver(this);
}

void ElidedLabel::announce()
{
    // Screen readers speak a name change only for the object with the
    // keyboard, and the AT-SPI bridge of Qt 6.4 drops alerts; a notification
    // that shows is presented wherever the keyboard is.
    if (!m_announces || m_text.isEmpty())
        return;
    // Qt drops what it is told before the bridge is connected, which at a
    // launch is after the window is on the screen.
    if (!isVisible() || !QAccessible::isActive()) {
        setAnnouncementWaits(true);
        return;
    }
    setAnnouncementWaits(false);
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void ElidedLabel::showEvent(QShowEvent* event)
{
    // Showing tells the screen reader of the label as it is, which presents
    // a waiting text once; a later show says nothing of its own.
    if (!event->spontaneous() && QAccessible::isActive())
        setAnnouncementWaits(false);
    QWidget::showEvent(event);
}

void ElidedLabel::accessibilityActiveChanged(bool active)
{
    // The bridge says so before it can send anything: the text follows from
    // the event loop.
    if (active && m_announcementWaits)
        QTimer::singleShot(0, this, &ElidedLabel::announceWaiting);
}

void ElidedLabel::announceWaiting()
{
    if (m_announcementWaits && isVisible())
        announce();
}

void ElidedLabel::setAnnouncementWaits(bool waits)
{
    if (waits == m_announcementWaits)
        return;
    m_announcementWaits = waits;
    if (waits)
        QAccessible::installActivationObserver(this);
    else
        QAccessible::removeActivationObserver(this);
}

void ElidedLabel::setMaximumLines(int lines)
{
    m_maximumLines = std::max(1, lines);
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QStringList ElidedLabel::visibleLines(int width) const
{
    // Line breaks in a message would only waste the few lines there are.
    const QString text = m_text.simplified();
    const QFontMetrics metrics = fontMetrics();
    if (text.isEmpty())
        return {};
    if (m_maximumLines == 1)
        return { metrics.elidedText(text, Qt::ElideRight, width) };

    // A word longer than the width is cut there and ends the text: drawn
    // whole, an aligned line would lose its start instead, and going on after
    // it would leave a gap in the middle.

    QStringList lines;
    QTextLayout layout(text, font());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == m_maximumLines - 1) {
            lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        const QString shown = text.mid(line.textStart(), line.textLength()).trimmed();
        if (metrics.horizontalAdvance(shown) > width) {
            lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << shown;
    }
    layout.endLayout();
    return lines;
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // Always the size of the whole text on a single line; further lines get their room through
    // heightForWidth.
    return { metrics.horizontalAdvance(m_text.simplified()) + 1, metrics.height() };
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // The same for every text, so that no text widens the window.
    return { metrics.averageCharWidth() * 6, metrics.height() };
}

bool ElidedLabel::hasHeightForWidth() const
{
    return m_maximumLines > 1;
}

int ElidedLabel::heightForWidth(int width) const
{
    const QFontMetrics metrics = fontMetrics();
    // An empty text still counts as one line, so the label keeps its height. Three lines with a
    // spacing of 18 and a height of 16 need 2 * 18 + 16 = 52.
    const auto lines = qsizetype(std::max<qsizetype>(1, visibleLines(width).size()));
    return int(lines - 1) * metrics.lineSpacing() + metrics.height();
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    const QRect area = contentsRect();
    const QStringList lines = visibleLines(area.width());
    const QFontMetrics metrics = fontMetrics();
    const int textHeight = int(lines.size() - 1) * metrics.lineSpacing() + metrics.height();
    int top = area.top();
    if (m_alignment & Qt::AlignVCenter)
        top += (area.height() - textHeight) / 2;
    else if (m_alignment & Qt::AlignBottom)
        top += area.height() - textHeight;

    QPainter painter(this);
    painter.setPen(Appearance::colour(m_tone, palette(), isEnabled() ? QPalette::Active : QPalette::Disabled));
    // The vertical part of the alignment is already spent on the block's top; within its own row
    // each line is centred.
    const Qt::Alignment horizontal = m_alignment & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        painter.drawText(
            QRect(area.left(), top, area.width(), metrics.height()), int(horizontal | Qt::AlignVCenter), line);
        top += metrics.lineSpacing();
    }
}

bool ElidedLabel::isCut() const
{
    return visibleLines(contentsRect().width()).join(QLatin1Char(' ')) != m_text.simplified();
}

bool ElidedLabel::event(QEvent* event)
{
    // The whole text of a cut label, unless the label has a tooltip of its own.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isCut())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), m_text.simplified(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void ElidedLabel::changeEvent(QEvent* event)
{
    // The size hints are measured with the font, so the layout has to ask for them again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
