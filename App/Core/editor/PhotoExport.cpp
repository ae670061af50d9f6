// The editor's result written at the photo's full size: the photo read again,
// the passes replayed on it, the file written with the photo's metadata.

#include "editor/PhotoExport.h"

#include "image/ImageWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Looks the text up in the "Kestro" context when it is called, so the messages follow the language
// loaded at that moment.
QString text(const char* source)
{
    return QCoreApplication::translate("Kestro", source);
}

// The default size of -1 matches PhotoSource::fileSize, and no real file has that length. A source
// whose file could not be examined on opening keeps -1, so it never passes for an unchanged file
// later.
struct FileStamp {
    qint64 size = -1;
    qint64 modifiedNanoseconds = 0;
};

// Gives nothing for a path that cannot be examined and for one that is no regular file, such as a
// folder. Callers treat both as the file being gone.
std::optional<FileStamp> stampOf(const QString& path)
{
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileStamp { qint64(status.st_size),
        qint64(status.st_mtim.tv_sec) * 1'000'000'000 + qint64(status.st_mtim.tv_nsec) };
}

// Why the opened file can no longer give the photo, if it cannot.
std::optional<QString> fileProblem(const PhotoSource& source)
{
    const QString name = QFileInfo(*source.path).fileName();
    const std::optional<FileStamp> now = stampOf(*source.path);
    if (!now)
        return text("%1 is no longer where it was opened from: nothing was exported.").arg(name);
    // Any difference counts, also an older time, as when a backup was copied over the photo.
    if (now->size != source.fileSize || now->modifiedNanoseconds != source.modifiedNanoseconds)
        return text("%1 has changed since it was opened: nothing was exported. Open it again to export it.").arg(name);
    return std::nullopt;
}

// Compares the sides only; the orientation that PixelSize also carries plays no part.
bool sameSize(const PixelImage& photo, const ImageCodec::PixelSize& size)
{
    return photo.width == size.width && photo.height == size.height;
}

// The photo at its full size, read again; or why it cannot be.
std::variant<PixelImage, QString, EraseReplay::Cancelled> fullSizePhoto(
    const PhotoExport::Job& job, const PhotoExport::Watch& watch)
{
    const PhotoSource& source = job.source;
    // Tested on the size recorded at opening, so a photo over the limit is turned away before any
    // pixels are decoded.
    if (source.size.width * source.size.height > EraseReplay::pixelLimit)
        return text("The photo has %1 megapixels, more than the %2 an export opens: nothing was exported.")
            .arg(source.size.width * source.size.height / 1'000'000)
            .arg(EraseReplay::pixelLimit / 1'000'000);
    const ImageCodec::DecodeLimits limits { 0, EraseReplay::pixelLimit, watch.cancelled };
    ImageCodec::DecodeResult decoded
        = source.path ? ImageCodec::decodeFile(*source.path, limits) : ImageCodec::decodeData(source.data, limits);
    // Asked before the decode error is looked at: a decode that stopped because of the cancel must
    // end as cancelled, not as a photo that could not be read.
    if (watch.cancelled && watch.cancelled())
        return EraseReplay::Cancelled {};
    if (std::holds_alternative<ImageCodec::DecodeError>(decoded))
        return text("Couldn't read the photo again at its full size: nothing was exported.");
    PixelImage photo = std::get<PixelImage>(std::move(decoded));
    // Another picture under the same name, time and length.
    if (!sameSize(photo, source.size))
        return text("%1 has changed since it was opened: nothing was exported. Open it again to export it.")
            .arg(QFileInfo(source.path.value_or(QString())).fileName());
    return photo;
}

} // namespace

// Leaves `size` unset, since only decoding tells it; the caller fills it in, as
// PhotoOpening::ofFile does. The path is made absolute so that it still names the same file if the
// working directory changes.
PhotoSource PhotoSource::ofFile(const QString& path)
{
    PhotoSource source;
    source.path = QFileInfo(path).absoluteFilePath();
    if (const std::optional<FileStamp> stamp = stampOf(path)) {
        source.fileSize = stamp->size;
        source.modifiedNanoseconds = stamp->modifiedNanoseconds;
    }
    return source;
}

