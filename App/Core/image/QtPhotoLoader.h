#pragma once

#include "image/ImageCodec.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

class QIODevice;

// The formats Qt's readers decode for us (BMP, PNM, TGA, ICO; see
// QtImageReaders), under the same rules as libvips' loaders. Private to image/.
namespace QtPhotoLoader {

// Under the pixel budget and memory limit, flattened onto white and shrunk.
ImageCodec::DecodeResult decode(
    QIODevice& device, const QByteArray& head, qint64 size, const ImageCodec::DecodeLimits& limits);

// The stored size from the header alone; none when no reader of ours takes it.
std::optional<ImageCodec::PixelSize> uprightSize(QIODevice& device, const QByteArray& head);

// The MIME types of those formats that this machine reads.
QStringList readableMimeTypes();

} // namespace QtPhotoLoader
