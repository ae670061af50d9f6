/*
 * Works out what a run will do before any photo is decoded: which photo goes with which mask and
 * output, and what stands in the way. For a batch, make() joins the names of the command line and
 * the list, has Gatherer expand folders into sources, and then gives each source an output path, a
 * mask and a check against existing files. Trouble with one photo is stored in its task and the
 * others go on; only a list that can't be read ends the plan early. The first problem found for a
 * task is kept, since each later step looks whether one is already set.
 */
#include "ErasePlan.h"

#include "Console.h"
#include "EraseTexts.h"
#include "image/ImageCodec.h"
#include "image/ImageWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace {

using Console::systemError;

// A photo to erase and the folder below -o its output goes to.
struct Source {
    // When problem is set for a folder, this holds the folder's name, so that the task made from
    // it can still be reported.
    QString photo;
    QString subfolder; // relative to the output folder; empty for the folder itself
    QString problem; // a folder that couldn't be read
};

// Compares device and inode, not names. stat() follows symbolic links, so a link equals its
// target, and two hard links to one file are equal as well. If either name can't be looked up the
// answer is false.
bool sameFile(const QString& first, const QString& second)
{
    struct stat a {
    }, b {};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0
        && ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a file is an image we read, by its content; by its name only when
// its first bytes say nothing (as for TGA).
bool isPhoto(const QFileInfo& file)
{
    // Static, so that the list and the database are set up once and not for each file of a large
    // folder.
    static const QStringList readable = ImageCodec::readableMimeTypes();
    static const QMimeDatabase database;
    // Content goes first, so a text file named photo.jpg is recognised as text and left out. The
    // name is asked only when the content yields the default type, which means unknown.
    QMimeType type = database.mimeTypeForFile(file, QMimeDatabase::MatchContent);
    if (type.isDefault())
        type = database.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    if (readable.contains(type.name()))
        return true;
    // A type that the MIME database derives from a readable one counts too, though its own name
    // isn't in the list.
    for (const QString& parent : type.allAncestors()) {
        if (readable.contains(parent))
            return true;
    }
    return false;
}

// Whether a file's extension is that of an image we read.
bool namedAsImage(const QFileInfo& file)
{
    static const QStringList readable = ImageCodec::readableMimeTypes();
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    return !type.isDefault() && readable.contains(type.name());
}

// Collects sources in the order the names are added, with a folder's own files before those of its
// subfolders. It keeps a reference to the request, which must outlive it. take() and takeNotes()
// move the results out, so they belong after the last add().
class Gatherer {
public:
    explicit Gatherer(const EraseRequest& request)
        : m_request(request)
    {
        // The output folder's files are results, the masks folder's masks.
        if (!request.masksFolder.isEmpty() && QFileInfo(request.masksFolder).isDir())
            m_leaveOut.insert(QFileInfo(request.masksFolder).canonicalFilePath(),
                EraseTexts::tr("this is the masks folder (--masks): its files are masks, not photos to erase"));
        // Keys are canonical paths, so "out", "./out/" and a link to it all match. A folder not
        // made yet has an empty canonical path and is kept out by isDir(). If masks and output are
        // the same folder, this later reason replaces the first.
        if (QFileInfo(request.output).isDir())
            m_leaveOut.insert(QFileInfo(request.output).canonicalFilePath(),
                EraseTexts::tr("this is the output folder (-o): its files are results, not photos to erase"));
    }

    void add(const QString& name)
    {
        const QFileInfo info(name);
        // A file named by the user is taken without a look at its type or at whether it is a mask;
        // those tests are for files found in folders. A missing name passes here as well, and
        // make() reports it.
        if (!info.isDir()) {
            m_sources.push_back({ name, {}, {} });
            return;
        }
        // Named itself, it is news that nothing of it is erased.
        const auto leftOut = m_leaveOut.constFind(info.canonicalFilePath());
        // The folder becomes a source with a problem and isn't entered, not even for its
        // subfolders under --recursive.
        if (leftOut != m_leaveOut.cend())
            m_sources.push_back({ name, {}, *leftOut });
        else
            addFolder(name, QString());
    }

    std::vector<Source> take() { return std::move(m_sources); }
    QStringList takeNotes() { return std::move(m_notes); }

private:
    // A mask a photo's folder holds beside it is none of the photos.
    bool isMask(const QFileInfo& file) const
    {
        // completeBaseName() cuts at the last dot: "IMG_1_mask.png" gives "IMG_1_mask", which ends
        // with "_mask", so the file is left out.
        if (!m_request.maskSuffix.isEmpty() && file.completeBaseName().endsWith(m_request.maskSuffix))
            return true;
        return (!m_request.maskFile.isEmpty() && sameFile(file.filePath(), m_request.maskFile))
            || (!m_request.recipeFile.isEmpty() && sameFile(file.filePath(), m_request.recipeFile));
    }

    // Calls itself for subfolders, with `subfolder` growing from empty to "2023" and then
    // "2023/May". That path later places the output and finds the mask, and its being empty marks
    // the folder the user named.
    void addFolder(const QString& folder, const QString& subfolder)
    {
        // QDir lists an unreadable folder as empty; opening it tells why.
        if (DIR* handle = ::opendir(QFile::encodeName(folder).constData())) {
            ::closedir(handle);
        } else {
            // The folder stands in as a source with a problem. For a subfolder, this also makes
            // the caller count it as something found, so the parent isn't reported as holding no
            // photos on top.
            m_sources.push_back(
                { folder, subfolder, EraseTexts::tr("couldn't read the folder: %1").arg(systemError(errno)) });
            return;
        }
        const QDir dir(folder);
        const bool leftOut = m_leaveOut.contains(QFileInfo(folder).canonicalFilePath());
        bool any = false;
        if (!leftOut) {
            // Sorted by name, so that runs over the same files plan them in the same order. Hidden
            // files aren't listed.
            for (const QFileInfo& file : dir.entryInfoList(QDir::Files, QDir::Name)) {
                if (isMask(file))
                    continue;
                if (!isPhoto(file)) {
                    // Named as an image and none: worth a word when asked.
                    if (namedAsImage(file))
                        m_notes += EraseTexts::tr("%1: left out: not an image, though named as one")
                                       .arg(Console::name(dir.filePath(file.fileName())));
                    continue;
                }
                m_sources.push_back({ dir.filePath(file.fileName()), subfolder, {} });
                any = true;
            }
        }
        if (m_request.recursive) {
            // Links to folders aren't followed: one pointing back to a parent would make the
            // recursion go round in circles.
            for (const QFileInfo& child :
                dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
                // Skipped without a word, as the user didn't name it. With -o photos/out inside
                // photos, an earlier run's results are thus not erased again.
                if (m_leaveOut.contains(child.canonicalFilePath()))
                    continue;
                // addFolder() returns nothing, so a grown list is how a subfolder shows that it
                // brought a photo or a problem.
                const size_t before = m_sources.size();
                addFolder(dir.filePath(child.fileName()),
                    subfolder.isEmpty() ? child.fileName() : subfolder + QLatin1Char('/') + child.fileName());
                any = any || m_sources.size() > before;
            }
        }
        // Said only for the folder the user named; an empty subfolder passes silently.
        if (!any && subfolder.isEmpty() && !leftOut)
            m_sources.push_back({ folder, subfolder, EraseTexts::tr("the folder holds no photos") });
    }

    const EraseRequest& m_request;
    QHash<QString, QString> m_leaveOut; // folder, why its files are none of the photos
    std::vector<Source> m_sources;
    QStringList m_notes;
};

// The names of --from: one a line (a carriage return before the newline
// dropped), or NUL-terminated; empty entries are none.
std::optional<QStringList> readList(const QString& path, bool nullSeparated, QString* problem)
{
    QFile file;
    // The comma expression sets the name and then opens, so that both branches yield whether it
    // worked. A file really called "-" can be given as "./-".
    const bool opened = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                   : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        *problem = EraseTexts::tr("couldn't read the list %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringList names;
    // A final newline leaves an empty last entry, which is dropped: "a.jpg\r\nb.jpg\n" gives a.jpg
    // and b.jpg. With NUL as the separator a carriage return stays, since it may belong to the
    // name.
    for (QByteArray entry : bytes.split(nullSeparated ? '\0' : '\n')) {
        if (!nullSeparated && entry.endsWith('\r'))
            entry.chop(1);
        if (!entry.isEmpty())
            names += QFile::decodeName(entry);
    }
    return names;
}

// --format wins; otherwise the photo's own suffix is used as it is written, capitals included, if
// the writer knows it, and png if not.
QString outputExtension(const EraseRequest& request, const QString& photo)
{
    if (!request.format.isEmpty())
        return request.format;
    const QString suffix = QFileInfo(photo).suffix();
    return ImageWriter::formatOf(photo) ? suffix : QStringLiteral("png");
}

// The files of one folder by their name before the extension.
class MaskFolders {
public:
    // Reads a folder on first request and answers from memory afterwards, so a thousand photos
    // cost one listing. The reference points into the cache, and a later call may move its
    // entries: copy what you need before asking for another folder.
    const QHash<QString, QStringList>& byName(const QString& folder)
    {
        const auto found = m_folders.constFind(folder);
        if (found != m_folders.cend())
            return *found;
        QHash<QString, QStringList> masks;
        // Hidden files are listed here because a photo named with a leading dot has a mask that
        // starts with a dot too. A missing folder gives an empty list.
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo& file : files)
            masks[file.completeBaseName()].append(QDir(folder).filePath(file.fileName()));
        return *m_folders.insert(folder, masks);
    }

private:
    QHash<QString, QHash<QString, QStringList>> m_folders;
};

// Returns the mask's path, or an empty string with *problem set. Exactly one match is accepted:
// with IMG_1.png and IMG_1.tif both in the folder, it reports the two rather than choosing.
QString findMask(MaskFolders& folders, const EraseRequest& request, const Source& source, QString* problem)
{
    // The recipe holds every photo's masks.
    if (!request.recipeFile.isEmpty())
        return request.recipeFile;
    if (!request.maskFile.isEmpty())
        return request.maskFile;
    const QFileInfo info(source.photo);
    // Without a masks folder the photo's own folder is searched. With one, the subfolder is
    // mirrored: for a photo in subfolder 2023 and --masks m, the search is in m/2023.
    QString folder = request.masksFolder.isEmpty() ? info.path() : request.masksFolder;
    if (!request.masksFolder.isEmpty() && !source.subfolder.isEmpty())
        folder = QDir(folder).filePath(source.subfolder);
    const QString name = info.completeBaseName() + request.maskSuffix;
    QStringList candidates = folders.byName(folder).value(name);
    // A masks folder that also holds the photos must not offer a photo as its own mask.
    candidates.removeIf([&](const QString& candidate) { return QFileInfo(candidate) == info; });
    if (candidates.isEmpty())
        *problem = EraseTexts::tr("no mask named %1.* in %2").arg(name, folder);
    else if (candidates.size() > 1)
        *problem
            = EraseTexts::tr("more than one mask for it in %1: %2")
                  .arg(folder,
                      candidates.replaceInStrings(folder + QLatin1Char('/'), QString()).join(QStringLiteral(", ")));
    else
        return candidates.first();
    return {};
}

// Whether the output may be written, known before anything is read.
void checkOutput(const EraseRequest& request, EraseTask& task)
{
    // A task that already failed keeps its first reason.
    if (!task.problem.isEmpty())
        return;
    // The conditional picks the field to fill: a skip and a refusal carry their text in different
    // members of the task.
    if (const std::optional<ErasePlan::ExistingOutput> existing
        = ErasePlan::existingOutput(task, request.overwrite, request.skipExisting))
        (existing->skipped ? task.skipped : task.problem) = existing->message;
}

} // namespace

