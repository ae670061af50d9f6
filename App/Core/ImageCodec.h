#pragma once

#include "PixelImage.h"

#include <QByteArray>
#include <QString>

#include <QStringList>

#include <optional>
#include <variant>

// Photos in and out through libvips: any common format in (page 0, orientation
// applied, embedded profiles converted to sRGB, flattened onto white, shrunk on
// load to a longest side of 3072), 8-bit RGB sRGB PNG out. Any thread.
namespace ImageCodec {

inline constexpr int largestSide = 3072;

enum class DecodeError {
    NoSource, // nothing readable as an image
    NoProperties, // no usable pixel width and height
    Undecodable, // the pixels could not be decoded
};

enum class EncodeError {
    CannotCreate, // the destination cannot be created
    WriteFailed, // writing the file failed
};

using DecodeResult = std::variant<PixelImage, DecodeError>;

DecodeResult decodeFile(const QString& path);
DecodeResult decodeData(const QByteArray& bytes);

// Writes `image` to `path` through QSaveFile, so a failure never damages an
// existing file. Returns nothing on success.
std::optional<EncodeError> encodePNG(const PixelImage& image, const QString& path);

// Starts libvips once per process with the untrusted loaders blocked.
void initialise();

// File-name patterns of the formats the open dialog offers.
QStringList openFilePatterns();

} // namespace ImageCodec
