#pragma once

#include "image/PixelImage.h"

#include <QByteArray>
#include <QString>

#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

// Photos in and out: any common format in (page 0, orientation applied,
// embedded profiles converted to sRGB, flattened onto white, shrunk on load to
// a longest side of 3072 by default) through libvips, and BMP, PNM, TGA and
// ICO through Qt's readers; 8-bit RGB sRGB PNG out. Any thread.
namespace ImageCodec {

// The editor's photo limit: every buffer of the editor is bounded by it.
inline constexpr int largestSide = 3072;

// libvips has no pixel limit of its own: a few kilobytes of PNG can claim
// 100000 × 100000 pixels and keep the decoder busy for many seconds. 256 MP
// (16384²) opens every camera photo, the 150 MP medium-format backs included,
// and bounds the decoding work of a hostile header to a few seconds.
inline constexpr qint64 editorPixelBudget = qint64(16384) * 16384;

// The most a decoder may hold at once for one image, beyond the photo it
// returns: the editor's memory stays within about 1 GB of its own whatever
// a file declares.
inline constexpr qint64 decoderMemoryLimit = qint64(768) << 20;

// What a decode may cost and produce. The defaults are the editor's.
struct DecodeLimits {
    // The decoded photo's longest side is shrunk to this, never enlarged;
    // 0 keeps the stored size.
    int largestSide = ImageCodec::largestSide;
    // Images whose stored width × height exceeds this are refused before
    // any pixel is decoded.
    qint64 pixelBudget = editorPixelBudget;
    // Asked between strips of pixels: true stops the decode, which then
    // fails as undecodable. Lets a superseded open stop early.
    std::function<bool()> cancelled;
};

enum class DecodeError {
    NoSource, // nothing readable as an image
    NoProperties, // no usable pixel width and height
    Undecodable, // the pixels could not be decoded
    TooManyPixels, // width × height is over DecodeLimits::pixelBudget
    TooMuchMemory, // decoding would hold more than decoderMemoryLimit at once
};

enum class EncodeError {
    CannotCreate, // the destination cannot be created
    WriteFailed, // writing the file failed
};

using DecodeResult = std::variant<PixelImage, DecodeError>;

DecodeResult decodeFile(const QString& path, const DecodeLimits& limits = {});
DecodeResult decodeData(const QByteArray& bytes, const DecodeLimits& limits = {});

// A mask image upright at full size: width × height bytes, rows top first.
struct MaskPlane {
    qint64 width = 0;
    qint64 height = 0;
    QByteArray data;
};

using MaskResult = std::variant<MaskPlane, DecodeError>;

// Reads a mask at full size (whatever limits.largestSide says) through the
// same loaders and checks as a photo:
// its luminance is the mask, or its alpha when it has one and its colour is
// one value throughout (paint kept in a layer's transparency). Colour where
// an alpha channel exists counts only where it is opaque.
MaskResult decodeMaskFile(const QString& path, const DecodeLimits& limits = {});

// A photo's size once turned upright, before any shrinking.
struct PixelSize {
    qint64 width = 0;
    qint64 height = 0;
    // The EXIF orientation (1 to 8) that turned the stored pixels upright;
    // 1 for a photo that has none.
    int orientation = 1;
};

// The upright size of image 0, read from the file's header alone (a few
// milliseconds); none when it cannot be read.
std::optional<PixelSize> uprightSizeOfFile(const QString& path);
std::optional<PixelSize> uprightSizeOfData(const QByteArray& bytes);

// What a photo carries besides its pixels, as stored in its file.
struct Metadata {
    QByteArray exif;
    QByteArray xmp;
    qint64 pixels = 0; // width × height as stored; 0 when unknown
    QByteArray iptc; // IPTC-IIM records, as JPEG's APP13 and TIFF's tag carry them
    int bitsPerChannel = 8; // as stored
};

// The metadata of a photo file; empty parts where it has none or cannot be read.
Metadata readMetadata(const QString& path);

// Writes `image` to `path` through QSaveFile, so a failure never damages an
// existing file. Returns nothing on success; on failure `reason`, when given,
// gets the system's words for it ("Permission denied"), or stays empty.
std::optional<EncodeError> encodePNG(const PixelImage& image, const QString& path, QString* reason = nullptr);

// Starts libvips once per process with the untrusted loaders blocked.
void initialise();

// Runs each of libvips' operations (of every thread, from now on) on at most
// `threads` worker threads; by default it takes one a core.
void limitThreadsPerOperation(int threads);

// The MIME types of every format we decode, best first: the open dialog's
// filter, the drop handler and the desktop file's list all follow it.
QStringList readableMimeTypes();

// File-name patterns of those types.
QStringList openFilePatterns();

} // namespace ImageCodec
