#pragma once

#include <QString>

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
};
