#include "provisioning/ModelManager.h"
#include "LoopbackServer.h"
#include "SyncSeam.h"
#include "TestNetworks.h"
#include "erase/Inpainter.h"
#include "network/Lama.h"
#include "network/LamaLibrary.h"
#include "network/NetworkThread.h"
#include "provisioning/ModelInstall.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Readable failure output.
void PrintTo(const ModelManager::State& state, std::ostream* out)
{
    *out << "State " << int(state.kind) << " \"" << state.failure.toStdString() << '"';
}

using namespace std::chrono_literals;
using Kind = ModelManager::State::Kind;

namespace {

const QString downloadFailure = QStringLiteral("The download failed: ");
const QString storeFailure = QStringLiteral("Couldn't store the downloaded model: ");
const QString compileFailure = QStringLiteral("The downloaded file isn't a valid TorchScript model: ");
const QString checksumFailure = QStringLiteral("The downloaded file doesn't match the expected checksum.");
const QString unmatchedInputs = QStringLiteral("Unexpected model inputs (need an image and a mask).");

// Long enough for a loaded machine running the sanitizer build.
constexpr int settleTimeout = 120'000;

QString loadFailure(const QString& description)
{
    return QStringLiteral("The model couldn't be loaded: ") + description
        + QStringLiteral(" You can delete it and download it again.");
}

ModelManager::State readyState()
{
    ModelManager::State state;
    state.kind = Kind::Ready;
    return state;
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What a data folder holds besides the lock that every running manager keeps there.
QStringList filesIn(const QString& folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(QStringLiteral(".instance.lock"));
    return files;
}

// Bytes that are not a network: a test of the transfer needs no real one.
QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) % 251);
    return bytes;
}

// Every state and progress the manager publishes, in order.
struct Recorder {
    explicit Recorder(ModelManager& manager)
        : initial(manager.state().kind)
    {
        QObject::connect(&manager, &ModelManager::changed, &context, [this, &manager] {
            ++notifications;
            const Kind kind = manager.state().kind;
            if (kind != (kinds.isEmpty() ? initial : kinds.last()))
                kinds.append(kind);
            progress.append(manager.downloadProgress());
        });
    }
    QObject context;
    Kind initial;
    int notifications = 0;
    QList<Kind> kinds;
    QList<double> progress;
};

bool settles(ModelManager& manager)
{
    return QTest::qWaitFor(
        [&] {
            const Kind kind = manager.state().kind;
            return kind == Kind::Ready || kind == Kind::Failed || kind == Kind::NotDownloaded;
        },
        settleTimeout);
}

// The warnings Qt prints while it lives (a read on a closed reply, say).
class QtWarnings {
public:
    QtWarnings()
    {
        const std::lock_guard lock(mutex());
        collected().clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg) {
                const std::lock_guard lock(mutex());
                collected().append(text);
            }
        });
    }
    ~QtWarnings() { qInstallMessageHandler(m_previous); }
    QStringList texts() const
    {
        const std::lock_guard lock(mutex());
        return collected();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static QStringList& collected()
    {
        static QStringList texts;
        return texts;
    }
    QtMessageHandler m_previous = nullptr;
};

// What Lama::compile itself says about a file, so the manager's text can be checked word for word.
QString compileError(const QString& file, const QString& folder)
{
    try {
        Lama::compile(file, folder + QStringLiteral("/probe.pt"));
    } catch (const LamaError& error) {
        return error.message;
    }
    return {};
}

class ModelManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(downloadFolder()));
        ASSERT_TRUE(QDir().mkpath(scratchFolder()));
        // Downloads land in a folder of this test alone, so leftovers can be counted.
        m_previousTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(downloadFolder()));
    }

    void TearDown() override
    {
        NetworkThread::instance().waitForIdle();
        QCoreApplication::processEvents();
        if (m_previousTemporary.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_previousTemporary);
    }

    QString dataFolder() const { return m_root.filePath(QStringLiteral("data/Kestro")); }
    QString downloadFolder() const { return m_root.filePath(QStringLiteral("tmp")); }
    QString scratchFolder() const { return m_root.filePath(QStringLiteral("scratch")); }
    QStringList leftovers() const { return QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden); }
    QStringList dataFiles() const { return filesIn(dataFolder()); }

    std::unique_ptr<ModelManager> makeManager(const QString& path, const QByteArray& digest)
    {
        return std::make_unique<ModelManager>(LamaSource { m_server.url(path), digest }, dataFolder());
    }

    // A small network built for the test and its bytes, for serving.
    QByteArray networkBytes(const std::function<QString(const QString&)>& build)
    {
        const QString path = build(scratchFolder());
        return path.isEmpty() ? QByteArray() : readFile(path);
    }

    void install(const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        ASSERT_TRUE(writeFile(dataFolder() + QStringLiteral("/LaMa.pt"), bytes));
    }

    QTemporaryDir m_root;
    QByteArray m_previousTemporary;
    LoopbackServer m_server;
};

TEST_F(ModelManagerTest, StartsEmptyWithoutAnInstalledNetwork)
{
    auto manager = makeManager(QStringLiteral("/LaMa.pt"), sha256("x"));
    EXPECT_EQ(manager->state(), ModelManager::State {});
    EXPECT_EQ(manager->downloadProgress(), 0);
    EXPECT_EQ(manager->model(), nullptr);
    EXPECT_EQ(manager->compiledPath(), dataFolder() + QStringLiteral("/LaMa.pt"));
    EXPECT_FALSE(manager->hasInstalledModel());
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
}

TEST_F(ModelManagerTest, DefaultDataFolderIsKestroInTheUserDataFolder)
{
    EXPECT_TRUE(ModelManager::defaultDataFolder().endsWith(QStringLiteral("/Kestro")));
    EXPECT_TRUE(QDir::isAbsolutePath(ModelManager::defaultDataFolder()));
}

TEST_F(ModelManagerTest, StandardSourceIsAnHttpsAddressWithAPinnedDigestAndSize)
{
    const LamaSource source = LamaSource::standard();
    EXPECT_EQ(source.url.scheme(), QStringLiteral("https"));
    EXPECT_GT(source.size, 0);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(source.sha256)).hasMatch());
}

