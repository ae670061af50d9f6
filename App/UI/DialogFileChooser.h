#pragma once

#include "FileChooser.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QFileDialog;

// The open and save questions of the editor model, asked with the desktop's
// file dialogs over `parent`. Remembers the folder last used in this session.
class DialogFileChooser : public FileChooser {
public:
    explicit DialogFileChooser(QWidget* parent = nullptr);

    std::optional<QString> chooseImageToOpen() override;
    std::optional<QString> choosePNGDestination(const QString& proposedName) override;

private:
    // Runs the dialog; the chosen file, whose folder the next dialog starts in.
    std::optional<QString> ask(QFileDialog& dialog);

    QPointer<QWidget> m_parent;
    QString m_folder;
};
