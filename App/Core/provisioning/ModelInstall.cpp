// Installing a network file: compile beside the installed one, sync, rename;
// the custom marker; leftovers of a crash; the chosen file's digest.

#include "provisioning/ModelInstall.h"

#include "erase/Inpainter.h"
#include "network/Lama.h"
#include "network/LamaLibrary.h"
#include "platform/UnlockedLeftovers.h"
#include "platform/WriteAll.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A chosen file is hashed in pieces of this size.
constexpr qint64 chunkSize = 1 << 20;

// Free space can only be asked of a folder that exists; the data folder may not yet.
QString nearestExistingFolder(const QString& path)
{
    // Absolute and cleaned first, so that each step up in the loop below is a real parent and a
    // relative path can't end early at ".".
    QString folder = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo::exists(folder) && folder != QDir::rootPath())
        folder = QFileInfo(folder).path();
    return folder;
}

// A size with one decimal in KB below a megabyte, MB below a gigabyte and so
// on. What is needed is rounded up and what is free down: a need larger than
// the free space then never reads the same as it.
enum class Rounding { Up, Down };
QString sizeText(qint64 bytes, Rounding rounding)
{
    struct Unit {
        qint64 size;
        const char* text;
    };
    // Ordered from the largest unit down, because the search below takes the first one that fits.
    // The texts are only marked for translation here and translated when the result is put
    // together.
    static const Unit units[] = {
        { 1'000'000'000'000, QT_TRANSLATE_NOOP("Kestro", "%1 TB") },
        { 1'000'000'000, QT_TRANSLATE_NOOP("Kestro", "%1 GB") },
        { 1'000'000, QT_TRANSLATE_NOOP("Kestro", "%1 MB") },
        { 1'000, QT_TRANSLATE_NOOP("Kestro", "%1 KB") },
    };
    const qint64 size = std::max<qint64>(bytes, 0);
    // The search stops short of the last entry, so a size that fits no larger unit falls through
    // to KB and `unit` always points into the table: 512 bytes rounded up read as 0.6 KB.
    const Unit* unit = std::find_if(
        std::begin(units), std::end(units) - 1, [&](const Unit& candidate) { return size >= candidate.size; });
    const qint64 tenth = unit->size / 10;
    // Counted in whole tenths with integers, so the direction of rounding is exact. 1,234,567,890
    // bytes with a tenth of 100,000,000 give 13 tenths (1.3 GB) rounded up and 12 tenths (1.2 GB)
    // rounded down.
    const qint64 tenths = rounding == Rounding::Up ? (size + tenth - 1) / tenth : size / tenth;
    return QCoreApplication::translate("Kestro", unit->text).arg(QLocale().toString(double(tenths) / 10.0, 'f', 1));
}

// Marks the network about to be installed as the user's own, atomically.
std::optional<QString> writeCustomMarker(const QString& path, const QByteArray& digest)
{
    // QSaveFile writes to a temporary file and puts it in place at commit(), so an earlier marker
    // stays whole if anything before that fails.
    QSaveFile marker(path);
    const QByteArray text = digest + '\n';
    if (!marker.open(QIODevice::WriteOnly) || marker.write(text) != text.size()) {
        // Read before cancelWriting(), which puts its own text in place of the real cause.
        const QString reason = marker.errorString();
        marker.cancelWriting();
        return reason;
    }
    if (!marker.commit())
        return marker.errorString();
    return std::nullopt;
}

QString unreadableChosenFile(const QString& reason)
{
    return QCoreApplication::translate("Kestro", "Couldn't read the chosen file: %1.").arg(reason);
}

} // namespace

namespace ModelInstall {

// Gives 36 characters, upper-case hexadecimal digits and hyphens, which is the form the download
// pattern in removeLeftovers accepts.
QString uuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Goes through the file system's own encoding, so that std::filesystem and Qt name the same file
// even when the path isn't plain ASCII.
std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString errorText(const std::error_code& error)
{
    return QString::fromLocal8Bit(error.message());
}

QString errnoText(int number)
{
    return errorText(std::error_code(number, std::generic_category()));
}

QString folderFailure(const QString& folder, const QString& reason)
{
    return QCoreApplication::translate("Kestro", "Couldn't write into the folder %1: %2.").arg(folder, reason);
}

QString uncreatableFolder(const QString& folder, const std::error_code& error)
{
    return QCoreApplication::translate("Kestro", "Couldn't create the folder %1: %2.").arg(folder, errorText(error));
}

std::optional<QString> unwritableFolder(const QString& folder)
{
    std::error_code error;
    std::filesystem::create_directories(fsPath(folder), error);
    // A folder that was there already also counts as created, since create_directories reports no
    // error for it. This is kept apart from `error`, which a failed open below overwrites, and
    // tells afterwards which of the two steps failed.
    const bool created = !error;
    if (created) {
        // Permission bits don't tell (root ignores them, ACLs add to them); a file does.
        const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.write-test-") + uuidText());
        // O_EXCL with a fresh name makes sure the probe is a new file, so the unlink below can't
        // remove anything that was there before.
        const int descriptor = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor >= 0) {
            ::close(descriptor);
            ::unlink(probe.constData());
            return std::nullopt;
        }
        error = std::error_code(errno, std::generic_category());
    }
    // Either step can meet a read-only filesystem, so this is asked before the two are told apart.
    if (error.value() == EROFS)
        return QCoreApplication::translate("Kestro", "The folder %1 is read-only, so the model can't be stored there.")
            .arg(folder);
    if (!created)
        return uncreatableFolder(folder, error);
    return folderFailure(folder, errorText(error));
}

QString folderInTheWay(const QString& target)
{
    // Deleting the folder a link leads to would lose whatever it holds: the link is what must go.
    const QFileInfo info(target);
    if (info.isSymLink())
        return QCoreApplication::translate(
            "Kestro", "%1, where the model file belongs, is a link to the folder %2. Remove the link, then try again.")
            .arg(target, info.symLinkTarget());
    return QCoreApplication::translate(
        "Kestro", "There is a folder at %1, where the model file belongs. Move or delete that folder, then try again.")
        .arg(target);
}

// Needs are first summed per filesystem and only then compared with the free space; checked one by
// one, two needs of 200 MB would both pass with 300 MB free. An empty result means that no
// shortage was found.
QString spaceProblem(const QList<std::pair<QString, qint64>>& needs)
{
    QList<std::pair<QStorageInfo, qint64>> filesystems;
    QStringList folders;
    for (const auto& [folder, needed] : needs) {
        const QStorageInfo storage(nearestExistingFolder(folder));
        // A folder whose filesystem can't be determined is left out rather than reported as full.
        if (!storage.isValid())
            continue;
        const auto same = std::find_if(filesystems.begin(), filesystems.end(),
            [&](const auto& known) { return known.first.rootPath() == storage.rootPath(); });
        if (same != filesystems.end()) {
            same->second += needed;
        } else {
            filesystems.append({ storage, needed });
            // Kept in step with `filesystems`: the same index gives the folder to name, which is
            // the first one listed on that filesystem.
            folders.append(folder);
        }
    }
    for (qsizetype i = 0; i < filesystems.size(); ++i) {
        const auto& [storage, needed] = filesystems[i];
        const qint64 available = storage.bytesAvailable();
        // A negative value means the free space is unknown, which isn't treated as a shortage.
        // Exactly as much as needed is enough.
        if (available >= 0 && available < needed)
            return QCoreApplication::translate("Kestro", "There isn't enough free space in %1 (%2 needed, %3 free).")
                .arg(folders[i], sizeText(needed, Rounding::Up), sizeText(available, Rounding::Down));
    }
    return {};
}

std::optional<InstallProblem> compileInto(const QString& file, const QString& shownAs, const QString& stagingPath,
    const QString& target, const QByteArray& customDigest, const std::atomic<bool>& abandoned,
    std::shared_ptr<LamaNetwork>& network)
{
    // Without the network's code nothing can be compiled, and the file is not at fault.
    if (const std::optional<QString> missing = LamaLibrary::problem())
        return InstallProblem { false, *missing };
    const QString folder = QFileInfo(target).path();
    std::error_code error;
    std::filesystem::create_directories(fsPath(folder), error);
    if (error)
        return InstallProblem { false, uncreatableFolder(folder, error) };

    // Unbuffered, so that every write of the compile step reports a full disk at once.
    QFile staging(stagingPath);
    // NewOnly refuses a name that already exists, so the cleanup at the end only ever removes a
    // file this call created.
    if (!staging.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return InstallProblem { false, folderFailure(folder, staging.errorString()) };
    const QString marker = folder + QLatin1Char('/') + customMarkerName;
    // The steps run inside a lambda so that every failure from here on, whichever step it comes
    // from, passes through the one cleanup below.
    const std::optional<InstallProblem> problem = [&]() -> std::optional<InstallProblem> {
        if (const std::optional<QString> failure
            = Inpainter::failureOf([&] { network = Lama::compile(file, staging); })) {
            // Asked before the file is blamed: a compile that broke off because its output
            // couldn't be written says nothing about the input.
            if (staging.error() != QFileDevice::NoError)
                return InstallProblem { false, folderFailure(folder, staging.errorString()) };
            // Whether the text names the file is looked up in the original text, before the path
            // is replaced. If `file` is C and `shownAs` is P, "C is damaged" becomes "P is
            // damaged" with namesFile set, and ModelManager then puts no sentence of its own
            // before it.
            return InstallProblem { true, QString(*failure).replace(file, shownAs), failure->contains(file) };
        }
        // The rename is durable only if the bytes reached the disk first.
        if (::fsync(staging.handle()) != 0)
            return InstallProblem { false, folderFailure(folder, errnoText(errno)) };
        staging.close();
        // ModelManager's destructor sets the flag, so no text is needed. If it does so just after
        // this check, it also removes the staging file: the rename below has then either happened
        // already or fails for want of its source.
        if (abandoned)
            return InstallProblem { false, QString() };
        // Noted before the marker is written. If the rename fails, only a marker that wasn't there
        // before may go; otherwise a custom network that stays installed would lose its mark.
        const bool markedBefore = QFileInfo::exists(marker);
        if (!customDigest.isEmpty()) {
            if (const std::optional<QString> reason = writeCustomMarker(marker, customDigest))
                return InstallProblem { false, folderFailure(folder, *reason) };
        }
        std::filesystem::rename(fsPath(staging.fileName()), fsPath(target), error);
        if (error) {
            if (!markedBefore)
                QFile::remove(marker);
            return InstallProblem { false,
                QCoreApplication::translate("Kestro", "Couldn't install the network as %1: %2.")
                    .arg(target, errorText(error)) };
        }
        // Only after the rename: a stop between the two leaves the published network marked as
        // custom, not a custom one unmarked.
        if (customDigest.isEmpty())
            QFile::remove(marker);
        return std::nullopt;
    }();
    if (problem) {
        staging.close();
        QFile::remove(staging.fileName());
        // The compile may have succeeded before a later step failed; the caller must not be handed
        // a network that isn't the installed one.
        network.reset();
    }
    return problem;
}

// Reports by throwing, as loadChecked does, so ModelManager calls both inside Inpainter::failureOf
// and gets the failure as text.
void checkWorkingSize(const LamaNetwork& network)
{
    if (LamaIO::discover(network).size != Inpainter::workingSize)
        throw LamaError { QCoreApplication::translate("Kestro", "The model doesn't work on 512 × 512 pictures.") };
}

// Returns a network that is never null, or throws; a null result from the load is turned into an
// error here so that the size check can dereference it.
std::shared_ptr<LamaNetwork> loadChecked(const QString& path)
{
    std::shared_ptr<LamaNetwork> network = Lama::load(path);
    if (!network)
        throw LamaError { QCoreApplication::translate("Kestro", "The network file couldn't be read.") };
    checkWorkingSize(*network);
    return network;
}

// Null is accepted because ModelManager also calls this after a failed load or install, when there
// is no network to prepare.
void prepareForErasing(const std::shared_ptr<LamaNetwork>& network)
{
    if (network)
        Lama::makeBFloat16Copy(*network);
}

void removeLeftovers(const QString& dataFolder)
{
    // The pattern below covers both names startInstall makes, the staging file and the "-chosen"
    // copy, but not the installed LaMa.pt, which has no leading dot. Names with a leading dot are
    // listed only because QDir::Hidden is given.
    const QDir data(dataFolder);
    for (const QString& name : data.entryList({ QStringLiteral(".LaMa-*.pt") }, QDir::Files | QDir::Hidden))
        QFile::remove(data.filePath(name));

    // Stricter than the wildcard passed below: "kestro-notes.pt" fits the wildcard but not this
    // pattern.
    static const QRegularExpression downloadName(QStringLiteral("^kestro-[0-9A-F-]{36}\\.pt$"));
    // The temporary folder is everyone's: only downloads whose lock nobody holds go.
    removeUnlockedLeftovers(QDir::tempPath(), QStringLiteral("kestro-*.pt"), downloadName);
}

ChosenFile readChosenFile(const QString& path, const QString& copyPath, const QString& dataFolder)
{
    // Not waiting for a pipe's writer: a pipe is refused below, never read.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return { {}, unreadableChosenFile(errnoText(errno)) };
    const auto closeFile = qScopeGuard([descriptor] { ::close(descriptor); });
    struct stat status { };
    // Asked of the open descriptor, not of the path, so what is checked is the very file read
    // below, even if the path is replaced meanwhile.
    if (::fstat(descriptor, &status) != 0)
        return { {}, unreadableChosenFile(errnoText(errno)) };
    if (!S_ISREG(status.st_mode))
        return { {}, unreadableChosenFile(QCoreApplication::translate("Kestro", "Not a regular file")) };
    // The copy and the network compiled from it are in the data folder at once.
    const qint64 size = status.st_size;
    // The same folder is listed twice so that spaceProblem adds the two needs up: a chosen file of
    // 200 MB asks for 400 MB. The compiled network is taken to be as large as the chosen file.
    if (const QString problem = spaceProblem({ { dataFolder, size }, { dataFolder, size } }); !problem.isEmpty())
        return { {}, problem };

    const QString folder = QFileInfo(copyPath).path();
    const QByteArray copyName = QFile::encodeName(copyPath);
    const int copy = ::open(copyName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (copy < 0)
        return { {}, folderFailure(folder, errnoText(errno)) };
    // Set only once the end of the file is reached, so every earlier return from the loop makes
    // the guard below remove the partial copy.
    bool complete = false;
    const auto closeCopy = qScopeGuard([&] {
        ::close(copy);
        if (!complete)
            ::unlink(copyName.constData());
    });
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(chunkSize);
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        // A read interrupted by a signal has failed at nothing and is simply repeated.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return { {}, unreadableChosenFile(errnoText(errno)) };
        if (count == 0)
            break;
        // The digest and the copy are fed from the same buffer, so the digest describes the copy
        // even if the chosen file is being changed during the read.
        hash.addData(QByteArrayView(buffer.data(), count));
        if (const int cause = writeAll(copy, buffer.data(), count))
            return { {}, folderFailure(folder, errnoText(cause)) };
    }
    complete = true;
    // toHex() gives lower case, and installFromFile lowers the pinned digest to match before
    // comparing the two.
    return { hash.result().toHex(), {} };
}

namespace {
// Guards the hook, which may be set on one thread while the network thread fetches it.
std::mutex hookMutex;
std::function<void(const QString&)> chosenFileReadHook;
} // namespace

void setChosenFileReadHook(std::function<void(const QString& path)> hook)
{
    const std::lock_guard lock(hookMutex);
    chosenFileReadHook = std::move(hook);
}

void runChosenFileReadHook(const QString& path)
{
    // Copied under the lock and called after it is released, so a slow hook holds up no one who
    // sets another, and a hook may itself call setChosenFileReadHook without a deadlock.
    std::function<void(const QString&)> hook;
    {
        const std::lock_guard lock(hookMutex);
        hook = chosenFileReadHook;
    }
    // Calling an empty std::function would throw, and the hook is empty unless one has been set.
    if (hook)
        hook(path);
}

} // namespace ModelInstall
