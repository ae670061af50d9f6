#pragma once

#include "image/ImageCodec.h"
#include "image/ImageWriter.h"

#include <QByteArray>
#include <QString>

#include <variant>

// The part of a photo's metadata that libvips 8.14's savers leave out, carried
// over with exiv2: they write no EXIF to TIFF and no IPTC-IIM to PNG, WebP or
// TIFF (WebP has no place for it, so there it goes into the XMP, as the IPTC
// Core schema maps it). For ImageWriter; any thread.
namespace ImageWriterMetadata {

// The IPTC records as JPEG's APP13 segment holds them: "Photoshop 3.0" and
// its image resources. `iptc` is in either form libvips reads (that one, from
// JPEG, or the records alone, from TIFF); empty when it holds no records.
QByteArray photoshopResources(const QByteArray& iptc);

// `xmp` with the IPTC records added in their XMP form, for a format without
// IPTC; a property the XMP already has keeps its value.
QByteArray xmpWithIptc(const QByteArray& xmp, const QByteArray& iptc);

// The EXIF of a TIFF photo as libvips holds a JPEG's ("Exif\0\0" and a TIFF
// structure), without the tags of the file's own layout: libvips 8.14 reads
// none from TIFF. Empty when it has none or it can't be read.
QByteArray exifOfTiff(const QString& path);

// The IPTC records of a PNG photo (its "Raw profile type iptc" text chunk):
// libvips 8.14 reads none from PNG. Empty when it has none or it can't be read.
QByteArray iptcOfPng(const QString& path);

// Whether a file of `format` written by libvips lacks some of `metadata`.
bool needsAmending(ImageWriter::Format format, const ImageCodec::Metadata& metadata);

// The encoded file with what its saver left out added (the EXIF upright;
// for PNG the XMP `metadata` holds, which the saver is not given); or why that
// failed.
std::variant<QByteArray, QString> amend(
    const QByteArray& file, ImageWriter::Format format, const ImageCodec::Metadata& metadata);

} // namespace ImageWriterMetadata
