// What a download or install leaves when the program closes or crashes, and the sweep of it.

#include "LoopbackServer.h"
#include "ModelManagerFixture.h"
#include "TestNetworks.h"
#include "network/NetworkThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/file.h>

using namespace std::chrono_literals;

namespace {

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

} // namespace
