// Alt letters for texts that come from elsewhere: file names, numbered
// lists, and the details button that QMessageBox labels itself.

#include "Mnemonics.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMessageBox>
#include <QTextEdit>

QString Mnemonics::visibleText(const QString& text)
{
    QString visible;
    visible.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The mark goes; what it marks stays, a second '&' too.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        visible += text[i];
    }
    return visible;
}

QString Mnemonics::literal(const QString& name)
{
    return QString(name).replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString Mnemonics::numbered(int index, const QString& name)
{
    const QString number = QString::number(index + 1);
    return number.left(number.size() - 1) + QLatin1Char('&') + number.right(1) + QLatin1Char(' ') + literal(name);
}

namespace {

// QMessageBox sets its own words on the details button each time the details
// show or hide, after any slot of the button's own has run: the words follow
// the details instead, which show and hide right after.
class DetailsLabel : public QObject {
public:
    DetailsLabel(QAbstractButton* button, QWidget* details)
        : QObject(button)
        , m_button(button)
    {
        details->installEventFilter(this);
        label(false);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            label(static_cast<QWidget*>(watched)->isVisibleTo(m_button->window()));
        return QObject::eventFilter(watched, event);
    }

private:
    void label(bool shown)
    {
        m_button->setText(shown ? Mnemonics::tr("Hide &Details…") : Mnemonics::tr("Show &Details…"));
    }

    // The button owns this object, so it outlives it.
    QAbstractButton* m_button;
};

} // namespace

void Mnemonics::setDetailedText(QMessageBox& box, const QString& details)
{
    const QList<QAbstractButton*> before = box.buttons();
    box.setDetailedText(details);
    auto* shown = box.findChild<QTextEdit*>();
    for (QAbstractButton* button : box.buttons())
        if (shown && !before.contains(button))
            new DetailsLabel(button, shown);
}
