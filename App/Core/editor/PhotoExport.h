#pragma once

#include "erase/EraseReplay.h"
#include "image/ImageCodec.h"
#include "image/PixelImage.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class LamaNetwork;

// Where the open photo came from, so that an export can read it again at its
// full size: the file as it was when opened, or the pasted or dropped bytes.
struct PhotoSource {
    std::optional<QString> path;
    // Pasted or dropped image data, kept as it came: the encoded bytes cost
    // their own size (a 24 MP PNG about 30 MB, a JPEG a few MB), where the
    // decoded pixels would hold 96 MB; they are decoded again at export.
    QByteArray data;
    // The file's length and change time when it was opened, to tell that
    // it is still the same file.
    qint64 fileSize = -1;
    qint64 modifiedNanoseconds = 0;
    // The photo's upright size before the editor shrank it.
    ImageCodec::PixelSize size;

    // The source of the file at `path` as it is now.
    static PhotoSource ofFile(const QString& path);
    static PhotoSource ofData(const QByteArray& data);
};

// File ▸ Export: the editor's result at the photo's full size, in the format
// of the chosen name, with the metadata of the file it came from. The photo
// is read again; the erase passes that led to the current photo, their masks
// as painted on the working copy, are replayed on it; the result is written
// through ImageWriter. Runs on the network thread; it touches no editor state.
namespace PhotoExport {

struct Job {
    PhotoSource source;
    // The editor's photo now: what a photo that was never shrunk exports.
    PixelImage current;
    // The masks of the passes that led to `current`, oldest first, each the
    // size of `current` in the grid the photo's file stores.
    QList<EraseReplay::KeptMask> passes;
    std::shared_ptr<LamaNetwork> network;
    QString destination;
};

struct Progress {
    enum Phase { Reading, Erasing, Writing };
    Phase phase = Reading;
    int pass = 0; // 1-based while erasing
    int passes = 0;
    bool operator==(const Progress&) const = default;
};

struct Watch {
    std::function<void(const Progress&)> progress;
    // Asked between the steps, and while the photo is decoded.
    std::function<bool()> cancelled;
};

struct Written { };

// The file is in place; or the one-line reason why nothing was written; or
// the export was cancelled and nothing was written.
using Outcome = std::variant<Written, QString, EraseReplay::Cancelled>;

Outcome run(const Job& job, const Watch& watch = {});

// The name the export dialog proposes: the photo's own name with "-erased"
// before its extension, in the photo's folder (an absolute path); a format we
// cannot write becomes PNG. For pasted data, "Untitled-erased.png" alone.
QString proposedName(const PhotoSource& source);

} // namespace PhotoExport
