/*
 * Builds and repairs a chain of pictures, each half the size of the one before. levelFor picks an
 * index from the scale, level makes the missing halvings up to it, and refresh averages again only
 * the pixels under a changed box. The levels hold only while they stem from m_base, so setBase and
 * reset empty them.
 */
#include "ImagePyramid.h"

#include <algorithm>
#include <cmath>

namespace {

// The levels are kept in the raster engine's own 32-bit formats, which it
// filters fastest.
QImage::Format levelFormat(QImage::Format base)
{
    return base == QImage::Format_RGBX8888 || base == QImage::Format_RGB32 ? QImage::Format_RGB32
                                                                           : QImage::Format_ARGB32_Premultiplied;
}

bool inByteOrder(QImage::Format format)
{
    return format == QImage::Format_RGBX8888 || format == QImage::Format_RGBA8888_Premultiplied;
}

struct Channels {
    int red, green, blue, alpha;
};

Channels channelsAt(const uchar* line, int x, bool byteOrder)
{
    // Byte-order formats store red, green, blue, alpha at rising addresses on any machine; the
    // others are whole 32-bit words that must be read as QRgb.
    if (byteOrder) {
        const uchar* pixel = line + 4 * x;
        return { pixel[0], pixel[1], pixel[2], pixel[3] };
    }
    const QRgb pixel = reinterpret_cast<const QRgb*>(line)[x];
    return { qRed(pixel), qGreen(pixel), qBlue(pixel), qAlpha(pixel) };
}

// Writes the pixels of `target` inside `box` (target pixels) as the rounded
// average of their 2 × 2 source pixels, channel by channel (which is right
// for premultiplied pixels too); the last row and column of an odd source
// repeat.
void halve(const QImage& source, QImage& target, const QRect& box)
{
    const bool byteOrder = inByteOrder(source.format());
    const bool opaque = target.format() == QImage::Format_RGB32;
    const int lastX = source.width() - 1;
    const int lastY = source.height() - 1;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const uchar* upper = source.constScanLine(std::min(2 * y, lastY));
        const uchar* lower = source.constScanLine(std::min(2 * y + 1, lastY));
        auto* out = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = box.left(); x <= box.right(); ++x) {
            // A source 5 pixels wide gives 3 target pixels: the last one wants columns 4 and 5,
            // and both become 4.
            const int left = std::min(2 * x, lastX);
            const int right = std::min(2 * x + 1, lastX);
            const Channels a = channelsAt(upper, left, byteOrder);
            const Channels b = channelsAt(upper, right, byteOrder);
            const Channels c = channelsAt(lower, left, byteOrder);
            const Channels d = channelsAt(lower, right, byteOrder);
            // Adding 2 before the shift rounds to nearest: 10, 10, 11, 11 sum to 42 and give 11,
            // not 10.
            const auto mean = [](int p, int q, int r, int s) { return (p + q + r + s + 2) >> 2; };
            out[x] = qRgba(mean(a.red, b.red, c.red, d.red), mean(a.green, b.green, c.green, d.green),
                mean(a.blue, b.blue, c.blue, d.blue), opaque ? 255 : mean(a.alpha, b.alpha, c.alpha, d.alpha));
        }
    }
}

QImage halved(const QImage& source)
{
    QImage target((source.width() + 1) / 2, (source.height() + 1) / 2, levelFormat(source.format()));
    halve(source, target, target.rect());
    return target;
}

// Formats with plain alpha are left out, since averaging them would let the colour of transparent
// pixels bleed into their neighbours.
bool averagesAsIs(QImage::Format format)
{
    return inByteOrder(format) || format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

void ImagePyramid::setBase(const QImage& base)
{
    if (base.cacheKey() == m_base.cacheKey() && !m_base.isNull())
        return;
    m_base = averagesAsIs(base.format()) ? base : base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_levels.clear();
}

void ImagePyramid::reset()
{
    m_levels.clear();
}

int ImagePyramid::levelFor(double scale) const
{
    if (scale > 0.5 || m_base.isNull())
        return 0;
    // At scale 0.3, -log2 is about 1.74, so level 1 is drawn at 0.6 of its size; exactly 0.5 gives
    // level 1 at full size.
    const int wanted = int(std::floor(-std::log2(scale)));
    // Past the level of one pixel a side there is nothing left to halve.
    const int longest = std::max(m_base.width(), m_base.height());
    const int deepest = int(std::ceil(std::log2(double(longest))));
    return std::clamp(wanted, 0, deepest);
}

// The reference lasts until the next call that adds or drops levels, because m_levels may then
// move its images.
const QImage& ImagePyramid::level(int index)
{
    if (index <= 0)
        return m_base;
    while (int(m_levels.size()) < index)
        m_levels.push_back(halved(m_levels.empty() ? m_base : m_levels.back()));
    return m_levels[size_t(index) - 1];
}

void ImagePyramid::refresh(const QRect& box)
{
    QRect changed = box & m_base.rect();
    for (size_t i = 0; i < m_levels.size() && !changed.isEmpty(); ++i) {
        const QImage& source = i == 0 ? m_base : m_levels[i - 1];
        QImage& target = m_levels[i];
        // Target pixel t averages source pixels 2t and 2t + 1, so halving both inclusive edges
        // covers the change: columns 5 to 8 touch 2 to 4, then 1 to 2 a level higher.
        changed
            = QRect(QPoint(changed.left() / 2, changed.top() / 2), QPoint(changed.right() / 2, changed.bottom() / 2))
            & target.rect();
        halve(source, target, changed);
    }
}