TEST_F(ModelManagerTest, FailedDownloadsSayWhyAndLeaveNothingBehind)
{
    const QByteArray body = noise(64 * 1024);
    const QByteArray junk = "this is not a network\n";
    const QString junkPath = scratchFolder() + QStringLiteral("/junk.pt");
    ASSERT_TRUE(writeFile(junkPath, junk));
    const QString junkError = compileError(junkPath, scratchFolder());

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    LoopbackServer::Response huge = LoopbackServer::file(body);
    huge.announcedLength = qint64(1) << 50;

    // The temporary folder and the data folder share one disk here, as they
    // usually do: the download and its compiled copy must fit side by side.
    LoopbackServer::Response sharedDisk = LoopbackServer::file(body);
    sharedDisk.announcedLength = QStorageInfo(downloadFolder()).bytesAvailable() / 4 * 3;

    LoopbackServer::Response unannounced = LoopbackServer::fileWithoutLength(body);
    QTcpServer refusing;
    ASSERT_TRUE(refusing.listen(QHostAddress::LocalHost));
    const QByteArray refusedUrl = QStringLiteral("http://127.0.0.1:%1/LaMa.pt").arg(refusing.serverPort()).toUtf8();
    refusing.close();
    const QByteArray ftpUrl = QStringLiteral("ftp://127.0.0.1:%1/LaMa.pt").arg(refusing.serverPort()).toUtf8();
    const QByteArray plainPortOverTls = m_server.url(QStringLiteral("/junk")).toEncoded().replace("http:", "https:");

    struct Case {
        const char* name;
        QString path;
        std::optional<LoopbackServer::Response> response;
        QByteArray digest;
        QString message; // the whole text, or its start when `exact` is false
        bool exact;
        qint64 pinnedSize = 0;
    };
    const QList<Case> cases = {
        { "missing file", "/missing", std::nullopt, sha256(body), "The download failed (server answered HTTP 404).",
            true },
        { "redirect to a missing file", "/moved", LoopbackServer::redirect("/missing"), sha256(body),
            "The download failed (server answered HTTP 404).", true },
        { "body cut short", "/short", LoopbackServer::cutShort(body, 1000), sha256(body),
            downloadFailure + "The connection closed after 1000 of 65536 bytes.", true },
        // The redirect's own status is not the news when the next hop fails.
        { "redirect to a port that refuses", "/to-refused", LoopbackServer::redirect(refusedUrl), sha256(body),
            downloadFailure + "Connection refused.", true },
        { "redirect to https on a plain port", "/to-plain-port", LoopbackServer::redirect(plainPortOverTls),
            sha256(body), downloadFailure, false },
        { "redirects in a loop", "/loop", LoopbackServer::redirect("/loop"), sha256(body),
            downloadFailure + "Too many redirects.", true },
        { "redirect to another protocol", "/to-ftp", LoopbackServer::redirect(ftpUrl), sha256(body), downloadFailure,
            false },
        // Without a length the pinned size is the most that is taken, and what must fit on the disk.
        { "more than the pinned size without a length", "/unannounced", unannounced, sha256(body),
            downloadFailure + "The server sent more than the expected 4096 bytes.", true, 4096 },
        { "too large for the disk without a length", "/unannounced", unannounced, sha256(body),
            storeFailure + "There isn't enough free space in ", false, qint64(1) << 50 },
        // Without a length the pinned size tells a body cut short; without either, the count is said.
        { "body cut short without a length", "/short-unknown", LoopbackServer::fileWithoutLength(body.left(1000)),
            sha256(body), downloadFailure + "The connection closed after 1000 of 65536 bytes.", true, body.size() },
        { "body cut short without a length or a pinned size", "/short-unknown",
            LoopbackServer::fileWithoutLength(body.left(1000)), sha256(body),
            downloadFailure
                + "The server announced no length, and the 1000 bytes that arrived before the connection closed "
                  "don't match the expected checksum.",
            true },
        { "wrong checksum", "/other", LoopbackServer::file(body), sha256("another file"), checksumFailure, true },
        { "too large for the disk", "/huge", huge, sha256(body), storeFailure + "There isn't enough free space in ",
            false },
        { "too large for the disk twice over", "/shared-disk", sharedDisk, sha256(body),
            storeFailure + "There isn't enough free space in ", false },
        { "not TorchScript", "/junk", LoopbackServer::file(junk), sha256(junk), compileFailure + junkError, true },
    };
    const QtWarnings warnings;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.response)
            m_server.serve(row.path, *row.response);
        auto manager = std::make_unique<ModelManager>(
            LamaSource { m_server.url(row.path), row.digest, row.pinnedSize }, dataFolder());
        Recorder recorder(*manager);
        manager->download();
        ASSERT_TRUE(settles(*manager));
        ASSERT_EQ(manager->state().kind, Kind::Failed);
        // Only a complete file with the right digest reaches the compile step.
        const bool compiled = row.message.startsWith(compileFailure);
        EXPECT_EQ(recorder.kinds,
            compiled ? (QList<Kind> { Kind::Downloading, Kind::Loading, Kind::Failed })
                     : (QList<Kind> { Kind::Downloading, Kind::Failed }));
        if (row.exact) {
            EXPECT_EQ(manager->state().failure, row.message);
        } else {
            EXPECT_TRUE(manager->state().failure.startsWith(row.message)) << manager->state().failure.toStdString();
            EXPECT_GT(manager->state().failure.size(), row.message.size());
        }
        // Whatever a caller adds after it (the command line's advice, say) starts a sentence of its own.
        EXPECT_TRUE(manager->state().failure.endsWith(u'.')) << manager->state().failure.toStdString();
        EXPECT_FALSE(manager->hasInstalledModel());
        EXPECT_EQ(manager->model(), nullptr);
        EXPECT_EQ(leftovers(), QStringList());
    }

    // A refused connection and a stalled one are failures of the transfer itself.
    {
        SCOPED_TRACE("refused connection");
        ModelManager manager(
            LamaSource { QUrl(QStringLiteral("http://127.0.0.1:%1/LaMa.pt").arg(closedPort)), sha256(body) },
            dataFolder());
        manager.download();
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(manager.state().kind, Kind::Failed);
        EXPECT_EQ(manager.state().failure, downloadFailure + "Connection refused.");
        EXPECT_EQ(leftovers(), QStringList());
    }
    {
        SCOPED_TRACE("stalled transfer");
        m_server.serve(QStringLiteral("/stalled"), LoopbackServer::stalled(body, 1000));
        auto manager = makeManager(QStringLiteral("/stalled"), sha256(body));
        manager->setTransferTimeout(300ms);
        manager->download();
        ASSERT_TRUE(settles(*manager));
        EXPECT_EQ(manager->state(), ModelManager::State::failed(downloadFailure + "The connection timed out."));
        EXPECT_EQ(leftovers(), QStringList());
    }
    {
        // The timeout closes the reply before any answer: there is nothing to read.
        SCOPED_TRACE("silent server");
        QTcpServer silent;
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
        ModelManager manager(
            LamaSource { QUrl(QStringLiteral("http://127.0.0.1:%1/LaMa.pt").arg(silent.serverPort())), sha256(body) },
            dataFolder());
        manager.setTransferTimeout(300ms);
        manager.download();
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(manager.state(), ModelManager::State::failed(downloadFailure + "The connection timed out."));
        EXPECT_EQ(leftovers(), QStringList());
    }
    // No transfer reads what its reply no longer holds.
    EXPECT_EQ(warnings.texts(), QStringList());
}

TEST_F(ModelManagerTest, FailuresOfEveryKindAreWordedAsOne)
{
    const QString unknown = QStringLiteral("An unknown error occurred.");
    struct Case {
        const char* name;
        std::function<void()> step;
        std::optional<QString> failure;
    };
    const QList<Case> cases = {
        { "nothing thrown", [] {}, std::nullopt },
        { "the network's own error", [] { throw LamaError { QStringLiteral("The network said no.") }; },
            QStringLiteral("The network said no.") },
        { "a C++ error", [] { throw std::runtime_error("Out of range."); }, QStringLiteral("Out of range.") },
        { "a C++ error without a text", [] { throw std::runtime_error(""); }, unknown },
        { "something else", [] { throw 42; }, unknown },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Inpainter::failureOf(row.step), row.failure);
    }
}

TEST_F(ModelManagerTest, ProgressFollowsTheAnnouncedLengthOrThePinnedSize)
{
    const QByteArray body = noise(64 * 1024);
    LoopbackServer::Response unannounced = LoopbackServer::trickle(body, 8 * 1024, 10ms);
    unannounced.announceLength = false;
    struct Case {
        const char* name;
        LoopbackServer::Response response;
        qint64 pinnedSize;
        bool partial; // fractions between 0 and 1 while it runs, and 1 at the end
        QString failure;
    };
    // Without a length nor a pinned size, a wrong file reads as one cut short: the count is all there is to say.
    const QString unknownLength = downloadFailure
        + QStringLiteral("The server announced no length, and the %1 bytes that arrived before the connection closed "
                         "don't match the expected checksum.")
              .arg(body.size());
    const QList<Case> cases = {
        { "with a length", LoopbackServer::trickle(body, 8 * 1024, 10ms), 0, true, checksumFailure },
        { "with a length and the pinned size", LoopbackServer::trickle(body, 8 * 1024, 10ms), body.size(), true,
            checksumFailure },
        { "without a length, by the pinned size", unannounced, body.size(), true, checksumFailure },
        { "without a length or a pinned size", unannounced, 0, false, unknownLength },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        m_server.serve(QStringLiteral("/file"), row.response);
        // The wrong digest stops it before the compile step, after the whole body arrived.
        ModelManager manager(
            LamaSource { m_server.url(QStringLiteral("/file")), sha256("another file"), row.pinnedSize }, dataFolder());
        Recorder recorder(manager);
        manager.download();
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(manager.state(), ModelManager::State::failed(row.failure));
        EXPECT_EQ(recorder.kinds, (QList<Kind> { Kind::Downloading, Kind::Failed }));
        EXPECT_TRUE(std::is_sorted(recorder.progress.begin(), recorder.progress.end()));
        EXPECT_EQ(manager.downloadProgress(), row.partial ? 1.0 : 0.0);
        const bool partial = std::any_of(
            recorder.progress.begin(), recorder.progress.end(), [](double value) { return value > 0 && value < 1; });
        EXPECT_EQ(partial, row.partial);
    }
    ASSERT_FALSE(m_server.requests().isEmpty());
    EXPECT_EQ(m_server.requests().first().headers.value("accept-encoding"), "identity");
}

