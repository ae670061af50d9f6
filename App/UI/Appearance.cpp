/*
 * Derives the window's colours from a QPalette and its fonts from a base font. colour() takes a
 * palette role or a fixed red or green for the tone, then mix() blends it or faded() dims it.
 * Nothing is cached, so a result reflects the palette passed in that call.
 */
#include "Appearance.h"

namespace {

// Linear per channel, alpha included: 0 gives `a`, 1 gives `b`.
QColor mix(const QColor& a, const QColor& b, double amountOfB)
{
    const auto channel = [amountOfB](double x, double y) { return x + (y - x) * amountOfB; };
    return QColor::fromRgbF(float(channel(a.redF(), b.redF())), float(channel(a.greenF(), b.greenF())),
        float(channel(a.blueF(), b.blueF())), float(channel(a.alphaF(), b.alphaF())));
}

QColor faded(QColor colour, double alpha)
{
    // Scales the alpha the colour already has, so a translucent colour stays proportionally
    // translucent.
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

} // namespace

namespace Appearance {

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor colour(Tone tone, const QPalette& palette, QPalette::ColorGroup group)
{
    const bool dark = isDark(palette);
    const bool disabled = group == QPalette::Disabled;
    switch (tone) {
    case Tone::Primary:
        return palette.color(group, QPalette::WindowText);
    // Black text on a white window comes out at 0.42 per channel, a mid gray.
    case Tone::Secondary:
        // Halfway to the background reads as dimmed on both light and dark windows.
        return mix(palette.color(group, QPalette::WindowText), palette.color(group, QPalette::Window), 0.42);
    case Tone::Accent:
        // The highlight is read from the Active group whatever `group` is; the fade alone marks
        // the disabled state.
        return faded(palette.color(QPalette::Active, QPalette::Highlight), disabled ? 0.45 : 1.0);
    case Tone::Error:
        // Lighter red on dark windows, so the text keeps its contrast.
        return faded(dark ? QColor(0xff, 0x6b, 0x60) : QColor(0xc4, 0x1e, 0x1e), disabled ? 0.45 : 1.0);
    case Tone::Success:
        return faded(dark ? QColor(0x3c, 0xd0, 0x6a) : QColor(0x1f, 0x8a, 0x3e), disabled ? 0.45 : 1.0);
    }
    return palette.color(group, QPalette::WindowText);
}

QColor separator(const QPalette& palette)
{
    return mix(palette.color(QPalette::Window), palette.color(QPalette::WindowText), isDark(palette) ? 0.28 : 0.18);
}

QFont callout(const QFont& base)
{
    return base;
}

QFont caption(const QFont& base)
{
    QFont font = base;
    // Works on point sizes, so `base` must be sized in points: 10 becomes 8.8.
    font.setPointSizeF(base.pointSizeF() * 0.88);
    return font;
}

QFont title(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.45);
    return font;
}

} // namespace Appearance
