#pragma once

// HEIC and AVIF photos written with libheif's own API, as a phone or a photo
// library writes them (libvips' saver stores metadata differently), so the
// tests read the metadata blocks such files really hold.

#include <QByteArray>
#include <QList>
#include <QString>

namespace HeifFiles {

enum class Codec { Hevc, Av1 };

// A metadata block of the primary image: an item of `itemType` ("mime",
// "Exif" …) with `contentType`. A "mime" block of "application/rdf+xml" is
// added as libheif adds XMP.
struct Block {
    QByteArray itemType;
    QByteArray contentType;
    QByteArray data;
};

// An XMP block holding `packet`.
Block xmp(const QByteArray& packet);

// The pattern of TestImages::patternPixels as a `codec` image with `blocks`,
// the blocks stored after the image's data in the file; returns `path`, or an
// empty string (and a test failure) when libheif can't write it.
QString write(const QString& path, int width, int height, Codec codec, const QList<Block>& blocks);

} // namespace HeifFiles