TEST_F(ModelManagerTest, TryAgainAfterAFailedDownloadInstalls)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    ASSERT_FALSE(pass.isEmpty());
    m_server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::cutShort(pass, pass.size() / 2));
    auto manager = makeManager(QStringLiteral("/LaMa.pt"), sha256(pass));
    manager->download();
    ASSERT_TRUE(settles(*manager));
    ASSERT_EQ(manager->state(),
        ModelManager::State::failed(downloadFailure
            + QStringLiteral("The connection closed after %1 of %2 bytes.").arg(pass.size() / 2).arg(pass.size())));

    // The second transfer counts, hashes and checks its own bytes only.
    m_server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::trickle(pass, pass.size() / 4 + 1, 5ms));
    Recorder recorder(*manager);
    manager->download();
    ASSERT_TRUE(settles(*manager));
    EXPECT_EQ(manager->state(), readyState());
    EXPECT_EQ(recorder.kinds, (QList<Kind> { Kind::Downloading, Kind::Loading, Kind::Ready }));
    EXPECT_TRUE(std::is_sorted(recorder.progress.begin(), recorder.progress.end()));
    EXPECT_EQ(manager->downloadProgress(), 1.0);
    EXPECT_TRUE(manager->hasInstalledModel());
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(ModelManagerTest, CancelLeavesWhatIsInstalledAsItWas)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    ASSERT_FALSE(pass.isEmpty());
    const QByteArray body = noise(256 * 1024);
    m_server.serve(QStringLiteral("/slow"), LoopbackServer::trickle(body, 1024, 20ms));
    struct Case {
        const char* name;
        std::optional<QByteArray> installed;
        Kind before;
    };
    const QList<Case> cases = {
        { "nothing installed", std::nullopt, Kind::NotDownloaded },
        { "a loaded network", pass, Kind::Ready },
        { "an installed network that failed to load", QByteArray("not a network"), Kind::Failed },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
        if (row.installed)
            install(*row.installed);
        auto manager = makeManager(QStringLiteral("/slow"), sha256(body));
        ASSERT_TRUE(settles(*manager));
        const ModelManager::State before = manager->state();
        ASSERT_EQ(before.kind, row.before);
        const std::shared_ptr<LamaNetwork> loaded = manager->model();

        manager->download();
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager->downloadProgress() > 0; }, settleTimeout));
        manager->cancelDownload();
        EXPECT_EQ(manager->state(), before);
        EXPECT_EQ(manager->downloadProgress(), 0);
        EXPECT_EQ(manager->model(), loaded);
        EXPECT_EQ(manager->hasInstalledModel(), row.installed.has_value());
        EXPECT_EQ(leftovers(), QStringList());
    }
}

TEST_F(ModelManagerTest, ProgressStopsOnceTheStateLeavesDownloading)
{
    // Deleting does not stop the load the manager started with, which then
    // reports back in the middle of the next download.
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    ASSERT_FALSE(pass.isEmpty());
    install(pass);
    const QByteArray body = noise(1024 * 1024);
    m_server.serve(QStringLiteral("/slow"), LoopbackServer::trickle(body, 1024, 20ms));
    auto manager = makeManager(QStringLiteral("/slow"), sha256(body));
    ASSERT_EQ(manager->state().kind, Kind::Loading);
    manager->deleteModel();
    manager->download();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->state().kind != Kind::Downloading; }, settleTimeout));
    const double progress = manager->downloadProgress();
    ASSERT_LT(progress, 1.0);
    QTest::qWait(300);
    EXPECT_EQ(manager->downloadProgress(), progress);
    manager->cancelDownload();
}

TEST_F(ModelManagerTest, CancelStopsTheDownloadSilently)
{
    const QByteArray body = noise(256 * 1024);
    m_server.serve(QStringLiteral("/slow"), LoopbackServer::trickle(body, 1024, 20ms));
    auto manager = makeManager(QStringLiteral("/slow"), sha256(body));
    Recorder recorder(*manager);
    manager->download();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->downloadProgress() > 0; }, settleTimeout));

    // The body goes to a private file in the temporary folder while it arrives.
    const QStringList partial = leftovers();
    ASSERT_EQ(partial.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^kestro-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.pt$"))
                    .match(partial.first())
                    .hasMatch())
        << partial.first().toStdString();
    EXPECT_EQ(QFile::permissions(downloadFolder() + '/' + partial.first()),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // Asking again while it runs changes nothing.
    const int signalsBefore = recorder.notifications;
    manager->download();
    EXPECT_EQ(recorder.notifications, signalsBefore);
    EXPECT_EQ(manager->state().kind, Kind::Downloading);

    manager->cancelDownload();
    EXPECT_EQ(manager->state(), ModelManager::State {});
    EXPECT_EQ(manager->downloadProgress(), 0);
    EXPECT_EQ(leftovers(), QStringList());

    // Once the server has seen the connection go, nothing more arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.openConnections() == 0; }, settleTimeout));
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->state(), ModelManager::State {});
    EXPECT_EQ(recorder.kinds, (QList<Kind> { Kind::Downloading, Kind::NotDownloaded }));
    EXPECT_EQ(m_server.requests().size(), 1);
    EXPECT_FALSE(manager->hasInstalledModel());
}

TEST_F(ModelManagerTest, DeleteAlwaysEndsWithNothingInstalled)
{
    const QByteArray body = noise(256 * 1024);
    m_server.serve(QStringLiteral("/slow"), LoopbackServer::trickle(body, 1024, 20ms));
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    ASSERT_FALSE(pass.isEmpty());
    struct Case {
        const char* name;
        bool downloading;
        std::optional<QByteArray> installed;
    };
    const QList<Case> cases = {
        { "nothing installed", false, std::nullopt },
        { "while downloading", true, std::nullopt },
        { "an installed file", false, QByteArray("left by an earlier run") },
        { "a loaded network", false, pass },
        { "while downloading over a loaded network", true, pass },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.installed)
            install(*row.installed);
        auto manager = makeManager(QStringLiteral("/slow"), sha256(body));
        ASSERT_TRUE(settles(*manager));
        // Nothing but the manager holds the loaded network, so deleting it frees it.
        const std::weak_ptr<LamaNetwork> loaded = manager->model();
        ASSERT_EQ(loaded.expired(), row.installed != pass);
        if (row.downloading) {
            manager->download();
            ASSERT_TRUE(QTest::qWaitFor([&] { return manager->downloadProgress() > 0; }, settleTimeout));
        }
        manager->deleteModel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded.expired(); }, settleTimeout));
        EXPECT_EQ(manager->state(), ModelManager::State {});
        EXPECT_EQ(manager->downloadProgress(), 0);
        EXPECT_EQ(manager->model(), nullptr);
        EXPECT_FALSE(manager->hasInstalledModel());
        EXPECT_EQ(leftovers(), QStringList());
    }
}

TEST_F(ModelManagerTest, StartsByLoadingAnInstalledNetwork)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    const QByteArray unmatched
        = networkBytes([](const QString& folder) { return TestNetworks::unmatchedInputs(folder); });
    const QByteArray smaller = networkBytes([](const QString& folder) {
        return TestNetworks::save(folder, QStringLiteral("small.pt"),
            QStringLiteral("def forward(self, image: Tensor, mask: Tensor):\n    return image\n"),
            QByteArray(R"({"inputs": {"image": {"multiArray": [1, 3, 256, 256]},
                                      "mask": {"multiArray": [1, 1, 256, 256]}},
                           "outputs": {"output": {"multiArray": [1, 3, 256, 256]}}})"));
    });
    ASSERT_FALSE(pass.isEmpty());
    ASSERT_FALSE(unmatched.isEmpty());
    ASSERT_FALSE(smaller.isEmpty());
    struct Case {
        const char* name;
        QByteArray installed;
        ModelManager::State expected; // a Failed state with an empty text: any description
    };
    const QList<Case> cases = {
        { "a working network", pass, readyState() },
        { "a network whose inputs cannot be matched", unmatched,
            ModelManager::State::failed(loadFailure(unmatchedInputs)) },
        { "a file that is not a network", "not a network", ModelManager::State::failed({}) },
        { "a network of another working size", smaller,
            ModelManager::State::failed(loadFailure(QStringLiteral("The model doesn't work on 512 × 512 pictures."))) },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        install(row.installed);
        ModelManager manager(LamaSource { m_server.url(QStringLiteral("/LaMa.pt")), sha256(pass) }, dataFolder());
        EXPECT_EQ(manager.state().kind, Kind::Loading);
        Recorder recorder(manager);
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(recorder.kinds, (QList<Kind> { row.expected.kind }));
        if (row.expected.kind == Kind::Failed && row.expected.failure.isEmpty()) {
            EXPECT_TRUE(manager.state().failure.startsWith(QStringLiteral("The model couldn't be loaded: ")));
            EXPECT_TRUE(manager.state().failure.endsWith(QStringLiteral(" You can delete it and download it again.")));
            EXPECT_GT(manager.state().failure.size(), loadFailure({}).size());
        } else {
            EXPECT_EQ(manager.state(), row.expected);
        }
        EXPECT_EQ(manager.model() != nullptr, row.expected.kind == Kind::Ready);
        // A load failure leaves the file for the user to delete.
        EXPECT_TRUE(manager.hasInstalledModel());
    }
}

