#pragma once

#include "image/ImageCodec.h"
#include "image/PixelImage.h"

#include <QString>

#include <variant>

// Photos and masks in at full size, through the editor's decoder and its
// checks, under the run's pixel budget.
namespace PhotoDecoder {

const ImageCodec::DecodeLimits& fullSize();

// The upright photo, or why it can't be read. `storedPixels`: what its
// header claims, for the message when that is over the limit.
std::variant<PixelImage, QString> decode(const QString& path, qint64 storedPixels);

} // namespace PhotoDecoder
