#include "DialogFileChooser.h"

#include "image/ImageCodec.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Some desktops' dialogs match patterns case-sensitively, and cameras write
// "IMG_0001.JPG"; offer both spellings.
QString imagePatterns()
{
    QStringList patterns;
    for (const QString& pattern : ImageCodec::openFilePatterns())
        patterns << pattern << pattern.toUpper();
    patterns.removeDuplicates();
    return patterns.join(QLatin1Char(' '));
}

} // namespace

DialogFileChooser::DialogFileChooser(QWidget* parent)
    : m_parent(parent)
    , m_openFolder(existingFolder(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)))
{ }

QString DialogFileChooser::existingFolder(const QString& preferred)
{
    if (!preferred.isEmpty() && QFileInfo(preferred).isDir())
        return preferred;
    if (QFileInfo(QDir::homePath()).isDir())
        return QDir::homePath();
    return QDir::rootPath();
}

std::optional<QString> DialogFileChooser::chooseImageToOpen()
{
    QFileDialog dialog(m_parent, QObject::tr("Open Image"), m_openFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // One filter per type from the MIME database, behind one for them all.
    dialog.setMimeTypeFilters(ImageCodec::readableMimeTypes());
    QStringList filters = dialog.nameFilters();
    filters.prepend(QObject::tr("Images (%1)").arg(imagePatterns()));
    filters.append(QObject::tr("All files (*)"));
    dialog.setNameFilters(filters);
    return ask(dialog, m_openFolder);
}

std::optional<QString> DialogFileChooser::choosePNGDestination(const QString& proposedName)
{
    QFileDialog dialog(m_parent, QObject::tr("Save as PNG"), QDir(saveFolder()).filePath(proposedName));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QObject::tr("PNG image (*.png)"));
    dialog.setDefaultSuffix(QStringLiteral("png"));
    return ask(dialog, m_saveFolder);
}

std::optional<QString> DialogFileChooser::chooseExportDestination(const QString& proposedName)
{
    // A photo's own folder comes with its name; pasted data goes where the
    // last export went.
    const QString proposed
        = QFileInfo(proposedName).isAbsolute() ? proposedName : QDir(exportFolder()).filePath(proposedName);
    const QString suffix = QFileInfo(proposedName).suffix();
    QFileDialog dialog(m_parent, QObject::tr("Export"), QFileInfo(proposed).absolutePath());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog gives the name the first extension of the filter in
    // use, so the photo's own extension leads.
    QStringList patterns { QStringLiteral("*.") + suffix, QStringLiteral("*.png"), QStringLiteral("*.jpg"),
        QStringLiteral("*.jpeg"), QStringLiteral("*.webp"), QStringLiteral("*.tif"), QStringLiteral("*.tiff") };
    patterns.removeDuplicates();
    dialog.setNameFilters({ QObject::tr("Images (%1)").arg(patterns.join(QLatin1Char(' '))),
        QObject::tr("PNG image (*.png)"), QObject::tr("JPEG image (*.jpg *.jpeg)"), QObject::tr("WebP image (*.webp)"),
        QObject::tr("TIFF image (*.tif *.tiff)") });
    dialog.selectFile(QFileInfo(proposed).fileName());
    // A name without an extension the writer knows becomes the proposed format.
    dialog.setDefaultSuffix(suffix);
    return ask(dialog, m_exportFolder);
}

std::optional<QString> DialogFileChooser::ask(QFileDialog& dialog, QString& folder)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    folder = QFileInfo(path).absolutePath();
    return path;
}
