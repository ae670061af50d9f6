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

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString downloadFailure = QStringLiteral("The download failed: ");
const QString storeFailure = QStringLiteral("Couldn't store the downloaded model: ");
const QString compileFailure = QStringLiteral("The downloaded file isn't a valid TorchScript model: ");
const QString checksumFailure = QStringLiteral("The downloaded file doesn't match the expected checksum.");
const QString chosenChecksumFailure = QStringLiteral("The chosen file doesn't match the expected checksum.");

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
    return description.isEmpty() ? QStringLiteral("An unknown error occurred.") : description;
}

// The rename that installs the network is durable only if the bytes reached the disk first.
void syncToDisk(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw LamaError { file.errorString() };
    if (::fsync(file.handle()) != 0)
        throw LamaError { describe(std::error_code(errno, std::generic_category())) };
}

// Compiles `file` into `staging`, then renames it over `target`: rename is
// atomic within one filesystem, so the installed network is never
// half-written and a failure leaves the previous one in place. An install
// abandoned meanwhile (the program quits) leaves the installed network alone.
std::optional<QString> compileInto(const QString& file, const QString& staging, const QString& target,
    const std::atomic<bool>& abandoned, std::shared_ptr<LamaNetwork>& network)
{
    const QString folder = QFileInfo(target).path();
    std::error_code error;
    std::filesystem::create_directories(fsPath(folder), error);
    if (error)
        return QStringLiteral("Couldn't create the folder %1: %2.").arg(folder, describe(error));

    std::optional<QString> problem = failureOf([&] {
        network = Lama::compile(file, staging);
        syncToDisk(staging);
    });
    if (!problem && !abandoned) {
        std::filesystem::rename(fsPath(staging), fsPath(target), error);
        if (error)
            problem = QStringLiteral("Couldn't install the network as %1: %2.").arg(target, describe(error));
    }
    if (problem || abandoned) {
        QFile::remove(staging);
        network.reset();
    }
    return problem;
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
    for (const QFileInfo& info : temporary.entryInfoList({ QStringLiteral("kestro-*.pt") }, QDir::Files | QDir::Hidden)) {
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

// A network of another working size would fail every erase, so it fails here instead.
void checkWorkingSize(const LamaNetwork& network)
{
    if (LamaIO::discover(network).size != Inpainter::workingSize)
        throw LamaError { QStringLiteral("The model doesn't work on 512 × 512 pictures.") };
}

// The lower-case hexadecimal SHA-256 of a file, or nothing when it can't be read.
std::optional<QByteArray> fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result().toHex();
}

// Loads the installed network and checks that the inpainter can use it.
std::shared_ptr<LamaNetwork> loadChecked(const QString& path)
{
    std::shared_ptr<LamaNetwork> network = Lama::load(path);
    if (!network)
        throw LamaError { QStringLiteral("The network file couldn't be read.") };
    checkWorkingSize(*network);
    return network;
}

} // namespace

// What an install writes until it ends, known here so that quitting can
// remove it without waiting for a compile that cannot be interrupted.
struct ModelManager::InstallFiles {
    QString download; // the file being installed, when it is ours to remove
    int downloadLock = -1;
    QString staging; // the compiled network before its rename
    std::atomic<bool> abandoned = false;
};

ModelManager::ModelManager(LamaSource source, QString dataFolder, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_dataFolder(std::move(dataFolder))
    , m_instanceLock(m_dataFolder, [this] { removeLeftovers(m_dataFolder); })
{
    if (QFileInfo::exists(compiledURL()))
        loadModel();
}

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
        fail(storeFailure + problem);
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
    setState(plain(State::NotDownloaded));
    setDownloadProgress(0);
}

void ModelManager::deleteModel()
{
    if (m_state.kind == State::Downloading)
        cancelDownload();
    m_model.reset();
    QFile::remove(compiledURL());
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
        postToGuiThread(self, [network, problem](ModelManager& manager) { manager.finishLoad(network, problem); });
    });
}

void ModelManager::installFromFile(const QString& path)
{
    if (m_state.kind == State::Downloading || m_state.kind == State::Loading)
        return;
    m_cancelled = false;
    compileAndInstall(path, false, m_source.sha256.toLower());
}

