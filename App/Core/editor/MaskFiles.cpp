// Masks in and out of the editor: decoding a mask image, checking it has the
// photo's shape, scaling it to the working copy and adding it to the painted
// mask as one undo step; and writing the painted mask, scaled back to the
// photo's full upright size, as a greyscale PNG beside the photo.

#include "editor/MaskFiles.h"

#include "editor/BesidePhoto.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "erase/EraseReplay.h"
#include "image/ImageCodec.h"
#include "image/Resampler.h"
#include "platform/FileChooser.h"
#include "platform/SaveBytes.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <variant>

MaskFiles::MaskFiles(KestroModel& model)
    : m_model(model)
{ }

// Only asks for the path. load(path) can also be called directly, so it makes its own checks again
// and takes nothing from the ones here.
void MaskFiles::load()
{
    if (!m_model.m_hasImage || !m_model.m_fileChooser || m_model.m_isBusy)
        return;
    if (const std::optional<QString> path = m_model.m_fileChooser->chooseMaskToLoad())
        load(*path);
}

// Each refusal before pushUndo() leaves the mask and the history as they were and at most sets a
// message. While an erase runs nothing is loaded, since its completion rewrites the whole mask and
// would take the new paint with it.
void MaskFiles::load(const QString& path)
{
    KestroModel& model = m_model;
    if (!model.m_hasImage || model.m_isBusy || !model.m_mask || !model.m_current)
        return;
    const QString name = QFileInfo(path).fileName();
    const ImageCodec::DecodeLimits limits { 0, EraseReplay::pixelLimit, {} };
    const ImageCodec::MaskResult decoded = ImageCodec::decodeMaskFile(path, limits);
    if (!std::holds_alternative<ImageCodec::MaskPlane>(decoded)) {
        model.setMessage(QCoreApplication::translate("Kestro", "Couldn't read %1 as a mask.").arg(name));
        return;
    }
    const ImageCodec::MaskPlane& plane = std::get<ImageCodec::MaskPlane>(decoded);
    const qint64 width = model.m_current->width;
    const qint64 height = model.m_current->height;
    const ImageCodec::PixelSize& photo = model.m_source.size;
    // Compared with the photo's full upright size, not the working copy's, because that is the
    // size save() writes. For a 6000 × 4000 photo edited at 3000 × 2000, a 6000 × 4000 mask fits
    // and is halved below.
    if (!EraseReplay::sameShape(plane.width, plane.height, photo.width, photo.height)) {
        model.setMessage(QCoreApplication::translate(
            "Kestro", "The mask %1 is %2 × %3 pixels, not of the photo's shape (%4 × %5 upright): nothing was loaded.")
                             .arg(name)
                             .arg(plane.width)
                             .arg(plane.height)
                             .arg(photo.width)
                             .arg(photo.height));
        return;
    }
    const QByteArray scaled = plane.width == width && plane.height == height
        ? plane.data
        : Resampler::scale(plane.data, int(plane.width), int(plane.height), 1, int(width), int(height));
    // A scaling that failed shows as a wrong byte count. The loop below indexes `scaled` by the
    // mask's positions, so a short result must not get past here.
    if (scaled.size() != width * height) {
        model.setMessage(QCoreApplication::translate("Kestro", "Couldn't read %1 as a mask.").arg(name));
        return;
    }
    // Added to what is painted, as a stroke adds its paint.
    QByteArray mask = model.m_mask->gray();
    // The greater byte wins, so loading never takes paint away: painted 200 with loaded 90 stays
    // 200, painted 0 with loaded 90 becomes 90. The first write detaches `mask` from the store's
    // shared bytes, so the store is unchanged until set().
    for (qsizetype i = 0; i < mask.size(); ++i)
        mask[i] = char(std::max(uchar(mask[i]), uchar(scaled[i])));
    // Must come before set(), so that the record holds the mask without the loaded paint.
    model.pushUndo();
    if (!model.m_mask->set(mask)) {
        // set() changes nothing when it refuses, so the record just pushed would be an undo step
        // without effect.
        model.m_undoStack.pop_back();
        model.setMessage(QCoreApplication::translate("Kestro", "Couldn't read %1 as a mask.").arg(name));
        model.refreshFlags();
        return;
    }
    model.setMessage(std::nullopt);
    model.refreshFlags();
    Q_EMIT model.maskRewritten();
    // Needed even after refreshFlags(): when the mask already had paint, perhaps no observable
    // property changes, and the new overlay pixels would not be drawn.
    model.requestRedraw();
}

// Allowed while an erase runs, as it only reads the editor's state. An empty mask is written too,
// as an all-black image.
void MaskFiles::save()
{
    KestroModel& model = m_model;
    if (!model.m_hasImage || !model.m_fileChooser || !model.m_mask || !model.m_current)
        return;
    // Taken before the chooser opens. The copy shares the store's bytes until the store next
    // writes them, so the file gets the mask as it was when the command was given.
    const QByteArray painted = model.m_mask->gray();
    const qint64 width = model.m_current->width;
    const qint64 height = model.m_current->height;
    // A photo size that is not known (0) falls back to the working copy's, and the mask is then
    // written unscaled.
    const qint64 fullWidth = model.m_source.size.width > 0 ? model.m_source.size.width : width;
    const qint64 fullHeight = model.m_source.size.height > 0 ? model.m_source.size.height : height;
    const std::optional<QString> path
        = model.m_fileChooser->chooseMaskDestination(besidePhoto(model.m_source, QStringLiteral("-mask.png")));
    if (!path)
        return;
    const QByteArray full = fullWidth == width && fullHeight == height
        ? painted
        : Resampler::scale(painted, int(width), int(height), 1, int(fullWidth), int(fullHeight));
    QImage image(int(fullWidth), int(fullHeight), QImage::Format_Grayscale8);
    const QString name = QDir::toNativeSeparators(*path);
    if (image.isNull() || full.size() != fullWidth * fullHeight) {
        model.setMessage(QCoreApplication::translate("Kestro", "Saving %1 failed.").arg(name));
        return;
    }
    // Copied row by row because QImage pads each row to a multiple of 4 bytes while `full` has no
    // padding: a width of 4001 takes 4004 bytes a row in the image.
    for (int r = 0; r < image.height(); ++r)
        std::memcpy(image.scanLine(r), full.constData() + qsizetype(r) * fullWidth, size_t(fullWidth));
    // Encoded in memory first, so a failed encoding never touches the chosen file.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        model.setMessage(QCoreApplication::translate("Kestro", "Saving %1 failed.").arg(name));
        return;
    }
    // No value means success; a reason may be empty, and then the message leaves it out.
    if (const std::optional<QString> reason = saveBytes(*path, png)) {
        model.setMessage(reason->isEmpty()
                ? QCoreApplication::translate("Kestro", "Saving %1 failed.").arg(name)
                : QCoreApplication::translate("Kestro", "Saving %1 failed: %2.").arg(name, *reason));
        return;
    }
    Q_EMIT model.maskSaved(*path);
}
