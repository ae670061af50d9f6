#pragma once

#include "platform/FileChooser.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QFileDialog;

// The open and save questions of the editor model, asked with the desktop's
// file dialogs over `parent`. Each dialog starts in the folder the same kind
// of dialog was last used in.
class DialogFileChooser : public FileChooser {
public:
    explicit DialogFileChooser(QWidget* parent = nullptr);

    std::optional<QString> chooseImageToOpen() override;
    std::optional<QString> choosePNGDestination(const QString& proposedName) override;
    std::optional<QString> chooseExportDestination(const QString& proposedName) override;
    std::optional<QString> chooseRecipeDestination(const QString& proposedName) override;
    std::optional<PhotosToApply> choosePhotosToApply() override;
    bool askToScalePasses(const QStringList& photos) override;
    bool askToReplaceOutputs(const QStringList& outputs) override;
    bool askToReplayWithOtherNetwork() override;
    std::optional<QString> chooseMaskToLoad() override;
    std::optional<QString> chooseMaskDestination(const QString& proposedName) override;

    QString openFolder() const { return m_openFolder; }
    void setOpenFolder(const QString& folder) { m_openFolder = folder; }
    // Until something was saved, where the last photo was opened from.
    QString saveFolder() const { return m_saveFolder.isEmpty() ? m_openFolder : m_saveFolder; }
    void setSaveFolder(const QString& folder) { m_saveFolder = folder; }
    // Until something was exported, where the last photo was saved or opened.
    QString exportFolder() const { return m_exportFolder.isEmpty() ? saveFolder() : m_exportFolder; }
    void setExportFolder(const QString& folder) { m_exportFolder = folder; }

    // `preferred` when it is a folder, else the home folder: a dialog given
    // a folder that does not exist puts its name in the file-name box.
    static QString existingFolder(const QString& preferred);

private:
    // Runs the dialog; the chosen file, whose folder goes into `folder`.
    static std::optional<QString> ask(QFileDialog& dialog, QString& folder);
    std::optional<QString> askToSaveBeside(
        const QString& title, const QString& proposedName, const QString& filter, const QString& suffix);

    QPointer<QWidget> m_parent;
    QString m_openFolder;
    QString m_saveFolder;
    QString m_exportFolder;
};