// Without the network's code (its library missing or of another build) every
// way to a network ends in a state that says so, and blames no file.
TEST_F(ModelManagerTest, WithoutTheNetworkCodeEveryWaySaysWhy)
{
    const QString passFile = TestNetworks::passThrough(scratchFolder());
    ASSERT_FALSE(passFile.isEmpty());
    const QByteArray pass = readFile(passFile);
    m_server.serve(QStringLiteral("/pass.pt"), LoopbackServer::file(pass));
    const auto restore = qScopeGuard([] { LamaLibrary::openForTests(std::nullopt); });
    LamaLibrary::openForTests(m_root.filePath(QStringLiteral("libmissing.so")));
    // Until a call has tried to open the library, nothing is known; then a
    // download is refused before it starts.
    EXPECT_EQ(LamaLibrary::knownProblem(), std::nullopt);
    const std::optional<QString> missing = LamaLibrary::problem();
    ASSERT_TRUE(missing.has_value());
    struct Case {
        const char* name;
        std::function<void(ModelManager&)> start; // none: the installed network's load at start
        bool installedAfter;
    };
    const QList<Case> cases = {
        { "the installed network", {}, true },
        { "a chosen file", [&](ModelManager& manager) { manager.installFromFile(passFile); }, false },
        { "a download", [](ModelManager& manager) { manager.download(); }, false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
        if (!row.start)
            install(pass);
        auto manager = makeManager(QStringLiteral("/pass.pt"), sha256(pass));
        if (row.start)
            row.start(*manager);
        ASSERT_TRUE(settles(*manager));
        EXPECT_EQ(manager->state(), ModelManager::State::failed(*missing));
        EXPECT_EQ(manager->model(), nullptr);
        EXPECT_EQ(manager->hasInstalledModel(), row.installedAfter);
        EXPECT_EQ(leftovers(), QStringList());
    }
    // Nothing is fetched for a file that could not be installed.
    EXPECT_EQ(LamaLibrary::knownProblem(), missing);
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(ModelManagerTest, DownloadInstallsAndLoadsTheNetwork)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    ASSERT_FALSE(pass.isEmpty());
    m_server.serve(QStringLiteral("/pass.pt"), LoopbackServer::trickle(pass, pass.size() / 5 + 1, 5ms));
    m_server.serve(QStringLiteral("/moved"), LoopbackServer::redirect("/pass.pt"));
    m_server.serve(QStringLiteral("/unannounced"), LoopbackServer::fileWithoutLength(pass));
    struct Case {
        const char* name;
        QString path;
        double finalProgress;
    };
    const QList<Case> cases = {
        { "direct", "/pass.pt", 1.0 },
        { "through a redirect", "/moved", 1.0 },
        { "without a length", "/unannounced", 0.0 },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
        auto manager = makeManager(row.path, sha256(pass));
        Recorder recorder(*manager);
        manager->download();
        ASSERT_TRUE(settles(*manager));
        EXPECT_EQ(manager->state(), readyState());
        EXPECT_EQ(recorder.kinds, (QList<Kind> { Kind::Downloading, Kind::Loading, Kind::Ready }));
        EXPECT_TRUE(std::is_sorted(recorder.progress.begin(), recorder.progress.end()));
        EXPECT_EQ(manager->downloadProgress(), row.finalProgress);
        EXPECT_NE(manager->model(), nullptr);
        EXPECT_TRUE(manager->hasInstalledModel());
        EXPECT_EQ(dataFiles(), QStringList { QStringLiteral("LaMa.pt") });
        EXPECT_EQ(leftovers(), QStringList());
    }
}

TEST_F(ModelManagerTest, DownloadedNetworkWithUnmatchedInputsIsNotInstalled)
{
    const QByteArray unmatched
        = networkBytes([](const QString& folder) { return TestNetworks::unmatchedInputs(folder); });
    ASSERT_FALSE(unmatched.isEmpty());
    m_server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::file(unmatched));
    auto manager = makeManager(QStringLiteral("/LaMa.pt"), sha256(unmatched));
    manager->download();
    ASSERT_TRUE(settles(*manager));
    EXPECT_EQ(manager->state(), ModelManager::State::failed(compileFailure + unmatchedInputs));
    EXPECT_FALSE(manager->hasInstalledModel());
    EXPECT_EQ(dataFiles(), QStringList());
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(ModelManagerTest, FailedDownloadFromReadyKeepsTheLoadedNetwork)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    ASSERT_FALSE(pass.isEmpty());
    const QByteArray junk = "this is not a network\n";
    m_server.serve(QStringLiteral("/junk"), LoopbackServer::file(junk));
    install(pass);
    struct Case {
        const char* name;
        QString path;
        QByteArray digest;
        QString messageStart;
    };
    const QList<Case> cases = {
        { "missing file", "/missing", sha256(pass), "The download failed (server answered HTTP 404)." },
        { "not TorchScript", "/junk", sha256(junk), compileFailure },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto manager = makeManager(row.path, row.digest);
        ASSERT_TRUE(settles(*manager));
        ASSERT_EQ(manager->state().kind, Kind::Ready);
        const std::shared_ptr<LamaNetwork> loaded = manager->model();

        manager->download();
        EXPECT_EQ(manager->state().kind, Kind::Downloading);
        EXPECT_EQ(manager->model(), loaded);
        ASSERT_TRUE(settles(*manager));
        EXPECT_EQ(manager->state().kind, Kind::Failed);
        EXPECT_TRUE(manager->state().failure.startsWith(row.messageStart)) << manager->state().failure.toStdString();
        EXPECT_EQ(manager->model(), loaded);
        EXPECT_EQ(readFile(manager->compiledPath()), pass);
        EXPECT_EQ(leftovers(), QStringList());
    }
}

TEST_F(ModelManagerTest, SecondDownloadReplacesTheFirst)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    const QByteArray grey
        = networkBytes([](const QString& folder) { return TestNetworks::constantColour(folder, 0.5, 0.5, 0.5); });
    ASSERT_FALSE(pass.isEmpty());
    ASSERT_FALSE(grey.isEmpty());
    m_server.serve(QStringLiteral("/pass.pt"), LoopbackServer::file(pass));
    m_server.serve(QStringLiteral("/grey.pt"), LoopbackServer::file(grey));

    auto first = makeManager(QStringLiteral("/pass.pt"), sha256(pass));
    first->download();
    ASSERT_TRUE(settles(*first));
    ASSERT_EQ(first->state().kind, Kind::Ready);
    const QByteArray firstInstall = readFile(first->compiledPath());
    first.reset();

    auto second = makeManager(QStringLiteral("/grey.pt"), sha256(grey));
    ASSERT_TRUE(settles(*second));
    ASSERT_EQ(second->state().kind, Kind::Ready);
    const std::shared_ptr<LamaNetwork> before = second->model();
    second->download();
    ASSERT_TRUE(settles(*second));
    EXPECT_EQ(second->state().kind, Kind::Ready);
    EXPECT_NE(second->model(), before);
    EXPECT_NE(readFile(second->compiledPath()), firstInstall);

    // The new network is the one that runs: it paints everything grey.
    const QByteArray rgba(512 * 512 * 4, char(10));
    const QByteArray mask(512 * 512, char(255));
    const QByteArray result = Lama::predict(*second->model(), rgba, mask);
    ASSERT_EQ(result.size(), rgba.size());
    EXPECT_EQ(uchar(result[0]), 127);
}

