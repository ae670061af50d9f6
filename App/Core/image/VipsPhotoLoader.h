#pragma once

#include "image/ImageCodec.h"
#include "image/VipsHelpers.h"

#include <QByteArray>

#include <optional>

class QIODevice;

// The formats libvips decodes for us (PNG, JPEG, WebP, TIFF, HEIF/AVIF,
// JPEG XL, GIF): a photo under the pixel and memory limits, a mask at full
// size, and the upright size from the header alone. `loader` is the one
// VipsHelpers::findOurLoader found; `device` reads the same input.
// Private to image/.
namespace VipsPhotoLoader {

ImageCodec::DecodeResult decode(const VipsHelpers::SourceMaker& makeSource, const char* loader, QIODevice& device,
    const QByteArray& head, qint64 size, const ImageCodec::DecodeLimits& limits);

ImageCodec::MaskResult decodeMask(const VipsHelpers::SourceMaker& makeSource, const char* loader, QIODevice& device,
    const ImageCodec::DecodeLimits& limits);

std::optional<ImageCodec::PixelSize> uprightSize(const VipsHelpers::SourceMaker& makeSource, const char* loader);

} // namespace VipsPhotoLoader
