#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

class QIODevice;

// BMP, PNM and ICO through Qt's own readers, and TGA through our own (Qt's
// reads only uncompressed true colour, and complains on the terminal about
// the rest): libvips would hand them to ImageMagick, which we never run.
// Any thread.
namespace QtImageReaders {

// The Qt format name ("bmp", "pbm", "pgm", "ppm", "tga", "ico") of a file by
// its first bytes, or none: only these readers ever look at a file.
std::optional<QByteArray> formatOf(const QByteArray& head);

// Whether this machine reads `format`: TGA always (its reader is ours), the
// others where Qt has the reader.
bool canRead(const QByteArray& format);

struct Header {
    qint64 width = 0;
    qint64 height = 0;
    bool tgaFooter = false; // a TGA of version 2, which ends in its footer
};

// The stored size of image 0, from the header alone.
std::optional<Header> readHeader(QIODevice& device, const QByteArray& format);

// Image 0, upright, as non-premultiplied RGBA in sRGB; none when it cannot
// be decoded whole.
std::optional<QImage> read(QIODevice& device, const QByteArray& format);

} // namespace QtImageReaders
