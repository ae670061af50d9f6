// Downloads that arrive: progress, cancelling, trying again, replacing, redirects.

#include "LoopbackServer.h"
#include "ModelManagerFixture.h"
#include "TestNetworks.h"
#include "network/Lama.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Downloads, and sees the manager go through downloading and loading to
// ready, its progress never falling back and ending at `finalProgress`.
void downloadToReady(ModelManager& manager, double finalProgress)
{
    // Attached before the download starts, so the change to Downloading, which comes at once, is
    // recorded too. The assertion below leaves only this helper, hence the ASSERT_NO_FATAL_FAILURE
    // around its calls.
    Recorder recorder(manager);
    manager.download();
    ASSERT_TRUE(settles(manager));
    EXPECT_EQ(manager.state(), readyState());
    EXPECT_EQ(recorder.kinds, (QList<Kind> { Kind::Downloading, Kind::Loading, Kind::Ready }));
    EXPECT_TRUE(std::is_sorted(recorder.progress.begin(), recorder.progress.end()));
    // Comparing doubles for equality works here: a complete transfer is a number divided by
    // itself, exactly 1, and one of unknown length stays at 0.
    EXPECT_EQ(manager.downloadProgress(), finalProgress);
}

TEST_F(ModelManagerTest, ProgressFollowsTheAnnouncedLengthOrThePinnedSize)
{
    const QByteArray body = noise(64 * 1024);
    // The 64 KiB arrive in eight pieces of 8 KiB, so there are steps to see on the way: the first
    // piece is 8192 / 65536 = 0.125.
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
    // Body and digest are the same in all four rows; only what is known of the length differs.
    // With a length or a pinned size, 65536 bytes prove the body complete, so the checksum is to
    // blame. With neither, the file may as well have been cut short, and the text can't decide.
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
        // A failure leaves the progress where the transfer ended, whereas cancelling sets it back
        // to 0.
        EXPECT_EQ(manager.downloadProgress(), row.partial ? 1.0 : 0.0);
        // A list that is empty or holds only 0 and 1 is sorted as well, so the check above doesn't
        // show that progress moved. This looks for a value strictly in between.
        const bool partial = std::any_of(
            recorder.progress.begin(), recorder.progress.end(), [](double value) { return value > 0 && value < 1; });
        EXPECT_EQ(partial, row.partial);
    }
    ASSERT_FALSE(m_server.requests().isEmpty());
    // Asking for the plain bytes keeps the server from compressing the body. Qt unpacks compressed
    // answers on its own, and the bytes counted would no longer match the announced length.
    EXPECT_EQ(m_server.requests().first().headers.value("accept-encoding"), "identity");
}

