#pragma once

#include <QByteArray>

// High-quality resampling of 8-bit interleaved images to an exact size.
// Channels are scaled independently (no premultiplication), results clamped
// to 0–255. Runs on any thread.
namespace Resampler {

// `source` holds width × height × bands bytes; bands is 1 or 4. Returns
// newWidth × newHeight × bands bytes, or an empty array when scaling fails.
QByteArray scale(const QByteArray& source, int width, int height, int bands, int newWidth, int newHeight);

} // namespace Resampler
