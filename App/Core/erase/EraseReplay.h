#pragma once

#include "erase/Inpainter.h"
#include "image/PixelImage.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <variant>
#include <vector>

class LamaNetwork;

// Brings erase passes to a photo of any size: each pass's mask, painted on a
// photo of its own size (the editor's working copy, or the photo itself), is
// scaled to the photo with its soft edge, and the one erase of Inpainter runs
// on the result of the pass before. File ▸ Export runs the editor's passes
// through here. Any thread.
namespace EraseReplay {

// A mask as painted: width × height bytes, 0 untouched … 255 fully painted.
struct Pass {
    QByteArray mask;
    qint64 width = 0;
    qint64 height = 0;
};

// A pass's mask as a history keeps it: only the rows and columns that hold
// paint, which for a stroke is a small part of the photo.
struct KeptMask {
    qint64 width = 0;
    qint64 height = 0;
    QRect box; // empty when nothing is painted
    QByteArray bytes; // box.width() × box.height(), rows packed
    // The SHA-256 (hex) of the network that made the pass, for a replay to
    // tell that another one would fill it differently; empty when unknown.
    QByteArray network;
};

KeptMask keep(const QByteArray& mask, qint64 width, qint64 height);
// The whole mask again.
Pass restore(const KeptMask& kept);

// Passes are kept in the pixel grid a photo's file stores, before its EXIF
// orientation (1 to 8) turns it upright, so that a speck of sensor dust stays
// where the sensor has it on a photo taken the other way up.
// `stored`, a mask in the stored grid, as it lies on the photo turned upright
// by `orientation`; an unknown orientation counts as 1.
KeptMask upright(const KeptMask& stored, int orientation);
// `upright`, a mask on a photo turned upright by `orientation`, in the grid
// its file stores.
KeptMask stored(const KeptMask& upright, int orientation);

// The photos of larger sides than kestro-erase and the export open are
// refused before decoding: a gigapixel is 4 GiB of pixels, and every pass
// holds the photo twice.
inline constexpr qint64 pixelLimit = qint64(1) << 30;

struct Watch {
    // Told before pass `index` (0-based) of `count` starts.
    std::function<void(int index, int count)> startingPass;
    // Asked before each pass: true stops the replay. A pass under way ends first.
    std::function<bool()> cancelled;
};

// The replay stopped because the watcher asked it to.
struct Cancelled { };

// The photo after every pass, the text of the first failure (as
// Inpainter::attempt words it), or the cancellation.
using Outcome = std::variant<PixelImage, QString, Cancelled>;

Outcome run(
    const PixelImage& photo, const std::vector<Pass>& passes, const LamaNetwork& network, const Watch& watch = {});
// The passes kept in the stored grid, on a photo turned upright by `orientation`.
Outcome run(const PixelImage& photo, int orientation, const QList<KeptMask>& passes, const LamaNetwork& network,
    const Watch& watch = {});

// One pass of run(), kept in the stored grid, split around its forward for a
// caller that runs the network on a thread of its own (kestro-erase): the
// pass's mask on `photo`, turned upright by `orientation`, and the crop
// around it. Inpainter::predict and Inpainter::finish on it then give the
// photo run() gives after this pass, in the same bytes; the photo is filled
// in place. The text of a failure, as run() words it.
std::variant<Inpainter::Prepared, QString> preparePass(PixelImage photo, int orientation, const KeptMask& pass);

// `pass`'s mask at width × height: the same bytes when the sizes agree, else
// scaled with its soft edge; only the part around the paint is computed, the
// rest is left unpainted. Empty when scaling fails.
QByteArray maskAt(const Pass& pass, qint64 width, qint64 height);

// Whether width × height has the shape of otherWidth × otherHeight within a
// pixel, as a mask or a copy made at another size comes out.
inline bool sameShape(qint64 width, qint64 height, qint64 otherWidth, qint64 otherHeight)
{
    return width > 0 && height > 0 && otherWidth > 0 && otherHeight > 0
        && std::llabs(width * otherHeight - height * otherWidth) <= std::max(width, otherWidth);
}

} // namespace EraseReplay