TEST_F(ModelManagerTest, InstallsANetworkFileTheUserChose)
{
    const QString pass = TestNetworks::passThrough(scratchFolder());
    ASSERT_FALSE(pass.isEmpty());
    const QString junk = scratchFolder() + QStringLiteral("/junk.pt");
    ASSERT_TRUE(writeFile(junk, "this is not a network\n"));
    const QString junkError = compileError(junk, scratchFolder());
    const QByteArray passDigest = sha256(readFile(pass));
    const QString chosenCompileFailure = QStringLiteral("The chosen file isn't a valid TorchScript model: ");
    struct Case {
        const char* name;
        QString file;
        QByteArray pinnedDigest;
        ModelManager::CustomFile custom;
        QString failure; // empty: it becomes ready
        bool customNetwork;
    };
    const auto Ask = ModelManager::CustomFile::Ask;
    const auto Install = ModelManager::CustomFile::Install;
    const QList<Case> cases = {
        { "the published network", pass, passDigest, Ask, {}, false },
        { "the published network, custom files allowed", pass, passDigest, Install, {}, false },
        { "another network the user trusts", pass, sha256("another network"), Install, {}, true },
        { "a file that is not a network", junk, sha256(readFile(junk)), Ask, chosenCompileFailure + junkError, false },
        { "a file the user trusts that is not a network", junk, passDigest, Install, chosenCompileFailure + junkError,
            false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
        ModelManager manager(LamaSource { m_server.url(QStringLiteral("/unused")), row.pinnedDigest }, dataFolder());
        Recorder recorder(manager);
        int questions = 0;
        QObject::connect(&manager, &ModelManager::customFileChosen, [&] { ++questions; });
        manager.installFromFile(row.file, row.custom);
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(recorder.kinds.first(), Kind::Loading);
        EXPECT_EQ(manager.state(), row.failure.isEmpty() ? readyState() : ModelManager::State::failed(row.failure));
        EXPECT_EQ(manager.hasInstalledModel(), row.failure.isEmpty());
        EXPECT_EQ(manager.isCustomNetwork(), row.customNetwork);
        EXPECT_EQ(questions, 0);
        // The user's own file is left where it was.
        EXPECT_TRUE(QFileInfo::exists(row.file));
    }
}

// The chosen file replaced by another right after it was hashed: what is
// installed is still the file whose digest was checked.
TEST_F(ModelManagerTest, ChosenFileReplacedAfterHashingIsNotWhatIsInstalled)
{
    const QString pass = TestNetworks::passThrough(scratchFolder());
    const QString grey = TestNetworks::constantColour(scratchFolder(), 0.5, 0.5, 0.5);
    ASSERT_FALSE(pass.isEmpty());
    ASSERT_FALSE(grey.isEmpty());
    const QByteArray passDigest = sha256(readFile(pass));
    const QByteArray greyDigest = sha256(readFile(grey));
    const QString chosen = scratchFolder() + QStringLiteral("/chosen.pt");
    const QString marker = dataFolder() + QStringLiteral("/LaMa.custom");
    struct Case {
        const char* name;
        QString hashed;
        QString replacement;
        ModelManager::CustomFile custom;
        bool paintsGrey;
        std::optional<QByteArray> markedDigest;
    };
    const QList<Case> cases = {
        { "the published network, then another", pass, grey, ModelManager::CustomFile::Ask, false, std::nullopt },
        { "a network the user trusts, then the published one", grey, pass, ModelManager::CustomFile::Install, true,
            greyDigest + '\n' },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QFile::remove(chosen);
        ASSERT_TRUE(QFile::copy(row.hashed, chosen));
        const QString replacement = row.replacement;
        ModelInstall::setChosenFileReadHook([replacement](const QString& path) {
            QFile::remove(path);
            QFile::copy(replacement, path);
        });
        const auto unhook = qScopeGuard([] { ModelInstall::setChosenFileReadHook({}); });
        ModelManager manager(LamaSource { m_server.url(QStringLiteral("/unused")), passDigest }, dataFolder());
        ASSERT_TRUE(settles(manager));
        manager.installFromFile(chosen, row.custom);
        ASSERT_TRUE(settles(manager));
        ASSERT_EQ(manager.state(), readyState());
        ASSERT_EQ(readFile(chosen), readFile(row.replacement));
        EXPECT_EQ(manager.isCustomNetwork(), row.markedDigest.has_value());
        EXPECT_EQ(QFileInfo::exists(marker) ? std::optional(readFile(marker)) : std::nullopt, row.markedDigest);
        // Both the network loaded now and the one installed for the next start.
        ModelManager next(LamaSource { m_server.url(QStringLiteral("/unused")), passDigest }, dataFolder());
        ASSERT_TRUE(settles(next));
        ASSERT_EQ(next.state(), readyState());
        const QByteArray rgba(512 * 512 * 4, char(10));
        const QByteArray mask(512 * 512, char(255));
        for (const std::shared_ptr<LamaNetwork>& network : { manager.model(), next.model() }) {
            const QByteArray result = Lama::predict(*network, rgba, mask);
            ASSERT_EQ(result.size(), rgba.size());
            EXPECT_EQ(uchar(result[0]) == 127, row.paintsGrey);
        }
        EXPECT_EQ(dataFiles(),
            row.markedDigest ? (QStringList { QStringLiteral("LaMa.custom"), QStringLiteral("LaMa.pt") })
                             : QStringList { QStringLiteral("LaMa.pt") });
    }
}

// The custom network's mark is written before its rename; a rename that
// fails takes the mark back, so the network left in place is not taken for
// one of the user's own.
TEST_F(ModelManagerTest, AFailedRenameLeavesThePublishedNetworkUnmarked)
{
    const QString pass = TestNetworks::passThrough(scratchFolder());
    const QString grey = TestNetworks::constantColour(scratchFolder(), 0.5, 0.5, 0.5);
    ASSERT_FALSE(pass.isEmpty());
    ASSERT_FALSE(grey.isEmpty());
    const LamaSource source { m_server.url(QStringLiteral("/unused")), sha256(readFile(pass)) };
    {
        ModelManager manager(source, dataFolder());
        manager.installFromFile(pass);
        ASSERT_TRUE(settles(manager));
        ASSERT_EQ(manager.state(), readyState());
    }
    const QByteArray installed = readFile(dataFolder() + QStringLiteral("/LaMa.pt"));
    {
        // The compiled network vanishes as it is synced, just before its rename.
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        const QString prefix = QFileInfo(dataFolder()).canonicalFilePath() + QStringLiteral("/.LaMa-");
        const SyncSeam::Scope vanishing([prefix](int descriptor) {
            const QString path = SyncSeam::pathOf(descriptor);
            if (path.startsWith(prefix))
                QFile::remove(path);
            return SyncSeam::systemSync(descriptor);
        });
        ModelManager manager(source, dataFolder());
        ASSERT_TRUE(settles(manager));
        manager.installFromFile(grey, ModelManager::CustomFile::Install);
        ASSERT_TRUE(settles(manager));
        ASSERT_EQ(manager.state().kind, Kind::Failed);
        EXPECT_TRUE(manager.state().failure.startsWith(
            QStringLiteral("Couldn't install the network as %1/LaMa.pt: ").arg(dataFolder())))
            << manager.state().failure.toStdString();
        EXPECT_FALSE(manager.isCustomNetwork());
    }
    EXPECT_EQ(dataFiles(), QStringList { QStringLiteral("LaMa.pt") });
    EXPECT_EQ(readFile(dataFolder() + QStringLiteral("/LaMa.pt")), installed);
    ModelManager next(source, dataFolder());
    ASSERT_TRUE(settles(next));
    EXPECT_EQ(next.state(), readyState());
    EXPECT_FALSE(next.isCustomNetwork());
}

// A copy of the program with a data folder of its own is alone there and
// sweeps the temporary folder they share: a download in progress holds its
// lock, so the sweep leaves it to finish.
TEST_F(ModelManagerTest, AnotherCopysSweepLeavesADownloadInProgress)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    ASSERT_FALSE(pass.isEmpty());
    m_server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::trickle(pass, pass.size() / 20 + 1, 50ms));
    auto manager = makeManager(QStringLiteral("/LaMa.pt"), sha256(pass));
    manager->download();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->downloadProgress() > 0; }, settleTimeout));
    const QStringList inProgress = leftovers();
    ASSERT_EQ(inProgress.size(), 1);

    ModelManager other(LamaSource { m_server.url(QStringLiteral("/unused")), sha256("x") },
        m_root.filePath(QStringLiteral("other-data/Kestro")));
    EXPECT_EQ(leftovers(), inProgress);
    ASSERT_TRUE(settles(*manager));
    EXPECT_EQ(manager->state(), readyState());
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(ModelManagerTest, ChosenFileWithAnotherDigestIsInstalledOnlyOnceTheUserAgrees)
{
    const QString pass = TestNetworks::passThrough(scratchFolder());
    const QString grey = TestNetworks::constantColour(scratchFolder(), 0.5, 0.5, 0.5);
    ASSERT_FALSE(pass.isEmpty());
    ASSERT_FALSE(grey.isEmpty());
    const LamaSource source { m_server.url(QStringLiteral("/unused")), sha256(readFile(pass)) };
    const QString marker = dataFolder() + QStringLiteral("/LaMa.custom");

    // Asked about first: nothing is installed and the state goes back.
    {
        ModelManager manager(source, dataFolder());
        Recorder recorder(manager);
        QStringList asked;
        QObject::connect(&manager, &ModelManager::customFileChosen, [&](const QString& path) { asked << path; });
        manager.installFromFile(grey);
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(manager.state(), ModelManager::State {});
        EXPECT_EQ(recorder.kinds, (QList<Kind> { Kind::Loading, Kind::NotDownloaded }));
        EXPECT_EQ(asked, QStringList { grey });
        EXPECT_FALSE(manager.hasInstalledModel());
        EXPECT_FALSE(QFileInfo::exists(marker));

        manager.installFromFile(grey, ModelManager::CustomFile::Install);
        ASSERT_TRUE(settles(manager));
        ASSERT_EQ(manager.state(), readyState());
        EXPECT_TRUE(manager.isCustomNetwork());
        EXPECT_EQ(asked.size(), 1);
        EXPECT_TRUE(QFileInfo::exists(marker));
    }
    // What is installed is known at the next start too, and the published network replaces the mark.
    {
        ModelManager manager(source, dataFolder());
        ASSERT_TRUE(settles(manager));
        ASSERT_EQ(manager.state(), readyState());
        EXPECT_TRUE(manager.isCustomNetwork());
        manager.installFromFile(pass);
        ASSERT_TRUE(settles(manager));
        ASSERT_EQ(manager.state(), readyState());
        EXPECT_FALSE(manager.isCustomNetwork());
        EXPECT_FALSE(QFileInfo::exists(marker));
    }
    // Deleting a custom network takes its mark with it.
    {
        ModelManager manager(source, dataFolder());
        ASSERT_TRUE(settles(manager));
        manager.installFromFile(grey, ModelManager::CustomFile::Install);
        ASSERT_TRUE(settles(manager));
        ASSERT_TRUE(manager.isCustomNetwork());
        manager.deleteModel();
        EXPECT_FALSE(manager.isCustomNetwork());
        EXPECT_EQ(dataFiles(), QStringList());
    }
    // A download never installs a file whose digest differs, custom files or not.
    {
        m_server.serve(QStringLiteral("/grey.pt"), LoopbackServer::file(readFile(grey)));
        ModelManager manager(LamaSource { m_server.url(QStringLiteral("/grey.pt")), source.sha256 }, dataFolder());
        manager.download();
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(manager.state(), ModelManager::State::failed(checksumFailure));
        EXPECT_FALSE(manager.hasInstalledModel());
    }
}