void ModelManager::receive()
{
    if (!isSuccess(httpStatus(*m_reply))) {
        m_reply->readAll(); // an error page: the finish step reports the status
        return;
    }
    const qint64 expected = announcedLength(*m_reply);
    if (!m_spaceChecked) {
        m_spaceChecked = true;
        const QString problem = checkFreeSpace(expected);
        if (!problem.isEmpty()) {
            fail(storeFailure + problem);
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

bool ModelManager::storeChunk(const QByteArray& chunk)
{
    m_hash.addData(chunk);
    // An unbuffered write reports a full disk here, not at some later flush.
    const qint64 written = m_temporaryFile.write(chunk);
    if (written != chunk.size()) {
        const QString problem = m_temporaryFile.error() != QFileDevice::NoError
            ? m_temporaryFile.errorString()
            : QStringLiteral("Only %1 of %2 bytes could be written.")
                  .arg(std::max<qint64>(written, 0))
                  .arg(chunk.size());
        fail(storeFailure + problem);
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
    const QString temporaryFolder = QDir::tempPath();
    const QStorageInfo temporary(temporaryFolder);
    const QStorageInfo data(nearestExistingFolder(m_dataFolder));
    const bool shared = temporary.isValid() && data.isValid() && temporary.rootPath() == data.rootPath();
    const auto check = [](const QStorageInfo& storage, const QString& folder, qint64 needed) -> QString {
        const qint64 available = storage.isValid() ? storage.bytesAvailable() : -1;
        if (available < 0 || available >= needed)
            return {};
        return QStringLiteral("There isn't enough free space in %1 (%2 MB needed, %3 MB free).")
            .arg(folder, megabytes(needed), megabytes(available));
    };
    if (shared)
        return check(temporary, temporaryFolder, 2 * length);
    QString problem = check(temporary, temporaryFolder, length);
    return problem.isEmpty() ? check(data, m_dataFolder, length) : problem;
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
    compileAndInstall(path, true);
}

// Returns the failure text of a finished transfer, or nothing when the file is
// complete and is the one we asked for.
QString ModelManager::checkDownload()
{
    // A redirect that was refused (to plain http, or one too many) still carries
    // its 3xx status; the refusal is the news.
    const QNetworkReply::NetworkError error = m_reply->error();
    if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError)
        return downloadFailure + m_reply->errorString();
    const int status = httpStatus(*m_reply);
    if (status != 0 && !isSuccess(status))
        return QStringLiteral("The download failed (server answered HTTP %1).").arg(status);
    // Our own aborts disconnect the reply first, so a cancelled reply that still
    // reaches us was stopped by the transfer timeout.
    if (error == QNetworkReply::OperationCanceledError)
        return downloadFailure + QStringLiteral("The connection timed out.");
    if (error != QNetworkReply::NoError)
        return downloadFailure + m_reply->errorString();
    const qint64 expected = announcedLength(*m_reply);
    if (expected >= 0 && m_received != expected)
        return downloadFailure
            + QStringLiteral("The connection closed after %1 of %2 bytes.").arg(m_received).arg(expected);
    if (m_hash.result().toHex() != m_source.sha256.toLower())
        return checksumFailure;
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

void ModelManager::compileAndInstall(const QString& file, bool removeFileAfter, const QByteArray& requiredDigest)
{
    auto files = std::make_shared<InstallFiles>();
    if (removeFileAfter) {
        files->download = file;
        files->downloadLock = std::exchange(m_temporaryLock, -1);
    }
    if (m_cancelled) {
        if (removeFileAfter)
            QFile::remove(file);
        finishInstall(files);
        return;
    }
    setState(plain(State::Loading));
    files->staging = m_dataFolder + QStringLiteral("/.LaMa-") + uuidText() + QStringLiteral(".pt");
    m_installs.push_back(files);
    QPointer<ModelManager> self(this);
    const QString target = compiledURL();
    NetworkThread::instance().post([self, file, files, requiredDigest, target] {
        if (files->abandoned)
            return;
        // A download was hashed as it arrived; a chosen file is hashed here,
        // off the GUI thread, before libtorch ever reads it.
        const bool trusted = requiredDigest.isEmpty() || fileDigest(file) == requiredDigest;
        std::shared_ptr<LamaNetwork> network;
        const std::optional<QString> problem
            = trusted ? compileInto(file, files->staging, target, files->abandoned, network) : std::nullopt;
        if (!files->download.isEmpty())
            QFile::remove(files->download);
        // The network as compiled is the one now installed: it is checked
        // and used as it is, not read back from the file.
        std::optional<QString> loadProblem;
        if (network)
            loadProblem = failureOf([&] { checkWorkingSize(*network); });
        if (loadProblem)
            network.reset();
        postToGuiThread(self, [files, trusted, problem, network, loadProblem](ModelManager& manager) {
            manager.finishInstall(files);
            if (!trusted)
                manager.fail(chosenChecksumFailure);
            else if (problem)
                manager.fail(compileFailure + *problem);
            else
                manager.finishLoad(network, loadProblem);
        });
    });
}

void ModelManager::finishInstall(const std::shared_ptr<InstallFiles>& files)
{
    std::erase(m_installs, files);
    if (files->downloadLock >= 0)
        ::close(files->downloadLock);
    files->downloadLock = -1;
}

void ModelManager::finishLoad(std::shared_ptr<LamaNetwork> network, const std::optional<QString>& problem)
{
    if (!problem) {
        m_model = std::move(network);
        setState(plain(State::Ready));
        return;
    }
    m_model.reset();
    setState(State::failed(QStringLiteral("The model couldn't be loaded: ") + *problem
        + QStringLiteral(" You can delete it and download it again.")));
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
