#include "NetworkSetup.h"

#include "CommandLine.h"
#include "Console.h"
#include "EraseTexts.h"
#include "Interruption.h"
#include "platform/SaveBytes.h"
#include "provisioning/ModelManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The prepared network's file in a cache entry, as ModelManager names it
// in its folder, and the SHA-256 of that file beside it: an entry whose file
// does not match it (cut short, changed) is made again, never loaded.
QString preparedFile(const QString& entry)
{
    return entry + QStringLiteral("/LaMa.pt");
}

QString sealFile(const QString& entry)
{
    return entry + QStringLiteral("/LaMa.pt.sha256");
}

bool isSealed(const QString& entry)
{
    QFile seal(sealFile(entry));
    if (!seal.open(QIODevice::ReadOnly))
        return false;
    const QByteArray recorded = seal.read(128).trimmed();
    const std::optional<QByteArray> digest = NetworkSetup::fileDigest(preparedFile(entry));
    return digest && !recorded.isEmpty() && *digest == recorded;
}

// Written whole or not at all: a run ended part-way leaves no seal, and the
// entry is made again by the next one.
bool seal(const QString& entry)
{
    const std::optional<QByteArray> digest = NetworkSetup::fileDigest(preparedFile(entry));
    if (!digest)
        return false;
    return !saveBytes(sealFile(entry), *digest + '\n');
}

// NotDownloaded counts as settled too: nothing more happens from there until a download is asked
// for.
bool isSettled(ModelManager::State::Kind kind)
{
    return kind != ModelManager::State::Loading && kind != ModelManager::State::Downloading;
}

} // namespace

std::optional<QByteArray> NetworkSetup::fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result().toHex();
}

QString NetworkSetup::defaultCacheFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/Kestro/networks");
}

NetworkSetup::NetworkSetup(LamaSource source, QString dataFolder, bool terminal, std::FILE* err)
    : m_source(std::move(source))
    , m_dataFolder(std::move(dataFolder))
    , m_terminal(terminal)
    , m_err(err)
{ }

std::shared_ptr<LamaNetwork> NetworkSetup::provide(const EraseRequest& request)
{
    m_failure.clear();
    m_warnings.clear();
    if (!request.modelFile.isEmpty())
        return fromFile(request.modelFile, request.trustModel, request.verbosity == EraseRequest::Verbosity::Verbose);
    return installed(request.downloadModel);
}

std::shared_ptr<LamaNetwork> NetworkSetup::installed(bool download)
{
    ModelManager manager(m_source, m_dataFolder);
    // Looks for an installed network first, so asking for a download fetches nothing when that one
    // loads.
    std::shared_ptr<LamaNetwork> network = await(manager, false);
    // Must come before download(), or a signal during the first wait would be followed by a new
    // transfer.
    if (Interruption::pending())
        return nullptr;
    if (network || !download) {
        if (!network && manager.state().kind == ModelManager::State::NotDownloaded)
            m_failure = EraseTexts::tr(
                "No network is installed. Run 'kestro-erase --download-model' to fetch it (about 200 MB "
                "from %1), or download it in the Kestro editor. Without internet, copy %2 from "
                "another machine and pass --model FILE.")
                            .arg(m_source.url.host(), m_source.url.fileName());
        else if (!network)
            m_failure = manager.state().failure + EraseTexts::tr(" 'kestro-erase --download-model' fetches it again.");
        return network;
    }
    manager.download();
    std::shared_ptr<LamaNetwork> fetched = await(manager, true);
    if (!fetched && !m_failure.isEmpty())
        m_failure += EraseTexts::tr(" Without internet, copy %1 from another machine and pass --model FILE.")
                         .arg(m_source.url.fileName());
    return fetched;
}

std::shared_ptr<LamaNetwork> NetworkSetup::fromFile(const QString& path, bool trust, bool verbose)
{
    std::shared_ptr<LamaNetwork> network = fromFileNamed(path, trust, verbose);
    // What the install says of the file does not name it; the run does.
    if (!network && !m_failure.isEmpty() && !m_failure.contains(path))
        m_failure = EraseTexts::tr("Couldn't use the network file %1: %2").arg(path, m_failure);
    return network;
}

std::shared_ptr<LamaNetwork> NetworkSetup::fromFileNamed(const QString& path, bool trust, bool verbose)
{
    if (!QFileInfo(path).isFile()) {
        m_failure = EraseTexts::tr("The network file %1 doesn't exist.").arg(path);
        return nullptr;
    }
    const std::optional<QByteArray> digest = NetworkSetup::fileDigest(path);
    if (!digest) {
        m_failure = EraseTexts::tr("Couldn't read the network file %1.").arg(path);
        return nullptr;
    }
    const QByteArray pinned = m_source.sha256.toLower();
    if (*digest != pinned) {
        if (!trust) {
            m_failure
                = EraseTexts::tr("%1 doesn't match the expected checksum (its SHA-256 is %2, the network's is %3). "
                                 "The file is code: pass --trust-model only if you trust where it came from.")
                      .arg(path, QString::fromLatin1(*digest), QString::fromLatin1(pinned));
            return nullptr;
        }
        m_warnings += EraseTexts::tr("warning: running %1, whose SHA-256 %2 is not the pinned %3 (--trust-model).")
                          .arg(path, QString::fromLatin1(*digest), QString::fromLatin1(pinned));
    }
    if (std::shared_ptr<LamaNetwork> network = prepared(path, *digest, verbose); network || !m_failure.isEmpty())
        return network;
    // Without a cache: the editor's install into a folder of our own, the
    // same digest check, preparation and load checks, without touching the
    // installed network.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        m_failure = EraseTexts::tr("Couldn't make a temporary folder: %1").arg(folder.errorString());
        return nullptr;
    }
    ModelManager manager(LamaSource { m_source.url, *digest }, folder.path());
    manager.installFromFile(path);
    return await(manager, false);
}

