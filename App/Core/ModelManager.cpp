#include "ModelManager.h"

#include "GuiThread.h"
#include "Inpainter.h"
#include "Lama.h"
#include "NetworkThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A function, not a constant: the text is looked up in the language installed at start.
QString downloadFailure()
{
    return QCoreApplication::translate("Kestro", "The download failed: ");
}
QString storeFailure()
{
    return QCoreApplication::translate("Kestro", "Couldn't store the downloaded model: ");
}
QString compileFailure()
{
    return QCoreApplication::translate("Kestro", "The downloaded file isn't a valid TorchScript model: ");
}
QString checksumFailure()
{
    return QCoreApplication::translate("Kestro", "The downloaded file doesn't match the expected checksum.");
}

// Beside the installed network while it is one the user chose rather than the published one.
const QString customMarkerName = QStringLiteral("LaMa.custom");

// The body is read in pieces of this size, and Qt holds at most readBufferSize
// of it unread, so a 200 MB network never sits in memory.
constexpr qint64 chunkSize = 1 << 20;
constexpr qint64 readBufferSize = 4 << 20;

ModelManager::State plain(ModelManager::State::Kind kind)
{
    ModelManager::State state;
    state.kind = kind;
    return state;
}

QString uuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString describe(const std::error_code& error)
{
    return QString::fromLocal8Bit(error.message());
}

QString describeErrno(int number)
{
    return describe(std::error_code(number, std::generic_category()));
}

