#pragma once

#include "image/ImageCodec.h"
#include "image/PixelImage.h"

#include <QString>

#include <optional>

// Photos out at full size with the metadata of the file they came from: PNG,
// JPEG, WebP or TIFF by the file name's extension, 8-bit sRGB with the sRGB
// profile embedded, the EXIF (orientation reset, since the pixels are
// upright), the IPTC-IIM records and the XMP kept in every format (WebP has
// no IPTC: its records go into the XMP).
//
// The file is written beside its destination under a temporary name, synced
// and renamed into place, so a failure never leaves a half-written file and
// never damages an existing one. Any thread.
namespace ImageWriter {

enum class Format { Png, Jpeg, WebP, Tiff };

// The format a file name's extension asks for, if it is one we write.
std::optional<Format> formatOf(const QString& path);

struct Options {
    int quality = 92; // JPEG and WebP, 1–100
    bool overwrite = false; // replace an existing file
};

struct WriteError {
    enum Kind { Exists, UnknownFormat, CannotCreate, WriteFailed };
    Kind kind;
    QString message; // one line, naming the file
    int systemError = 0; // the errno behind a failed write (ENOSPC for a full disk), when known
};

// Returns nothing when `image` is in place at `path`.
std::optional<WriteError> write(
    const PixelImage& image, const ImageCodec::Metadata& metadata, const QString& path, const Options& options);

// Removes from `folder` the temporary files of writes that never ended (their
// process was killed), leaving those of writes under way in any process.
void removeLeftovers(const QString& folder);

// Removes the temporary files of the writes under way, and makes later writes
// fail before they make one. Async-signal-safe: for a program's handler of
// SIGINT and SIGTERM, which then ends the process, so an interrupted run
// leaves nothing behind either.
void removeUnfinished();

} // namespace ImageWriter
