#pragma once

#include <QByteArray>
#include <QString>

// The XMP of a HEIC or AVIF photo as libheif's own API stores it: a "mime"
// metadata block of the primary image whose content type is
// "application/rdf+xml". libvips 8.14 takes such a block for the XMP only
// when it begins with "<x:xmpmeta"; a packet in its usual <?xpacket?> wrapper
// it keeps under a name of its own ("heif-mime-0"). Any thread.
namespace HeifMetadata {

// The first such block of the file at `path` that holds a well-formed XMP
// packet; empty when there is none, or the file can't be read. A damaged
// block is passed over.
QByteArray xmpOf(const QString& path);

} // namespace HeifMetadata
