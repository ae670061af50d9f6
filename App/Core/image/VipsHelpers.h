#pragma once

#include "image/PixelImage.h"

#include <QByteArray>
#include <QStringList>

#include <vips/vips8>

#include <functional>
#include <optional>

// The libvips pieces ImageCodec's loaders share: which loaders are ours and
// the sniffers of the others taken out, opening a loader on a source, its
// header, computing a pipeline in the calling thread, and turning what a
// loader gives into the editor's RGBA. Private to image/.
namespace VipsHelpers {

// Opens the input afresh for each step.
using SourceMaker = std::function<vips::VSource()>;

// The MIME types of the formats libvips decodes for us (among those it has
// on this machine), best first.
QStringList readableMimeTypes();

// Only our loaders may look at a file to say whether it is theirs: every
// other loader below `type` has its sniffers taken out.
void silenceOtherSniffers(GType type);

// Copies the decoded RGB rows into RGBA with the fourth byte 255.
PixelImage toPixelImage(const vips::VImage& rgb);

// Any band layout and pixel type to 8-bit sRGB with three bands, the
// transparent parts on white.
vips::VImage toOpaqueRGB(vips::VImage image);

// Computes `image` into memory in the calling thread alone, top to bottom;
// `cancelled` is asked between strips. Throws VError.
vips::VImage computeInThisThread(const vips::VImage& image, const std::function<bool()>& cancelled = {});

// The nickname of the loader that recognises the input, when it is one of
// ours; a missing or unreadable file fails here already.
const char* findOurLoader(const SourceMaker& makeSource);

// Page 0 of `source` through `loader`, read top to bottom, shrunk on load by
// `shrink` where the format can. Throws VError.
vips::VImage load(vips::VSource source, const char* loader, int shrink);

struct Header {
    qint64 width = 0; // as stored, before the orientation is applied
    qint64 height = 0;
    qint64 pixelBytes = 0; // of one loaded pixel, all bands
    bool hasProfile = false;
};

// None when the loader cannot read a usable size.
std::optional<Header> readHeader(const SourceMaker& makeSource, const char* loader);

// The bytes of the metadata item `name`; empty when the image has none.
QByteArray blobOf(const vips::VImage& image, const char* name);

} // namespace VipsHelpers
