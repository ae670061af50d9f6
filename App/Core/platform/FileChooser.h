#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The open and save dialogs as the editor model sees them, so the model holds
// no widget code and tests answer the questions themselves.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // One image file to open, or nothing when the user cancelled.
    virtual std::optional<QString> chooseImageToOpen() = 0;
    // Where to save a PNG, proposing `proposedName`; nothing when cancelled.
    virtual std::optional<QString> choosePNGDestination(const QString& proposedName) = 0;
    // Where to export the full-size photo, proposing `proposedName` (a path,
    // or a bare name for the folder of the last export); nothing when
    // cancelled. A chooser that offers no export answers nothing.
    virtual std::optional<QString> chooseExportDestination(const QString& proposedName)
    {
        Q_UNUSED(proposedName);
        return std::nullopt;
    }

    // The choices below are answered "no" by a chooser that offers none.

    // Where to save the open photo's erase recipe, proposing `proposedName`
    // (a path); nothing when cancelled.
    virtual std::optional<QString> chooseRecipeDestination(const QString& proposedName)
    {
        Q_UNUSED(proposedName);
        return std::nullopt;
    }
    // The photos to apply the open photo's erases to: files or folders, and
    // the folder the results go to (empty: beside each photo).
    struct PhotosToApply {
        QStringList photos;
        QString folder;
    };
    virtual std::optional<PhotosToApply> choosePhotosToApply() { return std::nullopt; }
    // Whether the passes may be scaled to `photos` (names) of the open
    // photo's shape at another size, as for a watermark on resized copies.
    virtual bool askToScalePasses(const QStringList& photos)
    {
        Q_UNUSED(photos);
        return false;
    }
    // A mask image to load into the painted mask; nothing when cancelled.
    virtual std::optional<QString> chooseMaskToLoad() { return std::nullopt; }
    // Where to save the painted mask as a PNG, proposing `proposedName` (a path).
    virtual std::optional<QString> chooseMaskDestination(const QString& proposedName)
    {
        Q_UNUSED(proposedName);
        return std::nullopt;
    }
    // Whether erases made with another network may be replayed with the
    // installed one, which fills them differently.
    virtual bool askToReplayWithOtherNetwork() { return false; }
    // Whether the existing `outputs` (names) may be replaced.
    virtual bool askToReplaceOutputs(const QStringList& outputs)
    {
        Q_UNUSED(outputs);
        return false;
    }
};
