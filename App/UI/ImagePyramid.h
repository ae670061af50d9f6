#pragma once

#include <QImage>
#include <QRect>

#include <vector>

// Halved copies of a picture, for drawing it reduced. Bilinear
// filtering from a level between one and two times the drawn size keeps fine
// detail from aliasing, at a cost that follows the drawn area rather than the
// photo's size. Levels are made on first use; refresh() keeps the made ones in
// step after a box of the base changed, so a brush stroke costs only its box.
class ImagePyramid {
public:
    // Keeps the levels while `base` is the same picture (same cache key), else
    // drops them. The base may be an image over someone else's buffer: it is
    // only read, and only after it was set again for the frame at hand.
    void setBase(const QImage& base);
    // The base's pixels changed all over (for instance an undone stroke).
    void reset();

    // The level to draw at `scale` device pixels per base pixel: 0 from one
    // half upwards, else the level k with scale × 2^k in (0.5, 1].
    int levelFor(double scale) const;
    // Level 0 is the base; higher levels are made here when missing.
    const QImage& level(int index);
    // The base pixels inside `box` changed.
    void refresh(const QRect& box);

private:
    QImage m_base;
    std::vector<QImage> m_levels; // m_levels[i] is level i + 1
};