int httpStatus(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// -1 when the server announced no length.
qint64 announcedLength(const QNetworkReply& reply)
{
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

// Free space can only be asked of a folder that exists; the data folder may not yet.
QString nearestExistingFolder(const QString& path)
{
    QString folder = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo::exists(folder) && folder != QDir::rootPath())
        folder = QFileInfo(folder).path();
    return folder;
}

QString megabytes(qint64 bytes)
{
    return QString::number((bytes + 999'999) / 1'000'000);
}

// Runs `work` and returns the description of what it threw, if it threw.
std::optional<QString> failureOf(const std::function<void()>& work)
{
    QString description;
    try {
        work();
        return std::nullopt;
    } catch (const LamaError& error) {
        description = error.message;
    } catch (const std::exception& exception) {
        description = QString::fromUtf8(exception.what());
    } catch (...) { }
    return description.isEmpty() ? QCoreApplication::translate("Kestro", "An unknown error occurred.") : description;
}

// Each folder with the bytes it must take: folders on one filesystem share
// its free space, so their needs add up. Returns the first shortage found.
QString spaceProblem(const QList<std::pair<QString, qint64>>& needs)
{
    QList<std::pair<QStorageInfo, qint64>> filesystems;
    QStringList folders;
    for (const auto& [folder, needed] : needs) {
        const QStorageInfo storage(nearestExistingFolder(folder));
        if (!storage.isValid())
            continue;
        const auto same = std::find_if(filesystems.begin(), filesystems.end(),
            [&](const auto& known) { return known.first.rootPath() == storage.rootPath(); });
        if (same != filesystems.end()) {
            same->second += needed;
        } else {
            filesystems.append({ storage, needed });
            folders.append(folder);
        }
    }
    for (qsizetype i = 0; i < filesystems.size(); ++i) {
        const auto& [storage, needed] = filesystems[i];
        const qint64 available = storage.bytesAvailable();
        if (available >= 0 && available < needed)
            return QCoreApplication::translate(
                "Kestro", "There isn't enough free space in %1 (%2 MB needed, %3 MB free).")
                .arg(folders[i], megabytes(needed), megabytes(available));
    }
    return {};
}

QString folderFailure(const QString& folder, const QString& reason)
{
    return QCoreApplication::translate("Kestro", "Couldn't write into the folder %1: %2.").arg(folder, reason);
}

// What went wrong in an install: the file itself, or the data folder.
struct InstallProblem {
    bool fileAtFault = false;
    QString description;
};

// Marks the network about to be installed as the user's own, atomically.
std::optional<QString> writeCustomMarker(const QString& path, const QByteArray& digest)
{
    QSaveFile marker(path);
    const QByteArray text = digest + '\n';
    if (!marker.open(QIODevice::WriteOnly) || marker.write(text) != text.size()) {
        const QString reason = marker.errorString();
        marker.cancelWriting();
        return reason;
    }
    if (!marker.commit())
        return marker.errorString();
    return std::nullopt;
}

// Compiles `file` into `stagingPath` beside `target`, then renames it over
// `target`: rename is atomic within one filesystem, so the installed network
// is never half-written and a failure leaves the previous one in place. A
// custom network (a `customDigest`) is marked before it takes the place of
// the installed one and a published one unmarked after, so a custom network
// is never taken for the published one, whatever moment the program stops at.
// An install abandoned meanwhile (the program quits) leaves the installed
// network alone. `network` receives the network as compiled.
std::optional<InstallProblem> compileInto(const QString& file, const QString& stagingPath, const QString& target,
    const QByteArray& customDigest, const std::atomic<bool>& abandoned, std::shared_ptr<LamaNetwork>& network)
{
    const QString folder = QFileInfo(target).path();
    std::error_code error;
    std::filesystem::create_directories(fsPath(folder), error);
    if (error)
        return InstallProblem { false,
            QCoreApplication::translate("Kestro", "Couldn't create the folder %1: %2.").arg(folder, describe(error)) };

    // Unbuffered, so that every write of the compile step reports a full disk at once.
    QFile staging(stagingPath);
    if (!staging.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return InstallProblem { false, folderFailure(folder, staging.errorString()) };
    const QString marker = folder + QLatin1Char('/') + customMarkerName;
    const std::optional<InstallProblem> problem = [&]() -> std::optional<InstallProblem> {
        if (const std::optional<QString> failure = failureOf([&] { network = Lama::compile(file, staging); })) {
            if (staging.error() != QFileDevice::NoError)
                return InstallProblem { false, folderFailure(folder, staging.errorString()) };
            return InstallProblem { true, *failure };
        }
        // The rename is durable only if the bytes reached the disk first.
        if (::fsync(staging.handle()) != 0)
            return InstallProblem { false, folderFailure(folder, describeErrno(errno)) };
        staging.close();
        if (abandoned)
            return InstallProblem { false, QString() };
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
                    .arg(target, describe(error)) };
        }
        if (customDigest.isEmpty())
            QFile::remove(marker);
        return std::nullopt;
    }();
    if (problem) {
        staging.close();
        QFile::remove(staging.fileName());
        network.reset();
    }
    return problem;
}

// A network of another working size would fail every erase, so it fails here instead.
void checkWorkingSize(const LamaNetwork& network)
{
    if (LamaIO::discover(network).size != Inpainter::workingSize)
        throw LamaError { QCoreApplication::translate("Kestro", "The model doesn't work on 512 × 512 pictures.") };
}

// Loads the installed network and checks that the inpainter can use it.
std::shared_ptr<LamaNetwork> loadChecked(const QString& path)
{
    std::shared_ptr<LamaNetwork> network = Lama::load(path);
    if (!network)
        throw LamaError { QCoreApplication::translate("Kestro", "The network file couldn't be read.") };
    checkWorkingSize(*network);
    return network;
}

// Makes what the first erase would otherwise wait for (the reduced-precision
// copy), before ready is posted: launch to ready stays well under a second,
// and an erase pressed at ready no longer waits behind it.
void prepareForErasing(const std::shared_ptr<LamaNetwork>& network)
{
    if (network)
        Lama::prepare(*network);
}

// Files a crash left behind: compiled networks that never reached their
// rename, and downloads in the temporary folder that no running copy holds.
// Called only while no other copy of the program uses the data folder.
void removeLeftovers(const QString& dataFolder)
{
    const QDir data(dataFolder);
    for (const QString& name : data.entryList({ QStringLiteral(".LaMa-*.pt") }, QDir::Files | QDir::Hidden))
        QFile::remove(data.filePath(name));

    static const QRegularExpression downloadName(QStringLiteral("^kestro-[0-9A-F-]{36}\\.pt$"));
    const QDir temporary(QDir::tempPath());
    for (const QFileInfo& info :
        temporary.entryInfoList({ QStringLiteral("kestro-*.pt") }, QDir::Files | QDir::Hidden)) {
        // The temporary folder is everyone's: only our own plain files, and
        // only those whose download lock nobody holds.
        if (!downloadName.match(info.fileName()).hasMatch() || info.isSymLink() || info.ownerId() != ::geteuid())
            continue;
        const QByteArray path = QFile::encodeName(info.filePath());
        const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(descriptor);
    }
}

// A chosen file as read: its digest, or why it couldn't be read or stored.
struct ChosenFile {
    QByteArray digest; // lower-case hexadecimal
    QString problem;
};

QString unreadableChosenFile(const QString& reason)
{
    return QCoreApplication::translate("Kestro", "Couldn't read the chosen file: %1.").arg(reason);
}

// Hashes a chosen file, after checking that it is a regular file (a pipe or a
// device could keep the reader waiting forever, and the import reads only
// regular files too) and that the data folder has room for its compiled copy.
ChosenFile readChosenFile(const QString& path, const QString& dataFolder)
{
    // Not waiting for a pipe's writer: a pipe is refused below, never read.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return { {}, unreadableChosenFile(describeErrno(errno)) };
    const auto closeFile = qScopeGuard([descriptor] { ::close(descriptor); });
    struct stat status { };
    if (::fstat(descriptor, &status) != 0)
        return { {}, unreadableChosenFile(describeErrno(errno)) };
    if (!S_ISREG(status.st_mode))
        return { {}, unreadableChosenFile(QCoreApplication::translate("Kestro", "Not a regular file")) };
    if (const QString problem = spaceProblem({ { dataFolder, qint64(status.st_size) } }); !problem.isEmpty())
        return { {}, problem };

    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(chunkSize);
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return { {}, unreadableChosenFile(describeErrno(errno)) };
        if (count == 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), count));
    }
    return { hash.result().toHex(), {} };
}

} // namespace

