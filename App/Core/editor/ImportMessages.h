#pragma once

// What the editor tells the user when a photo can't be opened: the file's
// name and the system's reason where there is one, too large said as too
// large with the limit. Any thread: the decode worker writes them.

#include "image/ImageCodec.h"

#include <QString>

#include <optional>

namespace ImportMessages {

// Why `path` cannot be read as a file at all, in the system's words where it
// has some; nothing when it is a regular file that opens for reading.
std::optional<QString> unreadableReason(const QString& path);

// What went wrong with the photo file `name`, or with dropped or pasted
// image data when `name` is empty.
QString decodeMessage(ImageCodec::DecodeError error, const QString& name);

} // namespace ImportMessages
