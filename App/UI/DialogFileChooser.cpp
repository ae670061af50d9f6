/*
 * Puts the editor's file questions and yes-or-no questions to the user in modal dialogs and hands
 * back the answer, with an empty optional for a cancelled file question. The single-file questions
 * set up a QFileDialog and pass it to ask(), which writes the chosen file's folder into the string
 * it is given. That string is a remembered folder for opening photos, PNG saves and exports, and a
 * throwaway local for masks and recipes. The question about applying erases to other photos reads
 * the remembered folders but leaves them as they are. Yes-or-no questions go through confirm(),
 * where any answer but the accepting button counts as no.
 */
#include "DialogFileChooser.h"

#include "Mnemonics.h"
#include "image/ImageCodec.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace {

// Some desktops' dialogs match patterns case-sensitively, and cameras write
// "IMG_0001.JPG"; offer both spellings.
QString imagePatterns()
{
    QStringList patterns;
    for (const QString& pattern : ImageCodec::openFilePatterns())
        patterns << pattern << pattern.toUpper();
    // A pattern without lower-case letters equals its own upper-case form and would be listed
    // twice; "*.png" yields "*.png *.PNG".
    patterns.removeDuplicates();
    return patterns.join(QLatin1Char(' '));
}

} // namespace

// The save and export folders start empty, which makes saveFolder() and exportFolder() fall back
// on the open folder until they are set.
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
    // The last resort when even the home folder is missing.
    return QDir::rootPath();
}

std::optional<QString> DialogFileChooser::chooseImageToOpen()
{
    QFileDialog dialog(m_parent, QObject::tr("Open Image"), m_openFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // One filter per type from the MIME database, behind one for them all.
    dialog.setMimeTypeFilters(ImageCodec::readableMimeTypes());
    // Reads back the filters Qt built from the MIME types, because setNameFilters() below replaces
    // the whole list and would otherwise lose them.
    QStringList filters = dialog.nameFilters();
    filters.prepend(QObject::tr("Images (%1)").arg(imagePatterns()));
    filters.append(QObject::tr("All files (*)"));
    dialog.setNameFilters(filters);
    // Passed by reference: accepting a photo moves the start folder of the next open dialog, and
    // that of saves and exports while they have no folder of their own.
    return ask(dialog, m_openFolder);
}

std::optional<QString> DialogFileChooser::choosePNGDestination(const QString& proposedName)
{
    // Given a file path instead of a folder, the dialog opens in its folder with the name filled
    // in. An absolute proposedName passes through filePath() unchanged and so overrides
    // saveFolder().
    QFileDialog dialog(m_parent, QObject::tr("Save as PNG"), QDir(saveFolder()).filePath(proposedName));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QObject::tr("PNG image (*.png)"));
    // A name typed without an extension gets this one: "beach" comes back as "beach.png".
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
    // "/photos/a.jpg" opens in /photos, a bare "a.png" in exportFolder(). The name itself is
    // filled in by selectFile() below.
    QFileDialog dialog(m_parent, QObject::tr("Export"), QFileInfo(proposed).absolutePath());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog gives the name the first extension of the filter in
    // use, so the photo's own extension leads.
    QStringList patterns { QStringLiteral("*.") + suffix, QStringLiteral("*.png"), QStringLiteral("*.jpg"),
        QStringLiteral("*.jpeg"), QStringLiteral("*.webp"), QStringLiteral("*.tif"), QStringLiteral("*.tiff") };
    // The first of two equal patterns stays, so a photo ending in "jpeg" keeps "*.jpeg" in front
    // and loses the later one. The comparison is case-sensitive: "*.JPG" and "*.jpg" both remain.
    patterns.removeDuplicates();
    dialog.setNameFilters({ QObject::tr("Images (%1)").arg(patterns.join(QLatin1Char(' '))),
        QObject::tr("PNG image (*.png)"), QObject::tr("JPEG image (*.jpg *.jpeg)"), QObject::tr("WebP image (*.webp)"),
        QObject::tr("TIFF image (*.tif *.tiff)") });
    dialog.selectFile(QFileInfo(proposed).fileName());
    // A name without an extension the writer knows becomes the proposed format.
    dialog.setDefaultSuffix(suffix);
    return ask(dialog, m_exportFolder);
}

std::optional<QString> DialogFileChooser::chooseRecipeDestination(const QString& proposedName)
{
    return askToSaveBeside(QObject::tr("Save Erase Recipe"), proposedName,
        QObject::tr("Erase recipe (*.kestro-recipe)"), QStringLiteral("kestro-recipe"));
}

