#pragma once

// Image files that the tests write with libvips, so the real decoder reads
// real files. Each writer picks the format from the file name's suffix and
// returns the path it wrote.

#include "image/PixelImage.h"

#include <QByteArray>
#include <QString>

namespace TestImages {

// The RGBA bytes (A = 255) of the test pattern: pixel (x, y) has
// R = 7x mod 256, G = 5y mod 256, B = (x + y) mod 256.
QByteArray patternPixels(int width, int height);

// The pattern of patternPixels as a PNG, JPEG, TIFF, WebP … file.
QString writePattern(const QString& path, int width, int height);

// A photo-like PNG of any size, computed by libvips a few rows at a time so
// that no buffer of its size is needed: the pattern's colours (or the grey
// (3x + 2y) mod 256 for one band) with a little noise, which makes the file
// about as hard to decompress as a photo.
QString writeLargePng(const QString& path, int width, int height, int bands);

// A mid-grey photo with a pure red square in the stored top-left corner
// (side min(w, h) / 8) and the given EXIF orientation (0: no tag).
QString writeMarked(const QString& path, int width, int height, int orientation = 0);

// A 4 × 1 PNG with alpha: opaque blue, fully transparent red, black at half
// opacity, opaque white.
QString writeTransparentPng(const QString& path);

// A GIF of `frames` pages: the first all red, the others all blue.
QString writeAnimatedGif(const QString& path, int width, int height, int frames);

// A 16-bit RGB PNG of the colour (65535, 32896, 0), 8-bit (255, 128, 0).
QString write16BitPng(const QString& path, int width, int height);

// A one-band 8-bit grey PNG of value 200.
QString writeGrayPng(const QString& path, int width, int height);

// A palette PNG of the colour (30, 60, 90).
QString writePalettePng(const QString& path, int width, int height);

// A CMYK JPEG made from the sRGB colour (180, 100, 60).
QString writeCmykJpeg(const QString& path, int width, int height);

// A PNG of the sRGB colour (220, 40, 30) stored in Display P3 with that
// profile embedded, so its stored values differ from the colour.
QString writeDisplayP3Png(const QString& path, int width, int height);

// A small valid PNG whose header claims width × height pixels.
QString writeHugeHeaderPng(const QString& path, quint32 width, quint32 height);

// The CRC-32 that PNG chunks carry.
quint32 crc32(const QByteArray& bytes);

// An 8-bit image of 1 (grey), 2 (grey and alpha), 3 (RGB) or 4 (RGBA) bands
// from its bytes, band after band for each pixel.
QString writeBands(const QString& path, const QByteArray& bytes, int width, int height, int bands);

// The pattern of patternPixels stored `width` × `height` with an EXIF
// orientation, the camera make "Kestro Test Camera" in its EXIF and `xmp`.
QString writePatternWithMetadata(const QString& path, int width, int height, int orientation, const QByteArray& xmp);

// What a file stores, read as it is: no colour conversion, no rotation.
struct Stored {
    PixelImage pixels; // R, G, B and A = 255
    int orientation = 0; // the EXIF orientation; 0 when there is none
    QByteArray exif;
    QByteArray xmp;
    QByteArray icc;
};
Stored readStored(const QString& path);

// The colour of pixel (x, y) of a photo.
struct Rgb {
    int r, g, b;
};
Rgb rgbAt(const PixelImage& image, qint64 x, qint64 y);

// The bytes of a file, and writing bytes to a file.
QByteArray readAll(const QString& path);
QString writeBytes(const QString& path, const QByteArray& bytes);

// A two-colour GIF whose screen is width × height pixels and whose only frame,
// in its corner, declares frameWidth × frameHeight but holds one pixel's data.
QByteArray gif(quint16 width, quint16 height, quint16 frameWidth, quint16 frameHeight);

// `gif` with its screen and first frame claiming `height` rows; its image
// data still covers only the original ones.
QByteArray gifClaimingHeight(QByteArray gif, int height);

// The photo at `path` decoded whole, at its full size, upright; an empty
// image (and a test failure) when it can't be decoded.
PixelImage decodeFullSize(const QString& path);

} // namespace TestImages