TEST_F(ModelManagerTest, TryAgainAfterAFailedDownloadInstalls)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    ASSERT_FALSE(pass.isEmpty());
    // Half of the body arrives before the connection closes, which leaves the manager with bytes
    // counted and hashed that the next attempt must not build on.
    m_server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::cutShort(pass, pass.size() / 2));
    auto manager = makeManager(QStringLiteral("/LaMa.pt"), sha256(pass));
    manager->download();
    ASSERT_TRUE(settles(*manager));
    ASSERT_EQ(manager->state(),
        ModelManager::State::failed(downloadFailure
            + QStringLiteral("The connection closed after %1 of %2 bytes.").arg(pass.size() / 2).arg(pass.size())));

    // The second transfer counts, hashes and checks its own bytes only.
    m_server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::trickle(pass, pass.size() / 4 + 1, 5ms));
    // The same manager is used again on purpose. Bytes of the first attempt left in the hash would
    // end this one in the checksum text instead of Ready.
    ASSERT_NO_FATAL_FAILURE(downloadToReady(*manager, 1.0));
    EXPECT_TRUE(manager->hasInstalledModel());
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(ModelManagerTest, CancelLeavesWhatIsInstalledAsItWas)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    ASSERT_FALSE(pass.isEmpty());
    const QByteArray body = noise(256 * 1024);
    // 256 KiB in pieces of 1 KiB, 20 ms apart, take about five seconds, which leaves time to
    // cancel in the middle.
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
        // The rows share the data folder, so the file installed for the row before has to go
        // first.
        QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
        if (row.installed)
            install(*row.installed);
        auto manager = makeManager(QStringLiteral("/slow"), sha256(body));
        ASSERT_TRUE(settles(*manager));
        // A copy of the whole state, failure text included: the third row must get back its own
        // message, not just the kind Failed.
        const ModelManager::State before = manager->state();
        ASSERT_EQ(before.kind, row.before);
        const std::shared_ptr<LamaNetwork> loaded = manager->model();

        manager->download();
        // Waits until part of the body has arrived, so that cancelling has a partial file to
        // remove and a progress to reset.
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager->downloadProgress() > 0; }, settleTimeout));
        manager->cancelDownload();
        // No events are handled between the call and these checks, so cancelling has to take full
        // effect before it returns.
        EXPECT_EQ(manager->state(), before);
        EXPECT_EQ(manager->downloadProgress(), 0);
        EXPECT_EQ(manager->model(), loaded);
        // This asks whether a file is in place, not whether it works: it is true in the third row
        // as well, where the file can't be loaded.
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
    // 1024 pieces, 20 ms apart, take about 20 seconds, so the earlier load can report back long
    // before the transfer is complete.
    m_server.serve(QStringLiteral("/slow"), LoopbackServer::trickle(body, 1024, 20ms));
    auto manager = makeManager(QStringLiteral("/slow"), sha256(body));
    ASSERT_EQ(manager->state().kind, Kind::Loading);
    // Deleting takes the state out of Loading, in which download() would be ignored. The order of
    // these two calls is what lets a download begin while the old load is still running.
    manager->deleteModel();
    manager->download();
    // What ends this wait is the late report of the old load, not the transfer; the progress below
    // 1 checked next confirms that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->state().kind != Kind::Downloading; }, settleTimeout));
    const double progress = manager->downloadProgress();
    ASSERT_LT(progress, 1.0);
    // Events go on being handled while it waits. At 20 ms a piece about fifteen more could arrive
    // in that time, and a progress that still followed them would move.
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
    // One file for one transfer. Its name holds a random UUID in capitals, in groups of 8, 4, 4, 4
    // and 12 digits, so two downloads at once don't write into the same file.
    ASSERT_EQ(partial.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^kestro-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.pt$"))
                    .match(partial.first())
                    .hasMatch())
        << partial.first().toStdString();
    // Qt reports the rights of the owner and those of the current user separately, so mode 0600
    // shows up as these four flags. A right for the group or for others would add a flag and fail
    // the comparison.
    EXPECT_EQ(QFile::permissions(downloadFolder() + '/' + partial.first()),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // Asking again while it runs changes nothing.
    const int signalsBefore = recorder.notifications;
    manager->download();
    EXPECT_EQ(recorder.notifications, signalsBefore);
    EXPECT_EQ(manager->state().kind, Kind::Downloading);

    manager->cancelDownload();
    // A default State is the one of a manager with nothing installed, where this test began.
    EXPECT_EQ(manager->state(), ModelManager::State {});
    EXPECT_EQ(manager->downloadProgress(), 0);
    EXPECT_EQ(leftovers(), QStringList());

    // Once the server has seen the connection go, nothing more arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.openConnections() == 0; }, settleTimeout));
    // One more round for events still queued when the connection closed; a late one must not bring
    // back a failure or progress.
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->state(), ModelManager::State {});
    EXPECT_EQ(recorder.kinds, (QList<Kind> { Kind::Downloading, Kind::NotDownloaded }));
    // Counted at the end, so it also shows that the second call to download() sent no request of
    // its own.
    EXPECT_EQ(m_server.requests().size(), 1);
    EXPECT_FALSE(manager->hasInstalledModel());
}