// The network of the file at `path`, of SHA-256 `digest`, from its cache
// entry, which is made (by the editor's install into the entry's folder)
// where there is none or it is damaged. Nothing and no failure where the
// cache cannot be written: the caller then prepares it for this run alone.
std::shared_ptr<LamaNetwork> NetworkSetup::prepared(const QString& path, const QByteArray& digest, bool verbose)
{
    if (m_cacheFolder.isEmpty())
        return nullptr;
    const QString entry = m_cacheFolder + QLatin1Char('/') + QString::fromLatin1(digest) + QLatin1Char('-')
        + QCoreApplication::applicationVersion();
    if (!QDir().mkpath(entry))
        return nullptr;
    const LamaSource source { m_source.url, digest };
    if (QFileInfo::exists(preparedFile(entry))) {
        if (isSealed(entry)) {
            if (verbose)
                say(EraseTexts::tr("Using the network prepared from %1 before (%2).").arg(path, entry));
            ModelManager manager(source, entry);
            if (std::shared_ptr<LamaNetwork> network = await(manager, false); network || Interruption::pending())
                return network;
            m_failure.clear(); // made again below, which tells what is wrong with the file
        } else if (verbose) {
            say(EraseTexts::tr("The network prepared from %1 before is damaged; preparing it again.").arg(path));
        }
        QFile::remove(sealFile(entry));
        QFile::remove(preparedFile(entry));
    } else if (verbose) {
        say(EraseTexts::tr("Preparing the network from %1, kept in %2 for later runs.").arg(path, entry));
    }
    QFile::remove(sealFile(entry));
    std::shared_ptr<LamaNetwork> network;
    {
        ModelManager manager(source, entry);
        manager.installFromFile(path);
        network = await(manager, false);
    }
    if (!network || !seal(entry)) {
        QFile::remove(sealFile(entry));
        QFile::remove(preparedFile(entry));
        QDir().rmdir(entry);
    }
    return network;
}

void NetworkSetup::say(const QString& line)
{
    Console::put(m_err, QStringLiteral("kestro-erase: ") + line + QLatin1Char('\n'));
}

// Runs the event loop until the manager settles; returns its network when ready.
std::shared_ptr<LamaNetwork> NetworkSetup::await(ModelManager& manager, bool showDownload)
{
    // The loop is the context of the connection, so the lambda, which captures locals by
    // reference, is disconnected when await() returns.
    QEventLoop loop;
    QObject::connect(&manager, &ModelManager::changed, &loop, [&] {
        if (showDownload && manager.state().kind == ModelManager::State::Downloading)
            drawDownload(manager.downloadProgress());
        if (isSettled(manager.state().kind))
            loop.quit();
    });
    if (showDownload)
        drawDownload(0);
    // A manager that has settled already may send no further change, and exec() would then wait
    // for a quit that never comes.
    if (!isSettled(manager.state().kind)) {
        // A signal ends the wait; the caller's manager then removes what it was writing.
        const Interruption::QuitsLoop interruptible(loop);
        loop.exec();
    }
    // Ends the bar's line, which was drawn without a newline, so that later messages start on
    // their own.
    if (showDownload && m_shownPercent >= 0 && m_terminal)
        std::fputs("\n", m_err);
    m_shownPercent = -1;
    // Tested before the state, so an interrupted wait returns null even if the network became
    // ready meanwhile.
    if (Interruption::pending())
        return nullptr;
    if (manager.state().kind == ModelManager::State::Ready && manager.model())
        return manager.model();
    if (m_failure.isEmpty() && manager.state().kind == ModelManager::State::Failed)
        m_failure = manager.state().failure;
    return nullptr;
}

void NetworkSetup::drawDownload(double fraction)
{
    const int percent = int(fraction * 100);
    // Progress may be reported far more often than the whole percent changes; equal values are
    // dropped. The initial -1 lets 0 % through.
    if (percent == m_shownPercent)
        return;
    const bool first = m_shownPercent < 0;
    m_shownPercent = percent;
    if (!m_terminal) {
        if (first)
            std::fputs(EraseTexts::tr("Downloading the network…\n").toLocal8Bit().constData(), m_err);
        return;
    }
    constexpr int width = 30;
    // Integer division rounds down: 50 % gives 15 of 30 marks, 99 % gives 29, and only 100 % fills
    // the bar.
    const int filled = percent * width / 100;
    const QString line = QStringLiteral("\r\033[K") + EraseTexts::tr("Downloading the network") + QStringLiteral(" [")
        + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.'))
        + QStringLiteral("] %1 %").arg(percent);
    std::fputs(line.toLocal8Bit().constData(), m_err);
    std::fflush(m_err);
}