namespace ErasePlan {

ErasePlanResult make(const EraseRequest& request)
{
    ErasePlanResult plan;
    if (!request.isBatch()) {
        // value(0) gives an empty string for an empty list, where an index would be out of bounds.
        EraseTask task { request.photos.value(0), request.mask, request.output, {}, {} };
        if (!QFileInfo::exists(task.photo))
            task.problem = missingPhoto(task.photo);
        checkOutput(request, task);
        plan.tasks.push_back(task);
        return plan;
    }

    QStringList names = request.photos;
    if (!request.listFile.isEmpty()) {
        // readList() writes its message straight into plan.failure, and the plan goes back without
        // tasks.
        const std::optional<QStringList> listed = readList(request.listFile, request.nullSeparated, &plan.failure);
        if (!listed)
            return plan;
        names += *listed;
    }
    Gatherer gatherer(request);
    for (const QString& name : names)
        gatherer.add(name);

    MaskFolders masks;
    // Output paths already claimed by photos of this run.
    QSet<QString> outputs;
    const QDir outputFolder(request.output);
    for (const Source& source : gatherer.take()) {
        EraseTask task;
        task.photo = source.photo;
        task.problem = source.problem;
        // The base name runs to the last dot, so "a.b.jpg" with --format png becomes "a.b.png".
        const QString name
            = QFileInfo(source.photo).completeBaseName() + QLatin1Char('.') + outputExtension(request, source.photo);
        task.output
            = outputFolder.filePath(source.subfolder.isEmpty() ? name : source.subfolder + QLatin1Char('/') + name);
        if (task.problem.isEmpty() && !QFileInfo::exists(task.photo))
            task.problem = missingPhoto(task.photo);
        if (task.problem.isEmpty())
            task.mask = findMask(masks, request, source, &task.problem);
        // Made absolute and cleaned as text, because the file usually doesn't exist yet and a
        // canonical path would then be empty.
        const QString key = QDir::cleanPath(QFileInfo(task.output).absoluteFilePath());
        // With --format png, a.jpg and a.tif would both become a.png: the first keeps the path and
        // the second gets this problem.
        if (task.problem.isEmpty() && outputs.contains(key))
            task.problem = EraseTexts::tr("another photo of this run is written to %1").arg(task.output);
        // A photo that failed claims nothing, so one without a mask doesn't block another with the
        // same output name.
        if (task.problem.isEmpty())
            outputs.insert(key);
        // Runs after the claim, so a photo about to be skipped still holds its path against a
        // second one.
        checkOutput(request, task);
        plan.tasks.push_back(task);
    }
    plan.leftOut = gatherer.takeNotes();
    return plan;
}

std::optional<ExistingOutput> existingOutput(const EraseTask& task, bool overwrite, bool skipExisting)
{
    if (overwrite)
        return std::nullopt;
    const QFileInfo output(task.output);
    // exists() follows links and is false for a dangling one; isSymLink() catches that case, so
    // the link isn't taken for a free name.
    if (!output.exists() && !output.isSymLink())
        return std::nullopt;
    const QString name = Console::name(task.output);
    const bool link = output.isSymLink();
    // Tested ahead of skipExisting, so an output that is the photo itself is a problem even with
    // --skip-existing, not a skip.
    if (sameFile(task.photo, task.output))
        return ExistingOutput { false,
            link ? EraseTexts::tr("%1 is a symbolic link to the photo itself: won't write over it without --overwrite")
                       .arg(name)
                 : EraseTexts::tr("won't write over the photo itself without --overwrite") };
    const QString target = Console::name(output.symLinkTarget());
    if (skipExisting)
        return ExistingOutput { true,
            link ? EraseTexts::tr("%1 exists (a symbolic link to %2)").arg(name, target)
                 : EraseTexts::tr("%1 exists").arg(name) };
    return ExistingOutput { false,
        link ? EraseTexts::tr(
            "%1 already exists as a symbolic link to %2 (--overwrite replaces the link, --skip-existing keeps it)")
                   .arg(name, target)
             : EraseTexts::tr("%1 already exists (--overwrite replaces it, --skip-existing keeps it)").arg(name) };
}

// Meant for a path whose exists() test has failed: a symbolic link found here is therefore one
// whose target is gone.
QString missingPhoto(const QString& photo)
{
    const QFileInfo info(photo);
    if (info.isSymLink())
        return EraseTexts::tr("the photo is a symbolic link to %1, which doesn't exist")
            .arg(Console::name(info.symLinkTarget()));
    return EraseTexts::tr("the photo doesn't exist");
}

QString missingMask(const QString& mask)
{
    const QFileInfo info(mask);
    if (info.isSymLink())
        return EraseTexts::tr("the mask %1 is a symbolic link to %2, which doesn't exist")
            .arg(Console::name(mask), Console::name(info.symLinkTarget()));
    return EraseTexts::tr("the mask %1 doesn't exist").arg(Console::name(mask));
}

} // namespace ErasePlan