ModelManager::ModelManager(LamaSource source, QString dataFolder, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_dataFolder(std::move(dataFolder))
    , m_instanceLock(m_dataFolder, [this] { removeLeftovers(m_dataFolder); })
{
    if (QFileInfo::exists(compiledURL()))
        loadModel();
}

// How an install ended: installed, failed with its text, or stopped at a
// chosen file whose digest differs, for the user to decide.
struct ModelManager::InstallOutcome {
    enum Kind { Installed, Failed, Differs };
    Kind kind = Installed;
    QString message;
    // Installed: the network as compiled, which is the one now installed:
    // it is checked and used as it is, not read back from the file.
    std::shared_ptr<LamaNetwork> network;
    std::optional<QString> loadProblem;
};

// What an install writes until it ends, known here so that quitting can
// remove it without waiting for a compile that cannot be interrupted.
struct ModelManager::InstallFiles {
    QString download; // the downloaded file being installed, which is ours to remove
    int downloadLock = -1;
    QString staging; // the compiled network before its rename
    std::atomic<bool> abandoned = false;
};

ModelManager::~ModelManager()
{
    dropTransfer();
    for (const std::shared_ptr<InstallFiles>& files : m_installs) {
        files->abandoned = true;
        QFile::remove(files->staging);
        if (!files->download.isEmpty())
            QFile::remove(files->download);
        if (files->downloadLock >= 0)
            ::close(files->downloadLock);
    }
}

QString ModelManager::defaultDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kestro");
}

QString ModelManager::compiledURL() const
{
    return m_dataFolder + QStringLiteral("/LaMa.pt");
}

bool ModelManager::hasInstalledModel() const
{
    return QFileInfo::exists(compiledURL());
}

