#pragma once

#include "image/PixelImage.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <optional>
#include <variant>

class LamaNetwork;

// Fills the painted area of a photo: a crop of at least 512 pixels a side
// around the painted box is brought to the network's 512 × 512, run, brought
// back and blended in under the soft mask. Runs on any thread; no state.
namespace Inpainter {

// The side of the square pictures the network is always given and returns.
inline constexpr int workingSize = 512;

// Returns a filled copy of `image`; throws whatever Lama::predict throws.
// `mask` holds width × height bytes (0 untouched … 255 fully painted).
PixelImage run(const PixelImage& image, const QByteArray& mask, const LamaNetwork& model);

// An erase's outcome: the filled photo, or the text of what failed (a
// LamaError's message, else the runtime's own description).
using Outcome = std::variant<PixelImage, QString>;

// run(), with every failure turned into its text instead of thrown.
Outcome attempt(const PixelImage& image, const QByteArray& mask, const LamaNetwork& model);

// The smallest rectangle holding every painted byte of a width × height
// mask, or none when nothing is painted. Reads whole words, on every core.
std::optional<QRect> paintedRect(const QByteArray& mask, qint64 width, qint64 height);

// Square maximum filter of radius r over a w × h plane, clipped at the edges.
QByteArray dilate(const QByteArray& plane, int w, int h, int r);

} // namespace Inpainter