// Whatever is wrong with the chosen file or the data folder, the message says
// which, with its path and the system's reason.
TEST_F(ModelManagerTest, ChosenFileFaultsSayWhatFailed)
{
    const QString pass = TestNetworks::passThrough(scratchFolder());
    ASSERT_FALSE(pass.isEmpty());
    const QByteArray passDigest = sha256(readFile(pass));
    // A plain file where the data folder's parent should be: the folder cannot be made.
    const QString blocked = m_root.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(writeFile(blocked, "a file"));
    const QString pipe = scratchFolder() + QStringLiteral("/pipe.pt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString unreadable = scratchFolder() + QStringLiteral("/unreadable.pt");
    ASSERT_TRUE(QFile::copy(pass, unreadable));
    ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
    // Far more than any test machine has free, without taking any of it.
    const QString huge = scratchFolder() + QStringLiteral("/huge.pt");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(1) << 40));
    }
    const QString readOnlyData = m_root.filePath(QStringLiteral("read-only/Kestro"));
    ASSERT_TRUE(QDir().mkpath(readOnlyData));
    ASSERT_TRUE(QFile::setPermissions(readOnlyData, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString occupiedData = m_root.filePath(QStringLiteral("occupied/Kestro"));
    ASSERT_TRUE(QDir().mkpath(occupiedData + QStringLiteral("/LaMa.pt")));
    // Permissions stop everyone but root.
    const bool root = ::geteuid() == 0;

    struct Case {
        const char* name;
        QString file;
        QString dataFolder;
        QString failure; // its start when `exact` is false
        bool exact;
    };
    const QList<Case> cases = {
        { "a missing file", scratchFolder() + QStringLiteral("/missing.pt"), dataFolder(),
            "Couldn't read the chosen file: No such file or directory.", true },
        { "a pipe", pipe, dataFolder(), "Couldn't read the chosen file: Not a regular file.", true },
        { "a folder", scratchFolder(), dataFolder(), "Couldn't read the chosen file: Not a regular file.", true },
        { "an unreadable file", root ? QString() : unreadable, dataFolder(),
            "Couldn't read the chosen file: Permission denied.", true },
        { "a file larger than the free space", huge, dataFolder(),
            QStringLiteral("There isn't enough free space in %1 (2.2 TB needed, ").arg(dataFolder()), false },
        { "a data folder that cannot be made", pass, blocked + QStringLiteral("/Kestro"),
            QStringLiteral("Couldn't create the folder %1/Kestro: Not a directory.").arg(blocked), true },
        { "a read-only data folder", root ? QString() : pass, readOnlyData,
            QStringLiteral("Couldn't write into the folder %1: Permission denied.").arg(readOnlyData), true },
        { "a folder where the network goes", pass, occupiedData,
            QStringLiteral("There is a folder at %1/LaMa.pt, where the model file belongs. Move or delete that folder, "
                           "then try again.")
                .arg(occupiedData),
            true },
    };
    for (const Case& row : cases) {
        if (row.file.isEmpty())
            continue;
        SCOPED_TRACE(row.name);
        ModelManager manager(LamaSource { m_server.url(QStringLiteral("/unused")), passDigest }, row.dataFolder);
        ASSERT_TRUE(settles(manager));
        Recorder recorder(manager);
        manager.installFromFile(row.file);
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(recorder.kinds, (QList<Kind> { Kind::Loading, Kind::Failed }));
        if (row.exact)
            EXPECT_EQ(manager.state(), ModelManager::State::failed(row.failure));
        else
            EXPECT_TRUE(manager.state().failure.startsWith(row.failure)) << manager.state().failure.toStdString();
        EXPECT_EQ(manager.model(), nullptr);
        // Nothing is left in the data folder but what was there.
        EXPECT_EQ(filesIn(row.dataFolder), QStringList());
    }
}

TEST_F(ModelManagerTest, ClosingDuringADownloadLeavesNothingBehind)
{
    const QByteArray body = noise(256 * 1024);
    m_server.serve(QStringLiteral("/slow"), LoopbackServer::trickle(body, 1024, 20ms));
    auto manager = makeManager(QStringLiteral("/slow"), sha256(body));
    manager->download();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->downloadProgress() > 0; }, settleTimeout));
    ASSERT_EQ(leftovers().size(), 1);
    manager.reset();
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.openConnections() == 0; }, settleTimeout));
}

