#include "ImagePyramid.h"

#include <algorithm>
#include <cmath>

namespace {

// Writes the pixels of `target` inside `box` (target pixels) as the rounded
// average of their 2 × 2 source pixels; the last row and column of an odd
// source repeat. Every byte is averaged alike, so this holds for any 4-byte
// layout, premultiplied ones included.
void halve(const QImage& source, QImage& target, const QRect& box)
{
    const int lastX = source.width() - 1;
    const int lastY = source.height() - 1;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const uchar* upper = source.constScanLine(std::min(2 * y, lastY));
        const uchar* lower = source.constScanLine(std::min(2 * y + 1, lastY));
        uchar* out = target.scanLine(y);
        for (int x = box.left(); x <= box.right(); ++x) {
            const int left = 4 * std::min(2 * x, lastX);
            const int right = 4 * std::min(2 * x + 1, lastX);
            for (int c = 0; c < 4; ++c) {
                const int sum = upper[left + c] + upper[right + c] + lower[left + c] + lower[right + c];
                out[4 * x + c] = uchar((sum + 2) >> 2);
            }
        }
    }
}

QImage halved(const QImage& source)
{
    QImage target((source.width() + 1) / 2, (source.height() + 1) / 2, source.format());
    halve(source, target, target.rect());
    return target;
}

} // namespace

void ImagePyramid::setBase(const QImage& base)
{
    if (base.cacheKey() == m_base.cacheKey() && !m_base.isNull())
        return;
    m_base = base.depth() == 32 ? base : base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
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
    const int wanted = int(std::floor(-std::log2(scale)));
    // Past the level of one pixel a side there is nothing left to halve.
    const int longest = std::max(m_base.width(), m_base.height());
    const int deepest = int(std::ceil(std::log2(double(longest))));
    return std::clamp(wanted, 0, deepest);
}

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
        changed
            = QRect(QPoint(changed.left() / 2, changed.top() / 2), QPoint(changed.right() / 2, changed.bottom() / 2))
            & target.rect();
        halve(source, target, changed);
    }
}
