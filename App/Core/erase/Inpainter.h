#pragma once

#include "image/PixelImage.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <functional>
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
// The three steps below, in order, on the calling thread.
PixelImage run(const PixelImage& image, const QByteArray& mask, const LamaNetwork& model);

// One erase split around its forward, for a caller that runs the network on
// a thread of its own and the pixel work beside it (kestro-erase): prepare()
// on any thread, predict() on the network's, finish() on any thread again.
// The photo is filled in place, so it should hold the only reference to its
// bytes (else finish() copies them).
struct Prepared {
    PixelImage image;
    QByteArray mask;
    QRect painted; // the painted box; empty when nothing is painted
    QRect crop; // the part of the photo the network sees
    QByteArray picture; // the crop at workingSize², RGBA
    QByteArray networkMask; // its hard, dilated mask at workingSize²
};

// The crop around the painted box, brought to the network's size.
Prepared prepare(PixelImage image, QByteArray mask);
// The network's answer for a prepared erase (empty when nothing is painted);
// throws whatever Lama::predict throws.
QByteArray predict(const Prepared& prepared, const LamaNetwork& model);
// The answer brought back to the crop and blended into the photo under the
// soft mask. Throws a LamaError when the answer cannot be scaled.
PixelImage finish(Prepared prepared, const QByteArray& answer);

// An erase's outcome: the filled photo, or the text of what failed (a
// LamaError's message, else the runtime's own description).
using Outcome = std::variant<PixelImage, QString>;

// run(), with every failure turned into its text instead of thrown.
Outcome attempt(const PixelImage& image, const QByteArray& mask, const LamaNetwork& model);

// Runs `step`; the text of what it threw (a LamaError's message, else the C++
// library's description, else "An unknown error occurred."), or none. The
// erase, the network's load and its install all word a failure through it.
std::optional<QString> failureOf(const std::function<void()>& step);

// The smallest rectangle holding every painted byte of a width × height
// mask, or none when nothing is painted. Reads whole words, on every core.
std::optional<QRect> paintedRect(const QByteArray& mask, qint64 width, qint64 height);

// Square maximum filter of radius r over a w × h plane, clipped at the edges.
QByteArray dilate(const QByteArray& plane, int w, int h, int r);

} // namespace Inpainter