TEST_F(ModelManagerTest, ReadyDoesNotWaitForTheNetworkToRun)
{
    // One forward of this network takes over a minute; loading it, a moment.
    install(networkBytes([](const QString& folder) { return TestNetworks::slowToRun(folder); }));
    auto manager = makeManager(QStringLiteral("/LaMa.pt"), sha256("x"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->state().kind != Kind::Loading; }, 20'000));
    EXPECT_EQ(manager->state(), readyState());
    EXPECT_NE(manager->model(), nullptr);
    // The manager runs nothing behind ready (the command line erases on its
    // own thread at once); the editor's model warms up, see the erase tests.
    EXPECT_TRUE(QTest::qWaitFor([] { return NetworkThread::instance().isIdle(); }, 20'000));
}

TEST_F(ModelManagerTest, LeftoversOfACrashGoAtTheNextStartOfALoneCopy)
{
    const auto uuidName = [](const char* prefix) {
        return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
            + QStringLiteral(".pt");
    };
    // A copy already running: it found nothing to remove.
    auto running = makeManager(QStringLiteral("/LaMa.pt"), sha256("x"));
    const QString staging = dataFolder() + u'/' + uuidName(".LaMa-");
    const QString download = downloadFolder() + u'/' + uuidName("kestro-");
    const QString heldDownload = downloadFolder() + u'/' + uuidName("kestro-");
    const QString otherFile = downloadFolder() + QStringLiteral("/kestro-notes.pt");
    for (const QString& path : { staging, download, heldDownload, otherFile })
        ASSERT_TRUE(writeFile(path, "half a network"));
    install("an installed network");
    // Another copy's download in progress holds its lock.
    QFile held(heldDownload);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);

    // While a copy runs, what may be its own work in progress is left alone.
    makeManager(QStringLiteral("/LaMa.pt"), sha256("x")).reset();
    EXPECT_TRUE(QFileInfo::exists(staging));
    EXPECT_TRUE(QFileInfo::exists(download));

    running.reset();
    auto alone = makeManager(QStringLiteral("/LaMa.pt"), sha256("x"));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_FALSE(QFileInfo::exists(download));
    EXPECT_TRUE(QFileInfo::exists(heldDownload));
    EXPECT_TRUE(QFileInfo::exists(otherFile));
    EXPECT_EQ(readFile(dataFolder() + QStringLiteral("/LaMa.pt")), QByteArray("an installed network"));
}

TEST_F(ModelManagerTest, QuittingDuringAnInstallLeavesTheInstalledNetwork)
{
    const QByteArray green
        = networkBytes([](const QString& folder) { return TestNetworks::constantColour(folder, 0, 1, 0); });
    ASSERT_FALSE(green.isEmpty());
    m_server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::file(green));
    auto manager = makeManager(QStringLiteral("/LaMa.pt"), sha256(green));
    const QByteArray installed = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    install(installed);

    // The network thread is busy (with an erase, say), so the install waits.
    std::atomic<bool> release = false;
    NetworkThread::instance().post([&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    const auto unblock = qScopeGuard([&] {
        release = true;
        NetworkThread::instance().waitForIdle();
    });
    manager->download();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->state().kind != Kind::Downloading; }, settleTimeout));
    ASSERT_EQ(manager->state().kind, Kind::Loading);
    ASSERT_EQ(leftovers().size(), 1);

    manager.reset();
    // The download goes at once; the install that would have used it never happens.
    EXPECT_EQ(leftovers(), QStringList());
    release = true;
    NetworkThread::instance().waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(readFile(dataFolder() + QStringLiteral("/LaMa.pt")), installed);
    EXPECT_EQ(dataFiles(), QStringList { QStringLiteral("LaMa.pt") });
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(ModelManagerTest, DownloadWhileLoadingDoesNothing)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    ASSERT_FALSE(pass.isEmpty());
    install(pass);
    auto manager = makeManager(QStringLiteral("/LaMa.pt"), sha256(pass));
    ASSERT_EQ(manager->state().kind, Kind::Loading);
    Recorder recorder(*manager);
    manager->download();
    manager->installFromFile(dataFolder() + QStringLiteral("/LaMa.pt"));
    EXPECT_EQ(recorder.notifications, 0);
    ASSERT_TRUE(settles(*manager));
    EXPECT_EQ(manager->state().kind, Kind::Ready);
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(ModelManagerTest, RedirectsAreFollowedButNeverFromHttpsToHttp)
{
    // The loopback certificate is trusted by this test alone.
    const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = previous;
    trusting.addCaCertificate(LoopbackServer::certificate());
    QSslConfiguration::setDefaultConfiguration(trusting);
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(previous); });

    LoopbackServer secure(LoopbackServer::Security::Tls);
    const QByteArray body = noise(4096);
    m_server.serve(QStringLiteral("/file"), LoopbackServer::file(body));
    secure.serve(QStringLiteral("/file"), LoopbackServer::file(body));
    secure.serve(
        QStringLiteral("/to-https"), LoopbackServer::redirect(secure.url(QStringLiteral("/file")).toEncoded()));
    secure.serve(
        QStringLiteral("/to-http"), LoopbackServer::redirect(m_server.url(QStringLiteral("/file")).toEncoded()));
    struct Case {
        const char* name;
        QString path;
        QString messageStart;
    };
    // A wrong digest ends a complete transfer with the checksum text.
    const QList<Case> cases = {
        { "https to https", "/to-https", checksumFailure },
        { "https to http", "/to-http", downloadFailure },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ModelManager manager(LamaSource { secure.url(row.path), sha256("another file") }, dataFolder());
        manager.download();
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(manager.state().kind, Kind::Failed);
        EXPECT_TRUE(manager.state().failure.startsWith(row.messageStart)) << manager.state().failure.toStdString();
        EXPECT_EQ(leftovers(), QStringList());
    }
    EXPECT_EQ(secure.requests().size(), 3);
    EXPECT_TRUE(m_server.requests().isEmpty());
}

// A link to a folder where the network file goes is named as a link: it is
// the link that must go, not what it leads to. Deleting the model removes
// the link alone.
TEST_F(ModelManagerTest, ALinkToAFolderWhereTheNetworkGoesIsNamedAsALink)
{
    const QString elsewhere = m_root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(writeFile(elsewhere + QStringLiteral("/photo.jpg"), "a photo"));
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    ASSERT_TRUE(QFile::link(elsewhere, dataFolder() + QStringLiteral("/LaMa.pt")));
    const ModelManager::State linked = ModelManager::State::failed(
        QStringLiteral("%1/LaMa.pt, where the model file belongs, is a link to the folder %2. Remove the link, then "
                       "try again.")
            .arg(dataFolder(), elsewhere));
    auto manager = makeManager(QStringLiteral("/LaMa.pt"), sha256("x"));
    ASSERT_TRUE(settles(*manager));
    EXPECT_EQ(manager->state(), linked);
    manager->download();
    EXPECT_EQ(manager->state(), linked);
    manager->deleteModel();
    EXPECT_EQ(manager->state(), ModelManager::State {});
    EXPECT_FALSE(QFileInfo(dataFolder() + QStringLiteral("/LaMa.pt")).isSymLink());
    EXPECT_EQ(readFile(elsewhere + QStringLiteral("/photo.jpg")), QByteArray("a photo"));
    EXPECT_TRUE(m_server.requests().isEmpty());
}

} // namespace

namespace {

// The data folder filling while the network is written. A limit on the size of
// the files the process writes stands in for a full disk (a write then fails
// with "File too large" instead of "No space left on device"); the test runs
// itself in a child process, which is where the limit is set.
// The compiled network is synced before its rename: a sync that fails fails
// the install, which leaves nothing behind, on both ways in.
TEST_F(ModelManagerTest, AFailedSyncFailsTheInstallAndLeavesNothing)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    const QString chosen = scratchFolder() + QStringLiteral("/pass.pt");
    m_server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::file(pass));
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    const SyncSeam::Scope failing(SyncSeam::failingUnder(dataFolder(), EIO));
    for (const bool download : { true, false }) {
        SCOPED_TRACE(download ? "download" : "chosen file");
        auto manager = makeManager(QStringLiteral("/LaMa.pt"), sha256(pass));
        if (download)
            manager->download();
        else
            manager->installFromFile(chosen);
        ASSERT_TRUE(settles(*manager));
        EXPECT_EQ(manager->state(),
            ModelManager::State::failed(
                QStringLiteral("Couldn't write into the folder %1: Input/output error.").arg(dataFolder())));
        EXPECT_FALSE(manager->hasInstalledModel());
        EXPECT_EQ(manager->model(), nullptr);
        EXPECT_EQ(dataFiles(), QStringList());
        EXPECT_EQ(leftovers(), QStringList());
    }
}

TEST_F(ModelManagerTest, DataFolderFillingDuringInstallEndsInAMessage)
{
    const char* childVariable = "KESTRO_TEST_FILE_SIZE_LIMIT";
    if (!qEnvironmentVariableIsSet(childVariable)) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const QString test = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        child.start(
            QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=ModelManagerTest.") + test });
        ASSERT_TRUE(child.waitForFinished(settleTimeout));
        const std::string output = child.readAll().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(child.exitCode(), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }

    // Larger than any buffer between the runtime and the disk, so the writes fail while it saves.
    const QString pass = TestNetworks::weightyPassThrough(scratchFolder(), 4 << 20);
    ASSERT_FALSE(pass.isEmpty());
    const QString probe = scratchFolder() + QStringLiteral("/probe.pt");
    Lama::compile(pass, probe);
    const qint64 compiledSize = QFileInfo(probe).size();
    ASSERT_GT(compiledSize, 0);
    // Half the compiled network fits; the writes after it fail.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    limit.rlim_cur = rlim_t(compiledSize / 2);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    ModelManager manager(LamaSource { m_server.url(QStringLiteral("/unused")), sha256(readFile(pass)) }, dataFolder());
    manager.installFromFile(pass);
    ASSERT_TRUE(settles(manager));
    ASSERT_EQ(manager.state().kind, Kind::Failed);
    const QString start = QStringLiteral("Couldn't write into the folder %1: ").arg(dataFolder());
    EXPECT_TRUE(manager.state().failure.startsWith(start)) << manager.state().failure.toStdString();
    EXPECT_TRUE(manager.state().failure.endsWith(QStringLiteral("File too large.")))
        << manager.state().failure.toStdString();
    EXPECT_FALSE(manager.hasInstalledModel());
    EXPECT_EQ(dataFiles(), QStringList());
    EXPECT_EQ(leftovers(), QStringList());
}

} // namespace