std::optional<QString> DialogFileChooser::chooseMaskToLoad()
{
    QFileDialog dialog(m_parent, QObject::tr("Load Mask"), m_openFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({ QObject::tr("Images (%1)").arg(imagePatterns()), QObject::tr("All files (*)") });
    // Receives the mask's folder and is dropped, so a mask loaded from elsewhere does not move the
    // folder where the next photo is looked for.
    QString folder;
    return ask(dialog, folder);
}

std::optional<QString> DialogFileChooser::chooseMaskDestination(const QString& proposedName)
{
    return askToSaveBeside(
        QObject::tr("Save Mask"), proposedName, QObject::tr("PNG image (*.png)"), QStringLiteral("png"));
}

// A save dialog at `proposedName` (beside the photo), whose folder is not
// remembered for the next one.
std::optional<QString> DialogFileChooser::askToSaveBeside(
    const QString& title, const QString& proposedName, const QString& filter, const QString& suffix)
{
    QFileDialog dialog(m_parent, title, proposedName);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    QString folder;
    return ask(dialog, folder);
}

// The folder button returns that one folder as the only entry of `photos`; the other two return
// the picked files. Only the third also fills `folder`, so an empty `folder` stands for results
// beside their photos, as the question promises.
std::optional<FileChooser::PhotosToApply> DialogFileChooser::choosePhotosToApply()
{
    QMessageBox box(QMessageBox::Question, QObject::tr("Apply Erases to Other Photos"),
        QObject::tr("Replay every erase of this photo on other photos of the same camera or size. Each result is "
                    "written beside its photo as NAME-erased, in the photo's format."),
        QMessageBox::NoButton, m_parent);
    box.setObjectName(QStringLiteral("applyQuestion"));
    QPushButton* files = box.addButton(QObject::tr("Choose &Photos…"), QMessageBox::AcceptRole);
    QPushButton* folder = box.addButton(QObject::tr("Choose a &Folder…"), QMessageBox::AcceptRole);
    QPushButton* elsewhere = box.addButton(QObject::tr("Photos, Results &Elsewhere…"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QObject::tr("&Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(files);
    box.setEscapeButton(cancel);
    // The buttons are told apart by clickedButton() afterwards; the box owns them, so the pointers
    // hold until this method returns.
    box.exec();
    PhotosToApply chosen;
    if (box.clickedButton() == folder) {
        const QString picked
            = QFileDialog::getExistingDirectory(m_parent, QObject::tr("Photos to Apply the Erases To"), m_openFolder);
        if (picked.isEmpty())
            return std::nullopt;
        chosen.photos = QStringList { picked };
        return chosen;
    }
    if (box.clickedButton() != files && box.clickedButton() != elsewhere)
        return std::nullopt;
    chosen.photos = QFileDialog::getOpenFileNames(m_parent, QObject::tr("Photos to Apply the Erases To"), m_openFolder,
        QObject::tr("Images (%1)").arg(imagePatterns()));
    if (chosen.photos.isEmpty())
        return std::nullopt;
    // Cancelling this second dialog drops the whole request, picked photos included, rather than
    // falling back to writing beside the photos.
    if (box.clickedButton() == elsewhere) {
        chosen.folder
            = QFileDialog::getExistingDirectory(m_parent, QObject::tr("Folder for the Results"), m_exportFolder);
        if (chosen.folder.isEmpty())
            return std::nullopt;
    }
    return chosen;
}

namespace {

// A yes-or-no question over `parent` with Alt letters on both answers, `no` the default.
bool confirm(QWidget* parent, const char* objectName, const QString& text, const QStringList& names, const QString& yes,
    const QString& no)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestro"), text, QMessageBox::NoButton, parent);
    box.setObjectName(QLatin1String(objectName));
    // One name per line in the box's expandable details, which keeps a long list out of the
    // question itself. Without names the box gets no details.
    if (!names.isEmpty())
        Mnemonics::setDetailedText(box, names.join(QLatin1Char('\n')));
    QPushButton* accept = box.addButton(yes, QMessageBox::AcceptRole);
    QPushButton* reject = box.addButton(no, QMessageBox::RejectRole);
    // Enter and Escape both land on the refusing button, so a hasty key press never agrees to
    // anything.
    box.setDefaultButton(reject);
    box.setEscapeButton(reject);
    box.exec();
    return box.clickedButton() == accept;
}

} // namespace

bool DialogFileChooser::askToScalePasses(const QStringList& photos)
{
    return confirm(m_parent, "scalePassesQuestion",
        QObject::tr("%1 of the photos have this photo's shape but another size. Scale the erases to them, as for a "
                    "watermark on resized copies?")
            .arg(photos.size()),
        photos, QObject::tr("&Scale the Erases"), QObject::tr("S&kip Them"));
}

bool DialogFileChooser::askToReplayWithOtherNetwork()
{
    return confirm(m_parent, "otherNetworkQuestion",
        QObject::tr("Some erases of this photo were made with another network than the one installed now. "
                    "Replayed with this one, their fill will differ from what you see. Go on?"),
        {}, QObject::tr("&Go On"), QObject::tr("&Stop"));
}

bool DialogFileChooser::askToReplaceOutputs(const QStringList& outputs)
{
    // The count goes into the question and the files into its details: three outputs read "3 of
    // the results exist already" with three lines below.
    return confirm(m_parent, "replaceOutputsQuestion",
        QObject::tr("%1 of the results exist already. Replace them?").arg(outputs.size()), outputs,
        QObject::tr("&Replace"), QObject::tr("&Keep Them"));
}

std::optional<QString> DialogFileChooser::ask(QFileDialog& dialog, QString& folder)
{
    // Leaves `folder` untouched on a cancel, so the remembered folder survives it. The check for
    // an empty selection guards constFirst(), which must not be called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    // Works on the path alone, so it also holds for a file yet to be written: "/home/me/new.png"
    // gives "/home/me".
    folder = QFileInfo(path).absolutePath();
    return path;
}
