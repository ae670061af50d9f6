#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// How a piece of text or a symbol is coloured. The colours are derived from
// the palette when they are drawn, so the window follows a light or dark
// desktop without being rebuilt.
enum class Tone { Primary, Secondary, Accent, Error, Success };

// Palette-derived colours and the few text styles of the window.
namespace Appearance {

bool isDark(const QPalette& palette);
QColor colour(Tone tone, const QPalette& palette, QPalette::ColorGroup group = QPalette::Active);
// Hairlines between the banner, the canvas area and the bottom bar.
QColor separator(const QPalette& palette);

// The toolkit's body font is the callout style; captions are a little smaller
// and titles larger.
QFont callout(const QFont& base);
QFont caption(const QFont& base);
QFont title(const QFont& base);

} // namespace Appearance