TEST_F(ModelManagerTest, DownloadInstallsAndLoadsTheNetwork)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    ASSERT_FALSE(pass.isEmpty());
    // Dividing by five and adding one rounds up, so the body goes out in five pieces at most: 1001
    // bytes would go as four of 201 and one of 197.
    m_server.serve(QStringLiteral("/pass.pt"), LoopbackServer::trickle(pass, pass.size() / 5 + 1, 5ms));
    m_server.serve(QStringLiteral("/moved"), LoopbackServer::redirect("/pass.pt"));
    m_server.serve(QStringLiteral("/unannounced"), LoopbackServer::fileWithoutLength(pass));
    struct Case {
        const char* name;
        QString path;
        // 0 where the server announces no length: there is no total to divide by, and the progress
        // doesn't jump to 1 at the end either.
        double finalProgress;
    };
    const QList<Case> cases = {
        { "direct", "/pass.pt", 1.0 },
        { "through a redirect", "/moved", 1.0 },
        { "without a length", "/unannounced", 0.0 },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // With the file of the row before still there, the new manager would begin by loading it
        // and ignore the download.
        QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
        auto manager = makeManager(row.path, sha256(pass));
        ASSERT_NO_FATAL_FAILURE(downloadToReady(*manager, row.finalProgress));
        EXPECT_NE(manager->model(), nullptr);
        EXPECT_TRUE(manager->hasInstalledModel());
        EXPECT_EQ(dataFiles(), QStringList { QStringLiteral("LaMa.pt") });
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
    // The first manager is gone before the second is made, so what the second one loads can only
    // come from the disk.
    first.reset();

    auto second = makeManager(QStringLiteral("/grey.pt"), sha256(grey));
    // The second manager loads what the first installed although its own source names another file
    // and digest: those two apply to downloads, not to a file already in place.
    ASSERT_TRUE(settles(*second));
    ASSERT_EQ(second->state().kind, Kind::Ready);
    // Keeps the old network alive, so the new one can't be given the same address and the
    // comparison below can be trusted to tell them apart.
    const std::shared_ptr<LamaNetwork> before = second->model();
    second->download();
    ASSERT_TRUE(settles(*second));
    EXPECT_EQ(second->state().kind, Kind::Ready);
    EXPECT_NE(second->model(), before);
    EXPECT_NE(readFile(second->compiledPath()), firstInstall);

    // The new network is the one that runs: it paints everything grey.
    const QByteArray rgba(512 * 512 * 4, char(10));
    // The mask is set everywhere, so every pixel of the result comes from the network and none
    // from the picture.
    const QByteArray mask(512 * 512, char(255));
    const QByteArray result = Lama::predict(*second->model(), rgba, mask);
    ASSERT_EQ(result.size(), rgba.size());
    // The grey network gives 0.5 for each colour: 0.5 × 255 = 127.5, which ends as 127. The
    // network it replaced would have passed on the 10 of the input.
    EXPECT_EQ(uchar(result[0]), 127);
}

TEST_F(ModelManagerTest, DownloadWhileLoadingDoesNothing)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    ASSERT_FALSE(pass.isEmpty());
    install(pass);
    auto manager = makeManager(QStringLiteral("/LaMa.pt"), sha256(pass));
    // Loading begins in the constructor and can't finish before events are handled, so both calls
    // below surely meet a manager that is busy.
    ASSERT_EQ(manager->state().kind, Kind::Loading);
    Recorder recorder(*manager);
    manager->download();
    manager->installFromFile(dataFolder() + QStringLiteral("/LaMa.pt"));
    EXPECT_EQ(recorder.notifications, 0);
    ASSERT_TRUE(settles(*manager));
    EXPECT_EQ(manager->state().kind, Kind::Ready);
    // Asked after the load has finished: the download was dropped, not put off until later.
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(ModelManagerTest, RedirectsAreFollowedButNeverFromHttpsToHttp)
{
    // The loopback certificate is trusted by this test alone.
    const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = previous;
    trusting.addCaCertificate(LoopbackServer::certificate());
    // The default configuration holds for the whole process, so the guard below puts the old one
    // back however the test ends. Without the certificate the https requests would fail at the
    // handshake, before any redirect.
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
        // The two endings tell the redirects apart: a checksum failure means that the second
        // address was followed and its body read to the end, a download failure that the transfer
        // stopped on the way.
        ModelManager manager(LamaSource { secure.url(row.path), sha256("another file") }, dataFolder());
        manager.download();
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(manager.state().kind, Kind::Failed);
        EXPECT_TRUE(manager.state().failure.startsWith(row.messageStart)) << manager.state().failure.toStdString();
        EXPECT_EQ(leftovers(), QStringList());
    }
    // Two requests for the redirect within https, the first address and then the file, and one for
    // the redirect to http. The plain server must have seen none: the step down is refused before
    // a connection is made, not after.
    EXPECT_EQ(secure.requests().size(), 3);
    EXPECT_TRUE(m_server.requests().isEmpty());
}

} // namespace