PhotoSource PhotoSource::ofData(const QByteArray& data)
{
    PhotoSource source;
    source.data = data;
    return source;
}

namespace PhotoExport {

// Each failure returns before ImageWriter is called, so the destination is untouched until the
// last step. The order matters: the file is checked first, then read and replayed if the editor
// shrank it, and the cancel is asked one last time before writing.
Outcome run(const Job& job, const Watch& watch)
{
    const auto report = [&watch](Progress::Phase phase, int pass, int passes) {
        if (watch.progress)
            watch.progress(Progress { phase, pass, passes });
    };
    const int passes = int(job.passes.size());
    report(Progress::Reading, 0, passes);
    // Checked even when the pixels come from `current`, because the metadata is still read from
    // this file further down. Pasted data has no file to check.
    if (job.source.path)
        if (std::optional<QString> problem = fileProblem(job.source))
            return *problem;

    PixelImage result = job.current;
    // A photo the editor did not shrink: the current photo is the result,
    // pixel for pixel.
    if (!sameSize(job.current, job.source.size)) {
        auto photo = fullSizePhoto(job, watch);
        if (auto* failure = std::get_if<QString>(&photo))
            return *failure;
        if (std::holds_alternative<EraseReplay::Cancelled>(photo))
            return EraseReplay::Cancelled {};
        // The network is needed only here: a photo that was not shrunk, or one without passes,
        // exports without it.
        if (passes > 0 && !job.network)
            return text("Download the inpainting model first (see the banner above the canvas).");
        // The replay counts from 0 and Progress from 1: the first of three passes arrives as index
        // 0 and is reported as 1 of 3.
        EraseReplay::Watch passWatch { [&](int index, int count) { report(Progress::Erasing, index + 1, count); },
            watch.cancelled };
        // Without passes the photo read again is moved straight into the outcome, so the checks
        // below serve both cases.
        EraseReplay::Outcome outcome = passes > 0 ? EraseReplay::run(std::get<PixelImage>(photo),
                                           job.source.size.orientation, job.passes, *job.network, passWatch)
                                                  : EraseReplay::Outcome(std::get<PixelImage>(std::move(photo)));
        if (auto* failure = std::get_if<QString>(&outcome))
            return text("Exporting failed: ") + *failure;
        if (std::holds_alternative<EraseReplay::Cancelled>(outcome))
            return EraseReplay::Cancelled {};
        result = std::get<PixelImage>(std::move(outcome));
    }
    // Past this point the export runs to its end: a file half replaced is
    // worse than a late one.
    if (watch.cancelled && watch.cancelled())
        return EraseReplay::Cancelled {};
    report(Progress::Writing, passes, passes);
    const ImageCodec::Metadata metadata
        = job.source.path ? ImageCodec::readMetadata(*job.source.path) : ImageCodec::Metadata {};
    ImageWriter::Options options;
    // The dialog asked before a file was chosen again.
    options.overwrite = true;
    if (std::optional<ImageWriter::WriteError> error = ImageWriter::write(result, metadata, job.destination, options))
        return error->message;
    return Written {};
}

QString proposedName(const PhotoSource& source)
{
    if (!source.path)
        return QCoreApplication::translate("Kestro", "Untitled") + QStringLiteral("-erased.png");
    const QFileInfo photo(*source.path);
    QString suffix = photo.suffix();
    // A suffix whose format can be written is kept as it is spelled; any other, or none, becomes
    // png.
    if (!ImageWriter::formatOf(photo.fileName()))
        suffix = QStringLiteral("png");
    // Only the last extension is dropped: "trip.day2.jpg" gives "trip.day2-erased.jpg". A name
    // without an extension is used whole, so "scan" gives "scan-erased.png".
    const QString base = photo.suffix().isEmpty() ? photo.fileName() : photo.completeBaseName();
    return photo.absoluteDir().filePath(base + QStringLiteral("-erased.") + suffix);
}

} // namespace PhotoExport