namespace {

enum class Mounts {
    Child, // this is the child: run the test's body
    Parent, // the child ran and its verdict was checked
    Unavailable, // this machine gives the user no mount namespace
};

// Runs the current test again in a child process with a mount namespace of its
// own, where it may mount small and read-only filesystems that vanish with it
// (as root, or as a user through a user namespace that maps them to root).
Mounts inOwnMountNamespace()
{
    const char* childVariable = "KESTRO_TEST_OWN_MOUNTS";
    if (qEnvironmentVariableIsSet(childVariable))
        return Mounts::Child;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        ADD_FAILURE() << "unshare (util-linux) is needed for the mount namespace";
        return Mounts::Parent;
    }
    QStringList arguments = ::geteuid() == 0
        ? QStringList { QStringLiteral("--mount") }
        : QStringList { QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount") };
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    arguments << QCoreApplication::applicationFilePath()
              << QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(unshare, arguments);
    if (!child.waitForFinished(settleTimeout)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the child did not finish: " << child.readAll().toStdString();
        return Mounts::Parent;
    }
    const std::string output = child.readAll().toStdString();
    // No namespaces for this user on this machine (a kernel setting): nothing can be mounted.
    if (output.find("unshare: ") == 0)
        return Mounts::Unavailable;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return Mounts::Parent;
}

// A tmpfs of `size` at `folder` holding the empty folders `inside`, read-only when asked.
void mountTmpfs(const QString& folder, const char* size, bool readOnly, const QStringList& inside = {})
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray target = QFile::encodeName(folder);
    const QByteArray options = QByteArray("size=") + size;
    ASSERT_EQ(::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()), 0) << std::strerror(errno);
    for (const QString& name : inside)
        ASSERT_TRUE(QDir(folder).mkpath(name));
    if (readOnly) {
        ASSERT_EQ(::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_RDONLY, options.constData()), 0)
            << std::strerror(errno);
    }
}

// Faults of the folders and of the server's answer that can be told before any
// of the body arrives, and the disk filling while it does: each ends in a text
// that says the real cause, and nothing is left behind.
TEST_F(ModelManagerTest, DownloadFaultsSayTheRealCauseBeforeTheBody)
{
    const Mounts mounts = inOwnMountNamespace();
    if (mounts == Mounts::Unavailable)
        GTEST_SKIP() << "no mount namespace for this user";
    if (mounts == Mounts::Parent)
        return;
    const QString smallReadOnly = m_root.filePath(QStringLiteral("small-read-only"));
    const QString largeReadOnly = m_root.filePath(QStringLiteral("large-read-only"));
    const QString readOnlyTemporary = m_root.filePath(QStringLiteral("read-only-tmp"));
    const QString fullTemporary = m_root.filePath(QStringLiteral("full-tmp"));
    const QString tinyTemporary = m_root.filePath(QStringLiteral("tiny-tmp"));
    const QString occupied = m_root.filePath(QStringLiteral("occupied/Kestro"));
    ASSERT_NO_FATAL_FAILURE(mountTmpfs(smallReadOnly, "10m", true, { QStringLiteral("Kestro") }));
    ASSERT_NO_FATAL_FAILURE(mountTmpfs(largeReadOnly, "300m", true, { QStringLiteral("Kestro") }));
    ASSERT_NO_FATAL_FAILURE(mountTmpfs(readOnlyTemporary, "10m", true));
    ASSERT_NO_FATAL_FAILURE(mountTmpfs(fullTemporary, "1m", false));
    ASSERT_NO_FATAL_FAILURE(mountTmpfs(tinyTemporary, "100k", false));
    ASSERT_EQ(QStorageInfo(tinyTemporary).bytesAvailable(), 102'400);
    ASSERT_TRUE(QDir().mkpath(occupied + QStringLiteral("/LaMa.pt")));

    const QByteArray body = noise(64 * 1024);
    const qint64 networkSize = 206'000'000; // about the published network's
    // Headers and then silence: a text that needed the body would be a timeout instead.
    const auto headersOnly = [&](qint64 announced, QByteArray contentType) {
        LoopbackServer::Response response = LoopbackServer::stalled(body, 0);
        response.announcedLength = announced;
        response.contentType = std::move(contentType);
        return response;
    };
    const QByteArray binary = "application/octet-stream";
    const QString readOnly = QStringLiteral("The folder %1 is read-only, so the model can't be stored there.");
    struct Case {
        const char* name;
        QString dataFolder;
        QString temporaryFolder;
        LoopbackServer::Response response;
        qint64 pinnedSize;
        QString message;
        bool asksTheServer;
    };
    const QList<Case> cases = {
        { "read-only data folder with little free space", smallReadOnly + QStringLiteral("/Kestro"), downloadFolder(),
            headersOnly(networkSize, binary), networkSize, readOnly.arg(smallReadOnly + QStringLiteral("/Kestro")),
            false },
        { "read-only data folder with room enough", largeReadOnly + QStringLiteral("/Kestro"), downloadFolder(),
            LoopbackServer::file(body), body.size(), readOnly.arg(largeReadOnly + QStringLiteral("/Kestro")), false },
        { "read-only temporary folder", dataFolder(), readOnlyTemporary, LoopbackServer::file(body), body.size(),
            readOnly.arg(readOnlyTemporary), false },
        { "a folder where the network goes", occupied, downloadFolder(), LoopbackServer::file(body), body.size(),
            QStringLiteral("There is a folder at %1/LaMa.pt, where the model file belongs. Move or delete that "
                           "folder, then try again.")
                .arg(occupied),
            false },
        { "the disk filling during the download", dataFolder(), fullTemporary,
            LoopbackServer::fileWithoutLength(noise(3 << 20)), 0,
            storeFailure
                + QStringLiteral("Couldn't write into the folder %1: No space left on device.").arg(fullTemporary),
            true },
        // Sizes below a megabyte in kilobytes: a need never reads as the free space it exceeds.
        { "a disk with less room than a small file", dataFolder(), tinyTemporary, headersOnly(196'000, binary), 196'000,
            storeFailure
                + QStringLiteral("There isn't enough free space in %1 (196.0 KB needed, 102.4 KB free).")
                      .arg(tinyTemporary),
            true },
        { "a length beyond the pinned size", dataFolder(), downloadFolder(),
            headersOnly(body.size() + 50'000'000, binary), body.size(),
            downloadFailure
                + QStringLiteral("The server announced %1 bytes, but the model file has %2.")
                      .arg(body.size() + 50'000'000)
                      .arg(body.size()),
            true },
        { "a web page", dataFolder(), downloadFolder(), headersOnly(body.size(), "text/html; charset=utf-8"),
            body.size(),
            downloadFailure
                + QStringLiteral("The server sent a web page instead of the model file. A network that wants you to "
                                 "sign in first does that: sign in with your web browser, then try again."),
            true },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        qputenv("TMPDIR", QFile::encodeName(row.temporaryFolder));
        m_server.serve(QStringLiteral("/LaMa.pt"), row.response);
        const qsizetype requestsBefore = m_server.requests().size();
        ModelManager manager(
            LamaSource { m_server.url(QStringLiteral("/LaMa.pt")), sha256(body), row.pinnedSize }, row.dataFolder);
        ASSERT_TRUE(settles(manager));
        Recorder recorder(manager);
        manager.download();
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(manager.state(), ModelManager::State::failed(row.message));
        EXPECT_EQ(m_server.requests().size() > requestsBefore, row.asksTheServer);
        EXPECT_FALSE(manager.hasInstalledModel());
        EXPECT_EQ(filesIn(row.dataFolder), QStringList());
        EXPECT_EQ(QDir(row.temporaryFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    qputenv("TMPDIR", QFile::encodeName(downloadFolder()));
}

// A folder where the network file goes is named at start, at a download and
// at "Delete model", which leaves it (it may hold anything) and says so.
TEST_F(ModelManagerTest, AFolderWhereTheNetworkGoesIsNamed)
{
    ASSERT_TRUE(QDir().mkpath(dataFolder() + QStringLiteral("/LaMa.pt")));
    const ModelManager::State inTheWay = ModelManager::State::failed(QStringLiteral(
        "There is a folder at %1/LaMa.pt, where the model file belongs. Move or delete that folder, then try again.")
                                                                         .arg(dataFolder()));
    auto manager = makeManager(QStringLiteral("/LaMa.pt"), sha256("x"));
    ASSERT_TRUE(settles(*manager));
    EXPECT_EQ(manager->state(), inTheWay);
    EXPECT_FALSE(manager->hasInstalledModel());
    manager->download();
    EXPECT_EQ(manager->state(), inTheWay);
    manager->deleteModel();
    EXPECT_EQ(manager->state(), inTheWay);
    EXPECT_TRUE(QFileInfo(dataFolder() + QStringLiteral("/LaMa.pt")).isDir());
    EXPECT_TRUE(m_server.requests().isEmpty());
}

} // namespace
