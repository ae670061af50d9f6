// ModelManager's state machine: where the network stands (not downloaded,
// downloading, loading, ready, failed), and the load, install and delete that
// move it. The transfer is ModelDownload.cpp's; the file work ModelInstall's.

#include "provisioning/ModelManager.h"

#include "erase/Inpainter.h"
#include "network/Lama.h"
#include "network/LamaLibrary.h"
#include "network/NetworkThread.h"
#include "platform/GuiThread.h"
#include "provisioning/ModelInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <optional>

#include <unistd.h>

using namespace ModelInstall;

namespace {

// Whether what the network library said of a file that can't be compiled
// needs a sentence naming the file before it.
bool needsNaming(const InstallProblem& problem)
{
    return problem.fileAtFault && !problem.namesFile;
}

} // namespace

ModelManager::ModelManager(LamaSource source, QString dataFolder, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_dataFolder(std::move(dataFolder))
    , m_instanceLock(m_dataFolder, [this] { removeLeftovers(m_dataFolder); })
{
    if (QFileInfo::exists(compiledPath()))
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
    QString copy; // a chosen file's copy, which is what gets compiled
    std::atomic<bool> abandoned = false;
};

ModelManager::~ModelManager()
{
    dropTransfer();
    for (const std::shared_ptr<InstallFiles>& files : m_installs) {
        files->abandoned = true;
        QFile::remove(files->staging);
        if (!files->copy.isEmpty())
            QFile::remove(files->copy);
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

QString ModelManager::compiledPath() const
{
    return m_dataFolder + QStringLiteral("/LaMa.pt");
}

bool ModelManager::hasInstalledModel() const
{
    return QFileInfo(compiledPath()).isFile();
}

std::optional<QString> ModelManager::targetBlocked() const
{
    const QFileInfo target(compiledPath());
    if (target.exists() && !target.isFile())
        return folderInTheWay(compiledPath());
    return std::nullopt;
}

std::optional<QString> ModelManager::folderProblem(bool download) const
{
    if (const std::optional<QString> blocked = targetBlocked())
        return blocked;
    if (const std::optional<QString> problem = unwritableFolder(m_dataFolder))
        return problem;
    if (download)
        return unwritableFolder(QDir::tempPath());
    return std::nullopt;
}

void ModelManager::deleteModel()
{
    if (m_state.kind == State::Downloading)
        cancelDownload();
    m_model.reset();
    m_customNetwork = false;
    m_chosenFile.clear();
    m_loadFailure.reset();
    QFile::remove(compiledPath());
    QFile::remove(m_dataFolder + QLatin1Char('/') + customMarkerName);
    // A folder in the network's place may hold anything: it stays, and is named.
    const std::optional<QString> blocked = targetBlocked();
    setState(blocked ? State::failed(*blocked) : State::plain(State::NotDownloaded));
    setDownloadProgress(0);
}

void ModelManager::loadModel()
{
    if (const std::optional<QString> blocked = targetBlocked()) {
        setState(State::failed(*blocked));
        return;
    }
    setState(State::plain(State::Loading));
    QPointer<ModelManager> self(this);
    const QString path = compiledPath();
    NetworkThread::instance().post([self, path] {
        // Without the network's code, the file is not at fault: it is not read.
        if (const std::optional<QString> missing = LamaLibrary::problem()) {
            postToGuiThread(self, [message = *missing](ModelManager& manager) { manager.refuseLoad(message); });
            return;
        }
        std::shared_ptr<LamaNetwork> network;
        const std::optional<QString> problem = Inpainter::failureOf([&] { network = loadChecked(path); });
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
    m_chosenFile = path;
    setState(State::plain(State::Loading));
    if (const std::optional<QString> problem = folderProblem(false)) {
        setState(State::failed(*problem));
        return;
    }
    QPointer<ModelManager> self(this);
    const std::shared_ptr<InstallFiles> files = startInstall({});
    const QString folder = m_dataFolder;
    const QString target = compiledPath();
    const QByteArray pinned = m_source.sha256.toLower();
    NetworkThread::instance().post([self, files, path, custom, folder, target, pinned] {
        if (files->abandoned)
            return;
        // Hashed here, off the GUI thread, before libtorch ever reads it, and
        // copied as it is hashed: the copy is compiled, so the network
        // installed is the one whose digest was checked, even if the chosen
        // file changes meanwhile.
        const ChosenFile chosen = readChosenFile(path, files->copy, folder);
        runChosenFileReadHook(path);
        InstallOutcome outcome;
        if (!chosen.problem.isEmpty()) {
            outcome = { InstallOutcome::Failed, chosen.problem, {}, {} };
        } else if (chosen.digest != pinned && custom == CustomFile::Ask) {
            outcome = { InstallOutcome::Differs, {}, {}, {} };
        } else if (const std::optional<InstallProblem> problem = compileInto(files->copy, path, files->staging, target,
                       chosen.digest == pinned ? QByteArray() : chosen.digest, files->abandoned, outcome.network)) {
            const QString text = needsNaming(*problem)
                ? QCoreApplication::translate("Kestro", "The chosen file %1 isn't a valid TorchScript model: %2")
                      .arg(path, problem->description)
                : problem->description;
            outcome = { InstallOutcome::Failed, text, {}, {} };
        } else {
            outcome.loadProblem = Inpainter::failureOf([&] { checkWorkingSize(*outcome.network); });
        }
        QFile::remove(files->copy);
        if (!outcome.loadProblem)
            prepareForErasing(outcome.network);
        postToGuiThread(
            self, [files, outcome, path](ModelManager& manager) { manager.finishInstall(files, outcome, path); });
    });
}

void ModelManager::retry()
{
    if (const QString file = retryFile(); !file.isEmpty())
        installFromFile(file);
    else
        download();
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
    setState(State::plain(State::Loading));
    QPointer<ModelManager> self(this);
    const QString target = compiledPath();
    // The temporary file means nothing to the user; the address it came from does.
    const QString address = m_source.url.toDisplayString();
    NetworkThread::instance().post([self, files, target, address] {
        if (files->abandoned)
            return;
        // The download was hashed as it arrived: it is the published network.
        InstallOutcome outcome;
        const std::optional<InstallProblem> problem
            = compileInto(files->download, address, files->staging, target, {}, files->abandoned, outcome.network);
        QFile::remove(files->download);
        if (problem)
            outcome = { InstallOutcome::Failed,
                needsNaming(*problem)
                    ? QCoreApplication::translate("Kestro", "The downloaded file isn't a valid TorchScript model: %1")
                          .arg(problem->description)
                    : problem->description,
                {}, {} };
        else
            outcome.loadProblem = Inpainter::failureOf([&] { checkWorkingSize(*outcome.network); });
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
    if (download.isEmpty()) {
        files->copy = m_dataFolder + QStringLiteral("/.LaMa-") + uuidText() + QStringLiteral("-chosen.pt");
    } else {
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
        setState(State::plain(State::NotDownloaded));
    else if (m_model)
        setState(State::plain(State::Ready));
    else if (m_loadFailure)
        setState(State::failed(*m_loadFailure));
    else
        setState(State::plain(State::NotDownloaded));
}

void ModelManager::finishLoad(std::shared_ptr<LamaNetwork> network, const std::optional<QString>& problem)
{
    if (!problem) {
        m_model = std::move(network);
        m_customNetwork = QFileInfo::exists(m_dataFolder + QLatin1Char('/') + customMarkerName);
        m_loadFailure.reset();
        setState(State::plain(State::Ready));
        return;
    }
    m_model.reset();
    m_loadFailure = QCoreApplication::translate("Kestro", "The model couldn't be loaded: ") + *problem
        + QCoreApplication::translate("Kestro", " You can delete it and download it again.");
    setState(State::failed(*m_loadFailure));
}

void ModelManager::refuseLoad(const QString& message)
{
    m_model.reset();
    m_loadFailure = message;
    setState(State::failed(message));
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