void ModelManager::download()
{
    if (m_state.kind == State::Downloading || m_state.kind == State::Loading)
        return;
    m_cancelled = false;
    setDownloadProgress(0);
    setState(plain(State::Downloading));

    // Created exclusively and private: the temporary folder is shared with every
    // other user, and an existing file or link there is never followed.
    m_temporaryFile.setFileName(QDir::tempPath() + QStringLiteral("/kestro-") + uuidText() + QStringLiteral(".pt"));
    if (!m_temporaryFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString problem = m_temporaryFile.errorString();
        m_temporaryFile.setFileName(QString());
        fail(storeFailure() + problem);
        return;
    }
    m_temporaryLock = ::dup(m_temporaryFile.handle());
    if (m_temporaryLock >= 0)
        ::flock(m_temporaryLock, LOCK_EX | LOCK_NB);
    m_hash.reset();
    m_received = 0;
    m_spaceChecked = false;

    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_source.url);
    // The length and the digest are those of the file itself, not of a compressed form.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(int(m_transferTimeout.count()));
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(readBufferSize);
    connect(m_reply, &QNetworkReply::readyRead, this, &ModelManager::receive);
    connect(m_reply, &QNetworkReply::finished, this, &ModelManager::finishDownload);
}

void ModelManager::cancelDownload()
{
    m_cancelled = true;
    dropTransfer();
    // A download started over an installed network leaves it as it was.
    showInstalledState();
    setDownloadProgress(0);
}

void ModelManager::deleteModel()
{
    if (m_state.kind == State::Downloading)
        cancelDownload();
    m_model.reset();
    m_customNetwork = false;
    m_loadFailure.reset();
    QFile::remove(compiledURL());
    QFile::remove(m_dataFolder + QLatin1Char('/') + customMarkerName);
    setState(plain(State::NotDownloaded));
    setDownloadProgress(0);
}

void ModelManager::loadModel()
{
    setState(plain(State::Loading));
    QPointer<ModelManager> self(this);
    const QString path = compiledURL();
    NetworkThread::instance().post([self, path] {
        std::shared_ptr<LamaNetwork> network;
        const std::optional<QString> problem = failureOf([&] { network = loadChecked(path); });
        if (problem)
            network.reset();
        prepareForErasing(network);
        postToGuiThread(self, [network, problem](ModelManager& manager) { manager.finishLoad(network, problem); });
    });
}

void ModelManager::installFromFile(const QString& path, CustomFile custom)
{
    if (m_state.kind == State::Downloading || m_state.kind == State::Loading)
        return;
    m_cancelled = false;
    setState(plain(State::Loading));
    QPointer<ModelManager> self(this);
    const std::shared_ptr<InstallFiles> files = startInstall({});
    const QString folder = m_dataFolder;
    const QString target = compiledURL();
    const QByteArray pinned = m_source.sha256.toLower();
    NetworkThread::instance().post([self, files, path, custom, folder, target, pinned] {
        if (files->abandoned)
            return;
        // Hashed here, off the GUI thread, before libtorch ever reads it.
        const ChosenFile chosen = readChosenFile(path, folder);
        InstallOutcome outcome;
        if (!chosen.problem.isEmpty()) {
            outcome = { InstallOutcome::Failed, chosen.problem, {}, {} };
        } else if (chosen.digest != pinned && custom == CustomFile::Ask) {
            outcome = { InstallOutcome::Differs, {}, {}, {} };
        } else if (const std::optional<InstallProblem> problem = compileInto(path, files->staging, target,
                       chosen.digest == pinned ? QByteArray() : chosen.digest, files->abandoned, outcome.network)) {
            const QString prefix = problem->fileAtFault
                ? QCoreApplication::translate("Kestro", "The chosen file isn't a valid TorchScript model: ")
                : QString();
            outcome = { InstallOutcome::Failed, prefix + problem->description, {}, {} };
        } else {
            outcome.loadProblem = failureOf([&] { checkWorkingSize(*outcome.network); });
        }
        if (!outcome.loadProblem)
            prepareForErasing(outcome.network);
        postToGuiThread(
            self, [files, outcome, path](ModelManager& manager) { manager.finishInstall(files, outcome, path); });
    });
}

void ModelManager::receive()
{
    if (!isSuccess(httpStatus(*m_reply))) {
        m_reply->readAll(); // an error page: the finish step reports the status
        return;
    }
    const qint64 expected = expectedLength();
    if (!m_spaceChecked) {
        m_spaceChecked = true;
        const QString problem = checkFreeSpace(expected);
        if (!problem.isEmpty()) {
            fail(storeFailure() + problem);
            return;
        }
    }
    while (m_reply && m_reply->bytesAvailable() > 0) {
        if (!storeChunk(m_reply->read(chunkSize)))
            return;
    }
    // The fraction counts only while the state says downloading: a load that
    // was already running when this download began may have moved it on.
    if (expected > 0 && m_state.kind == State::Downloading)
        setDownloadProgress(std::min(1.0, double(m_received) / double(expected)));
}

