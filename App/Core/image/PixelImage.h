#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QtGlobal>

// The one in-memory form of a photo: width, height and width × height × 4 bytes
// of 8-bit sRGB R, G, B, A, rows top first. Every photo is opaque; the fourth
// byte is 255 after decoding and ignored when an image is made.
//
// The bytes live in an implicitly shared QByteArray, so copies of a PixelImage
// (the current photo, the photo as opened, undo records, the erase job) share
// one buffer until one of them writes, which detaches that copy alone.
struct PixelImage {
    qint64 width = 0;
    qint64 height = 0;
    QByteArray data;

    PixelImage() = default;
    PixelImage(qint64 width, qint64 height, QByteArray data);

    // An opaque sRGB image that owns its own copy of the bytes, so later
    // changes to any PixelImage never reach it. Null when it cannot be made.
    QImage makeQImage() const;

    // The byte index of channel c (0 = R … 3 = A) of pixel (x, y).
    static qint64 byteIndex(qint64 width, qint64 x, qint64 y, int channel) { return (y * width + x) * 4 + channel; }
};

// The one colour space of every bitmap the program makes.
const QColorSpace& sRGB();
