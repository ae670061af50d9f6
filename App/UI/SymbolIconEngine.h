#pragma once

#include "Appearance.h"

#include <QIconEngine>
#include <QString>

// Draws one of the program's own monochrome SVG symbols in a palette colour,
// so the shipped icons follow light and dark themes and stay sharp at any
// scale. Used where the desktop's icon theme has no picture (always on the
// offscreen platform, which finds no theme).
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString resourcePath, Tone tone);

    // The theme's icon called `themeName` when there is one, else the symbol
    // `symbol` (":/icons/<symbol>.svg") in `tone`. An empty theme name always
    // takes the symbol, for pictures whose colour carries meaning.
    static QIcon icon(const QString& themeName, const QString& symbol, Tone tone = Tone::Primary);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;

private:
    QPixmap render(const QSize& pixelSize, QIcon::Mode mode) const;

    QString m_resourcePath;
    Tone m_tone;
};
