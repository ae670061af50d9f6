#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// What the first bytes of a photo file tell about the cost of decoding it,
// read before any decoder runs. A header can declare 16384 × 16384 pixels in
// a few dozen bytes; the decoders then allocate and fill the whole image
// before they notice that the data ends. Any thread.
namespace ImageHeader {

struct Cost {
    // The file is plainly too short for the size it declares: even the most
    // compressible content of that size needs more bytes than there are.
    bool tooShort = false;
    // Memory the format's decoder holds at once for the whole image (a
    // progressive JPEG's coefficients, an interlaced PNG, a GIF's canvas),
    // in bytes; 0 when it decodes a few rows at a time.
    qint64 decoderMemory = 0;
};

// `head` is the first bytes of the file (the more the better for JPEG, whose
// size marker can follow large metadata), `fileSize` its whole length.
// Formats this does not know cost nothing here.
Cost estimate(const QByteArray& head, qint64 fileSize);
// TGA has no signature: for a file already known to be one, which ends in
// the version 2 footer (26 bytes) when `footer`.
Cost estimateTga(const QByteArray& head, qint64 fileSize, bool footer);

// Whether the image data of a GIF's first frame ends before it covers the
// frame its descriptor declares (or breaks off in a code that can't be):
// the decoder would leave the rest blank and return it as a photo. Counts
// the pixels of the compressed codes without decoding them; reads `device`
// from its start and leaves it there.
bool gifFrameIsShort(QIODevice& device);

} // namespace ImageHeader