// The announced length, or the pinned size when the server announces none
// (0 when neither is known).
qint64 ModelManager::expectedLength() const
{
    const qint64 announced = announcedLength(*m_reply);
    return announced >= 0 ? announced : m_source.size;
}

bool ModelManager::storeChunk(const QByteArray& chunk)
{
    // Without a length from the server, nothing beyond the pinned size is taken.
    if (announcedLength(*m_reply) < 0 && m_source.size > 0 && m_received + chunk.size() > m_source.size) {
        fail(downloadFailure()
            + QCoreApplication::translate("Kestro", "The server sent more than the expected %1 bytes.")
                  .arg(m_source.size));
        return false;
    }
    m_hash.addData(chunk);
    // An unbuffered write reports a full disk here, not at some later flush.
    const qint64 written = m_temporaryFile.write(chunk);
    if (written != chunk.size()) {
        const QString problem = m_temporaryFile.error() != QFileDevice::NoError
            ? m_temporaryFile.errorString()
            : QCoreApplication::translate("Kestro", "Only %1 of %2 bytes could be written.")
                  .arg(std::max<qint64>(written, 0))
                  .arg(chunk.size());
        fail(storeFailure() + problem);
        return false;
    }
    m_received += chunk.size();
    return true;
}

// The download lands in the temporary folder and its compiled copy in the
// data folder; both exist at once while it is compiled.
QString ModelManager::checkFreeSpace(qint64 length) const
{
    if (length <= 0)
        return {};
    return spaceProblem({ { QDir::tempPath(), length }, { m_dataFolder, length } });
}

void ModelManager::finishDownload()
{
    if (!m_reply)
        return;
    receive();
    if (!m_reply)
        return;
    const QString problem = checkDownload();
    if (!problem.isEmpty()) {
        fail(problem);
        return;
    }
    const QString path = m_temporaryFile.fileName();
    m_temporaryFile.close();
    m_temporaryFile.setFileName(QString()); // it belongs to the install step now
    m_reply->deleteLater();
    m_reply = nullptr;
    compileAndInstall(path);
}

// Returns the failure text of a finished transfer, or nothing when the file is
// complete and is the one we asked for.
QString ModelManager::checkDownload()
{
    // A 3xx status that comes with an error is that of a hop that was left: a
    // redirect refused (to plain http, or one too many) or followed to a server
    // that failed. The last hop's error is the news, not the redirect.
    const QNetworkReply::NetworkError error = m_reply->error();
    const int status = httpStatus(*m_reply);
    const bool leftHop = status >= 300 && status <= 399 && error != QNetworkReply::NoError;
    if (status != 0 && !isSuccess(status) && !leftHop)
        return QCoreApplication::translate("Kestro", "The download failed (server answered HTTP %1).").arg(status);
    // Our own aborts disconnect the reply first, so a cancelled reply that still
    // reaches us was stopped by the transfer timeout.
    if (error == QNetworkReply::OperationCanceledError)
        return downloadFailure() + QCoreApplication::translate("Kestro", "The connection timed out.");
    // A body cut short ends with the network's own error too; the byte counts say more.
    const qint64 expected = announcedLength(*m_reply);
    if (isSuccess(status) && expected >= 0 && m_received != expected)
        return downloadFailure()
            + QCoreApplication::translate("Kestro", "The connection closed after %1 of %2 bytes.")
                  .arg(m_received)
                  .arg(expected);
    if (error != QNetworkReply::NoError)
        return downloadFailure() + m_reply->errorString();
    if (m_hash.result().toHex() != m_source.sha256.toLower())
        return checksumFailure();
    return {};
}

void ModelManager::dropTransfer()
{
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        // Not from inside the reply's own signal, which Qt's HTTP code does not expect.
        QNetworkReply* reply = m_reply;
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                reply->abort();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
        m_reply = nullptr;
    }
    discardTemporaryFile();
}

