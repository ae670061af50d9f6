// A recipe's passes replayed on other photos, one photo after another, each
// written where the export would write it.

#include "editor/ApplyToPhotos.h"

#include "erase/EraseReplay.h"
#include "image/ImageCodec.h"
#include "image/ImageWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The source string arrives in a variable here, which lupdate can't extract, so callers wrap each
// literal in QT_TRANSLATE_NOOP with the same "Kestro" context.
QString text(const char* source)
{
    return QCoreApplication::translate("Kestro", source);
}

ApplyToPhotos::Result ended(
    const QString& photo, const QString& output, ApplyToPhotos::Result::Status status, const QString& reason = {})
{
    return { photo, output, status, reason };
}

} // namespace

namespace ApplyToPhotos {

QString outputOf(const QString& photo, const QString& folder)
{
    const QFileInfo info(photo);
    // The photo's own suffix is kept as spelled: if the format can be written, "IMG.JPG" becomes
    // "IMG-erased.JPG".
    const QString suffix = ImageWriter::formatOf(info.fileName()) ? info.suffix() : QStringLiteral("png");
    // completeBaseName() drops only the last suffix, so "a.b.png" gives "a.b-erased.png"; a name
    // without a suffix is used whole.
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    const QDir where = folder.isEmpty() ? info.absoluteDir() : QDir(folder);
    return where.filePath(base + QStringLiteral("-erased.") + suffix);
}

// The cheaper refusals come first, so a photo with an existing output, the wrong shape or too many
// pixels is turned away before the full decode and the replay. Skipped means the photo was passed
// over by a rule; Failed means work on it broke off or was cancelled.
Result applyTo(const EraseRecipe& recipe, const QString& photo, const Options& options, const LamaNetwork& network,
    const std::function<bool()>& cancelled)
{
    const QString output = outputOf(photo, options.folder);
    // exists() follows links and is false for one whose target is gone; isSymLink() makes such a
    // link count as an existing output too.
    if (!options.overwrite && (QFileInfo::exists(output) || QFileInfo(output).isSymLink()))
        return ended(photo, output, Result::Skipped,
            text(QT_TRANSLATE_NOOP("Kestro", "%1 exists")).arg(QFileInfo(output).fileName()));
    const std::optional<ImageCodec::PixelSize> size = ImageCodec::uprightSizeOfFile(photo);
    if (!size)
        return ended(
            photo, output, Result::Failed, text(QT_TRANSLATE_NOOP("Kestro", "it couldn't be read as an image")));
    if (const std::optional<QString> mismatch = recipe.mismatch(*size, options.scale))
        return ended(photo, output, Result::Skipped, *mismatch);
    if (size->width * size->height > EraseReplay::pixelLimit)
        return ended(photo, output, Result::Skipped,
            text(QT_TRANSLATE_NOOP("Kestro", "it has %1 megapixels, more than the %2 an export opens"))
                .arg(size->width * size->height / 1'000'000)
                .arg(EraseReplay::pixelLimit / 1'000'000));
    const ImageCodec::DecodeLimits limits { 0, EraseReplay::pixelLimit, cancelled };
    ImageCodec::DecodeResult decoded = ImageCodec::decodeFile(photo, limits);
    // Asked before the result is looked at, so a decode cut short by Cancel is reported as
    // cancelled and not as an undecodable photo.
    if (cancelled && cancelled())
        return ended(photo, output, Result::Failed, text(QT_TRANSLATE_NOOP("Kestro", "cancelled")));
    if (!std::holds_alternative<PixelImage>(decoded))
        return ended(photo, output, Result::Failed, text(QT_TRANSLATE_NOOP("Kestro", "it couldn't be decoded")));
    EraseReplay::Outcome outcome = EraseReplay::run(
        std::get<PixelImage>(decoded), size->orientation, recipe.passes, network, EraseReplay::Watch { {}, cancelled });
    // Both other outcomes have to be returned before the write below, where std::get would throw
    // on anything but a PixelImage.
    if (const auto* failure = std::get_if<QString>(&outcome))
        return ended(photo, output, Result::Failed, text(QT_TRANSLATE_NOOP("Kestro", "Erasing failed: ")) + *failure);
    if (std::holds_alternative<EraseReplay::Cancelled>(outcome))
        return ended(photo, output, Result::Failed, text(QT_TRANSLATE_NOOP("Kestro", "cancelled")));
    ImageWriter::Options writing;
    // Handed on to the writer as well, because the check at the top was made before the decode and
    // replay, and a file may have appeared since.
    writing.overwrite = options.overwrite;
    if (const std::optional<ImageWriter::WriteError> error
        = ImageWriter::write(std::get<PixelImage>(outcome), ImageCodec::readMetadata(photo), output, writing))
        return ended(photo, output, Result::Failed, error->message);
    return ended(photo, output, Result::Written);
}

// A skipped or failed photo doesn't end the run, and results keep the order of `photos`. With
// Cancel during the third of five, two results come back, or three if the third was already
// written.
std::vector<Result> run(const EraseRecipe& recipe, const QStringList& photos, const Options& options,
    const LamaNetwork& network, const Watch& watch)
{
    std::vector<Result> results;
    const int count = int(photos.size());
    for (int index = 0; index < count; ++index) {
        if (watch.cancelled && watch.cancelled())
            break;
        if (watch.startingPhoto)
            watch.startingPhoto(index, count);
        Result result = applyTo(recipe, photos[index], options, network, watch.cancelled);
        // The photo under way when Cancel came is left unwritten and unlisted.
        if (watch.cancelled && watch.cancelled() && result.status != Result::Written)
            break;
        results.push_back(std::move(result));
    }
    return results;
}

} // namespace ApplyToPhotos
