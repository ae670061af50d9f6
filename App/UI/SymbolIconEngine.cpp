/*
 * Turns an SVG symbol into a pixmap tinted from the application's palette. Painting and pixmap
 * requests both end in render(), which looks in the shared QPixmapCache before it rasterises. The
 * palette is read again on each call and the colour is part of the cache key, so a changed theme
 * gets new pictures without clearing the cache.
 */
#include "SymbolIconEngine.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

SymbolIconEngine::SymbolIconEngine(QString resourcePath, Tone tone)
    : m_resourcePath(std::move(resourcePath))
    , m_tone(tone)
{ }

QIcon SymbolIconEngine::icon(const QString& themeName, const QString& symbol, Tone tone)
{
    // The QIcon takes ownership of the engine.
    QIcon fallback(new SymbolIconEngine(QStringLiteral(":/icons/%1.svg").arg(symbol), tone));
    if (themeName.isEmpty())
        return fallback;
    return QIcon::fromTheme(themeName, fallback);
}

void SymbolIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State)
{
    // render() counts in device pixels: a 16 × 16 rect at ratio 2 asks for 32 × 32, and setting
    // the ratio on the result makes it cover 16 × 16 again.
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap picture = render(rect.size() * scale, mode);
    // QPixmap is implicitly shared, so this changes our copy and not the cached one.
    picture.setDevicePixelRatio(scale);
    painter->drawPixmap(rect, picture);
}

// QIcon asks for device pixels here (the logical size times the ratio).
QPixmap SymbolIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State)
{
    return render(size, mode);
}

QSize SymbolIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    return size;
}

QIconEngine* SymbolIconEngine::clone() const
{
    return new SymbolIconEngine(m_resourcePath, m_tone);
}

QString SymbolIconEngine::key() const
{
    return QStringLiteral("SymbolIconEngine");
}

bool SymbolIconEngine::isNull()
{
    return !QFile::exists(m_resourcePath);
}

QPixmap SymbolIconEngine::render(const QSize& pixelSize, QIcon::Mode mode) const
{
    if (pixelSize.isEmpty())
        return {};
    const QPalette palette = QGuiApplication::palette();
    const QColor colour = mode == QIcon::Selected
        ? palette.color(QPalette::HighlightedText)
        : Appearance::colour(m_tone, palette, mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active);
    // The mode enters the key only through its colour, so modes that resolve to the same colour
    // share one entry.
    const QString cacheKey = QStringLiteral("kestro-symbol:%1:%2x%3:%4")
                                 .arg(m_resourcePath)
                                 .arg(pixelSize.width())
                                 .arg(pixelSize.height())
                                 .arg(colour.rgba(), 8, 16);
    QPixmap cached;
    if (QPixmapCache::find(cacheKey, &cached))
        return cached;

    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer renderer(m_resourcePath);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixelSize)));
    // The symbols are drawn in black; keep their coverage and paint it in the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    // The painter has to let go of the image before it is moved from.
    painter.end();

    QPixmap picture = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(cacheKey, picture);
    return picture;
}