void ModelManager::discardTemporaryFile()
{
    if (m_temporaryFile.fileName().isEmpty())
        return;
    m_temporaryFile.close();
    QFile::remove(m_temporaryFile.fileName());
    m_temporaryFile.setFileName(QString());
    if (m_temporaryLock >= 0)
        ::close(m_temporaryLock);
    m_temporaryLock = -1;
}

void ModelManager::fail(QString message)
{
    dropTransfer();
    setState(State::failed(std::move(message)));
}

void ModelManager::compileAndInstall(const QString& file)
{
    if (m_cancelled) {
        QFile::remove(file);
        if (m_temporaryLock >= 0)
            ::close(std::exchange(m_temporaryLock, -1));
        return;
    }
    const std::shared_ptr<InstallFiles> files = startInstall(file);
    setState(plain(State::Loading));
    QPointer<ModelManager> self(this);
    const QString target = compiledURL();
    NetworkThread::instance().post([self, files, target] {
        if (files->abandoned)
            return;
        // The download was hashed as it arrived: it is the published network.
        InstallOutcome outcome;
        const std::optional<InstallProblem> problem
            = compileInto(files->download, files->staging, target, {}, files->abandoned, outcome.network);
        QFile::remove(files->download);
        if (problem)
            outcome = { InstallOutcome::Failed,
                (problem->fileAtFault ? compileFailure() : QString()) + problem->description, {}, {} };
        else
            outcome.loadProblem = failureOf([&] { checkWorkingSize(*outcome.network); });
        if (!outcome.loadProblem)
            prepareForErasing(outcome.network);
        postToGuiThread(self, [files, outcome](ModelManager& manager) { manager.finishInstall(files, outcome, {}); });
    });
}

// Registers the files of an install that starts, so that quitting can remove them.
std::shared_ptr<ModelManager::InstallFiles> ModelManager::startInstall(const QString& download)
{
    auto files = std::make_shared<InstallFiles>();
    files->staging = m_dataFolder + QStringLiteral("/.LaMa-") + uuidText() + QStringLiteral(".pt");
    if (!download.isEmpty()) {
        files->download = download;
        files->downloadLock = std::exchange(m_temporaryLock, -1);
    }
    m_installs.push_back(files);
    return files;
}

void ModelManager::finishInstall(
    const std::shared_ptr<InstallFiles>& files, const InstallOutcome& outcome, const QString& chosenFile)
{
    std::erase(m_installs, files);
    if (files->downloadLock >= 0)
        ::close(files->downloadLock);
    files->downloadLock = -1;
    switch (outcome.kind) {
    case InstallOutcome::Installed:
        finishLoad(outcome.network, outcome.loadProblem);
        return;
    case InstallOutcome::Failed:
        fail(outcome.message);
        return;
    case InstallOutcome::Differs:
        showInstalledState();
        Q_EMIT customFileChosen(chosenFile);
        return;
    }
}

void ModelManager::showInstalledState()
{
    if (!hasInstalledModel())
        setState(plain(State::NotDownloaded));
    else if (m_model)
        setState(plain(State::Ready));
    else if (m_loadFailure)
        setState(State::failed(*m_loadFailure));
    else
        setState(plain(State::NotDownloaded));
}

void ModelManager::finishLoad(std::shared_ptr<LamaNetwork> network, const std::optional<QString>& problem)
{
    if (!problem) {
        m_model = std::move(network);
        m_customNetwork = QFileInfo::exists(m_dataFolder + QLatin1Char('/') + customMarkerName);
        m_loadFailure.reset();
        setState(plain(State::Ready));
        return;
    }
    m_model.reset();
    m_loadFailure = QCoreApplication::translate("Kestro", "The model couldn't be loaded: ") + *problem
        + QCoreApplication::translate("Kestro", " You can delete it and download it again.");
    setState(State::failed(*m_loadFailure));
}

void ModelManager::setState(State state)
{
    m_state = std::move(state);
    Q_EMIT changed();
}

void ModelManager::setDownloadProgress(double progress)
{
    m_downloadProgress = progress;
    Q_EMIT changed();
}
