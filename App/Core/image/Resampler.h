#pragma once

#include <QByteArray>
#include <QRect>

// High-quality resampling of 8-bit interleaved images to an exact size.
// Channels are scaled independently (no premultiplication), results clamped
// to 0–255. Runs on any thread.
namespace Resampler {

// `width` × `height` pixels of `bands` bytes, whose rows start `stride` bytes
// apart: a whole image, or a rectangle inside a larger one.
struct Plane {
    const uchar* data = nullptr;
    int width = 0;
    int height = 0;
    int bands = 1;
    qsizetype stride = 0;
};

// Scales `source` to newWidth × newHeight and returns the part of the result
// inside `window` (output pixels), its rows packed. Only that part is
// computed. bands is 1 or 4. Returns an empty array when scaling fails.
QByteArray scale(const Plane& source, int newWidth, int newHeight, const QRect& window);

// `source` holds width × height × bands bytes; bands is 1 or 4. Returns
// newWidth × newHeight × bands bytes, or an empty array when scaling fails.
QByteArray scale(const QByteArray& source, int width, int height, int bands, int newWidth, int newHeight);

} // namespace Resampler
