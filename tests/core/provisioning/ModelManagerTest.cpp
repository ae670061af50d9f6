// Starting, the state the manager tells, deleting, and what stands where the network goes.

#include "LamaLibrarySeam.h"
#include "LoopbackServer.h"
#include "ModelManagerFixture.h"
#include "TestNetworks.h"
#include "network/Lama.h"
#include "network/LamaLibrary.h"
#include "network/NetworkThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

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
    // A size of 0 stands for no pinned size in these tests. Progress and the disk check would then
    // depend on the length the server announces.
    EXPECT_GT(source.size, 0);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(source.sha256)).hasMatch());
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
    // The rows mix three facts: a transfer is running, a file is on disk, a network is loaded. The
    // third row's bytes are not a network, so there deletion starts from a failed load.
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
        // A weak pointer to no network counts as expired, so this holds in the rows where nothing
        // was loaded. Only the rows that installed the real network must have a live one; without
        // that check the wait for its release below would prove nothing.
        ASSERT_EQ(loaded.expired(), row.installed != pass);
        if (row.downloading) {
            manager->download();
            ASSERT_TRUE(QTest::qWaitFor([&] { return manager->downloadProgress() > 0; }, settleTimeout));
        }
        manager->deleteModel();
        // The last reference may be dropped a little after deleteModel() returns, so this waits
        // for it. The state, the file and the pointer are checked directly afterwards.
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
    // The code is the same kind of pass-through, but its metadata declares 256 x 256 inputs. It
    // loads as TorchScript, so what refuses it is the check of the working size of 512.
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
        // Attaching after construction loses nothing: the load reports through the event loop,
        // which first runs in settles(). The initial kind is therefore Loading, and the list holds
        // the outcome alone.
        Recorder recorder(manager);
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(recorder.kinds, (QList<Kind> { row.expected.kind }));
        if (row.expected.kind == Kind::Failed && row.expected.failure.isEmpty()) {
            EXPECT_TRUE(manager.state().failure.startsWith(QStringLiteral("The model couldn't be loaded: ")));
            EXPECT_TRUE(manager.state().failure.endsWith(QStringLiteral(" You can delete it and download it again.")));
            // The text has to be longer than the fixed start and end together, so there must be a
            // description between them, whatever the runtime calls the fault.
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
    // The library choice is process-wide. The guard puts the real one back even when an ASSERT
    // leaves the test early, or later tests would run without the network code.
    const auto restore = qScopeGuard([] { LamaLibrary::openForTests(std::nullopt); });
    LamaLibrary::openForTests(m_root.filePath(QStringLiteral("libmissing.so")));
    // Until a call has tried to open the library, nothing is known; then a
    // download is refused before it starts.
    EXPECT_EQ(LamaLibrary::knownProblem(), std::nullopt);
    // This call tries to open the library and keeps the reason. It has to come before the rows,
    // because the download row is refused on the strength of that known problem.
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
        // A row without a start action tests the constructor's own load, so the file must be there
        // first. The other rows begin with an empty data folder.
        if (!row.start)
            install(pass);
        auto manager = makeManager(QStringLiteral("/pass.pt"), sha256(pass));
        if (row.start)
            row.start(*manager);
        ASSERT_TRUE(settles(*manager));
        EXPECT_EQ(manager->state(), ModelManager::State::failed(*missing));
        EXPECT_EQ(manager->model(), nullptr);
        // The installed file stays because the fault lies with the library, not with the file. The
        // other two rows must not have put anything in place.
        EXPECT_EQ(manager->hasInstalledModel(), row.installedAfter);
        EXPECT_EQ(leftovers(), QStringList());
    }
    // Nothing is fetched for a file that could not be installed.
    EXPECT_EQ(LamaLibrary::knownProblem(), missing);
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(ModelManagerTest, ReadyDoesNotWaitForTheNetworkToRun)
{
    // One forward of this network takes over a minute; loading it, a moment.
    install(networkBytes([](const QString& folder) { return TestNetworks::slowToRun(folder); }));
    auto manager = makeManager(QStringLiteral("/LaMa.pt"), sha256("x"));
    // The limit of 20 seconds lies well under the time of one forward, so a manager that ran the
    // network before reporting Ready would miss it. The wait for an idle thread at the end catches
    // a run started after Ready in the same way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->state().kind != Kind::Loading; }, 20'000));
    EXPECT_EQ(manager->state(), readyState());
    EXPECT_NE(manager->model(), nullptr);
    // The manager runs nothing behind ready (the command line erases on its
    // own thread at once); the editor's model warms up, see the erase tests.
    EXPECT_TRUE(QTest::qWaitFor([] { return NetworkThread::instance().isIdle(); }, 20'000));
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
    // Checked without a wait: the folder is found in the way before a transfer begins, so the
    // state never turns to Downloading and, as the last check shows, no request goes out.
    EXPECT_EQ(manager->state(), inTheWay);
    manager->deleteModel();
    EXPECT_EQ(manager->state(), inTheWay);
    EXPECT_TRUE(QFileInfo(dataFolder() + QStringLiteral("/LaMa.pt")).isDir());
    EXPECT_TRUE(m_server.requests().isEmpty());
}

} // namespace
