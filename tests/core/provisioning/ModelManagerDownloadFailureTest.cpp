// Downloads that fail, and the message each failure ends in.

#include "LoopbackServer.h"
#include "ModelManagerFixture.h"
#include "MountNamespace.h"
#include "TestNetworks.h"
#include "erase/Inpainter.h"
#include "network/Lama.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <sys/mount.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

TEST_F(ModelManagerTest, FailedDownloadsSayWhyAndLeaveNothingBehind)
{
    const QByteArray body = noise(64 * 1024);
    const QByteArray junk = "this is not a network\n";
    const QString junkPath = scratchFolder() + QStringLiteral("/junk.pt");
    ASSERT_TRUE(writeFile(junkPath, junk));
    // The expected text of the "not TorchScript" row is built from what compileError says about
    // the same bytes, so the test doesn't depend on that wording.
    const QString junkError = compileError(junkPath, scratchFolder());

    // Listening once and closing again gives a port number that was free a moment ago and has
    // nobody behind it now, so a connection to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    LoopbackServer::Response huge = LoopbackServer::file(body);
    // Only the announced length is this large, 2 to the power of 50 bytes; the body behind it is
    // still 64 KiB. The failure has to come from the header, before the disk could fill.
    huge.announcedLength = qint64(1) << 50;

    // The temporary folder and the data folder share one disk here, as they
    // usually do: the download and its compiled copy must fit side by side.
    LoopbackServer::Response sharedDisk = LoopbackServer::file(body);
    // Three quarters of the free space fit once but not twice. With 100 GB free, 75 GB are
    // announced and the two copies need 150 GB, so a check that counted the download alone would
    // let this through.
    sharedDisk.announcedLength = QStorageInfo(downloadFolder()).bytesAvailable() / 4 * 3;

    LoopbackServer::Response unannounced = LoopbackServer::fileWithoutLength(body);
    QTcpServer refusing;
    ASSERT_TRUE(refusing.listen(QHostAddress::LocalHost));
    const QByteArray refusedUrl = QStringLiteral("http://127.0.0.1:%1/LaMa.pt").arg(refusing.serverPort()).toUtf8();
    refusing.close();
    const QByteArray ftpUrl = QStringLiteral("ftp://127.0.0.1:%1/LaMa.pt").arg(refusing.serverPort()).toUtf8();
    // m_server speaks plain HTTP, so a TLS handshake with its port fails. Only the port matters
    // here; the request for the path is never sent.
    const QByteArray plainPortOverTls = m_server.url(QStringLiteral("/junk")).toEncoded().replace("http:", "https:");

    struct Case {
        const char* name;
        QString path;
        // Without a response nothing is served at the path, and the server's own answer, a 404, is
        // what the download meets.
        std::optional<LoopbackServer::Response> response;
        QByteArray digest;
        QString message; // the whole text, or its start when `exact` is false
        bool exact;
        // Zero stands for no pinned size, which is what the rows get that leave it out.
        qint64 pinnedSize = 0;
    };
    // The pinned size decides how a body without a length is judged. Against a pin of 4096 the
    // 65536 bytes are too many; against a pin of 65536 a body of 1000 bytes is cut short; with no
    // pin the 1000 bytes can only be held against the checksum. Rows with a text from the system
    // or the TLS library, or with numbers that depend on the disk, give the start of the message
    // only.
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
        { "not TorchScript", "/junk", LoopbackServer::file(junk), sha256(junk),
            notANetwork(m_server.url(QStringLiteral("/junk")).toDisplayString(), junkError), true },
    };
    // Declared before the loop and read at the very end, so the check covers the rows as well as
    // the three single cases below them.
    const QtWarnings warnings;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.response)
            m_server.serve(row.path, *row.response);
        // A new manager for each row, so no state or failure text of the row before can pass for
        // this one's.
        auto manager = std::make_unique<ModelManager>(
            LamaSource { m_server.url(row.path), row.digest, row.pinnedSize }, dataFolder());
        Recorder recorder(*manager);
        // No wait is needed before this call: nothing is installed, so no load is running that
        // would make the manager ignore it.
        manager->download();
        ASSERT_TRUE(settles(*manager));
        ASSERT_EQ(manager->state().kind, Kind::Failed);
        // Only a complete file with the right digest reaches the compile step.
        const bool compiled = row.message.startsWith(compileFailure) || row.message.contains(" isn't a network file");
        // The path expected is read off the row's message. A text that blames the file's contents
        // means the transfer was accepted and Loading came first; the other rows go from
        // Downloading straight to Failed.
        EXPECT_EQ(recorder.kinds,
            compiled ? (QList<Kind> { Kind::Downloading, Kind::Loading, Kind::Failed })
                     : (QList<Kind> { Kind::Downloading, Kind::Failed }));
        if (row.exact) {
            EXPECT_EQ(manager->state().failure, row.message);
        } else {
            EXPECT_TRUE(manager->state().failure.startsWith(row.message)) << manager->state().failure.toStdString();
            // The message must go on after the expected start: a bare prefix without a cause would
            // pass the check above.
            EXPECT_GT(manager->state().failure.size(), row.message.size());
        }
        // Whatever a caller adds after it (the command line's advice, say) starts a sentence of its own.
        EXPECT_TRUE(manager->state().failure.endsWith(u'.')) << manager->state().failure.toStdString();
        // The rows share the data folder and the temporary folder, so a file left by one of them
        // would also upset the rows that follow.
        EXPECT_FALSE(manager->hasInstalledModel());
        EXPECT_EQ(manager->model(), nullptr);
        EXPECT_EQ(leftovers(), QStringList());
    }

    // A refused connection and a stalled one are failures of the transfer itself.
    {
        SCOPED_TRACE("refused connection");
        // Here the address itself is refused, without a redirect before it as in the table above.
        // The text has to be the same.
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
        // The server sends 1000 bytes and then goes quiet with the connection open. Nothing but
        // the timeout can end such a transfer, and 300 ms keep the wait short.
        manager->setTransferTimeout(300ms);
        manager->download();
        ASSERT_TRUE(settles(*manager));
        EXPECT_EQ(manager->state(), ModelManager::State::failed(downloadFailure + "The connection timed out."));
        EXPECT_EQ(leftovers(), QStringList());
    }
    {
        // The timeout closes the reply before any answer: there is nothing to read.
        SCOPED_TRACE("silent server");
        // It listens, so the connection succeeds, unlike the one to the closed port, but no code
        // here ever answers the request.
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

// Inpainter::failureOf runs the step it is given and turns whatever is thrown into a text. Nothing
// may escape it, not even a type that isn't an exception class, or the row would end in the
// exception instead of a comparison.
TEST_F(ModelManagerTest, FailuresOfEveryKindAreWordedAsOne)
{
    const QString unknown = QStringLiteral("An unknown error occurred.");
    struct Case {
        const char* name;
        std::function<void()> step;
        // An empty optional says that the step ran to its end. That differs from an error without
        // a text, which still has to yield a sentence.
        std::optional<QString> failure;
    };
    // A std::runtime_error with an empty text and a thrown int have nothing to say for themselves,
    // so both end in the same general sentence.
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

TEST_F(ModelManagerTest, DownloadedNetworkWithUnmatchedInputsIsNotInstalled)
{
    // The file is made by the test itself and served with its true digest. The transfer and the
    // checksum therefore pass, and the fault can only be found when the network is compiled and
    // tried.
    const QByteArray unmatched
        = networkBytes([](const QString& folder) { return TestNetworks::unmatchedInputs(folder); });
    ASSERT_FALSE(unmatched.isEmpty());
    m_server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::file(unmatched));
    auto manager = makeManager(QStringLiteral("/LaMa.pt"), sha256(unmatched));
    manager->download();
    ASSERT_TRUE(settles(*manager));
    // The text starts as a compile failure, not a download failure: the bytes arrived as they
    // should.
    EXPECT_EQ(manager->state(), ModelManager::State::failed(compileFailure + unmatchedInputs));
    EXPECT_FALSE(manager->hasInstalledModel());
    // A rejected network must not stay in the data folder, where the next manager would take it
    // for an installed one and load it.
    EXPECT_EQ(dataFiles(), QStringList());
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(ModelManagerTest, FailedDownloadFromReadyKeepsTheLoadedNetwork)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    ASSERT_FALSE(pass.isEmpty());
    const QByteArray junk = "this is not a network\n";
    m_server.serve(QStringLiteral("/junk"), LoopbackServer::file(junk));
    // The file is put in place before a manager exists; each manager made in the loop finds it
    // there and starts by loading it.
    install(pass);
    struct Case {
        const char* name;
        QString path;
        QByteArray digest;
        QString messageStart;
    };
    const QList<Case> cases = {
        { "missing file", "/missing", sha256(pass), "The download failed (server answered HTTP 404)." },
        { "not TorchScript", "/junk", sha256(junk),
            m_server.url(QStringLiteral("/junk")).toDisplayString() + " isn't a network file" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto manager = makeManager(row.path, row.digest);
        // The load has to finish first. While the state is Loading, download() does nothing, and
        // there would be no loaded network to keep.
        ASSERT_TRUE(settles(*manager));
        ASSERT_EQ(manager->state().kind, Kind::Ready);
        // Holding the pointer makes the comparisons below mean the same object, not an equal one:
        // as long as it is held, no other network can be given its address.
        const std::shared_ptr<LamaNetwork> loaded = manager->model();

        manager->download();
        // Checked before any event is handled: download() changes the state at once, and the
        // loaded network stays usable during the transfer.
        EXPECT_EQ(manager->state().kind, Kind::Downloading);
        EXPECT_EQ(manager->model(), loaded);
        ASSERT_TRUE(settles(*manager));
        // The state tells of the last attempt and model() of what can be used, so a failed state
        // and a loaded network go together here.
        EXPECT_EQ(manager->state().kind, Kind::Failed);
        EXPECT_TRUE(manager->state().failure.startsWith(row.messageStart)) << manager->state().failure.toStdString();
        EXPECT_EQ(manager->model(), loaded);
        // The installed file still has the bytes that install() was given, so a later start would
        // load the same network again.
        EXPECT_EQ(readFile(manager->compiledPath()), pass);
        EXPECT_EQ(leftovers(), QStringList());
    }
}

using MountNamespace::Mounts;

// A child of its own for the test, as root inside it, to mount small and
// read-only filesystems that vanish with it.
Mounts inOwnMountNamespace()
{
    return MountNamespace::runInOwnMountNamespace(MountNamespace::Identity::Root);
}

// A tmpfs of `size` at `folder` holding the empty folders `inside`, read-only when asked.
void mountTmpfs(const QString& folder, const char* size, bool readOnly, const QStringList& inside = {})
{
    // A failed ASSERT leaves only this helper, not the test that called it. Callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray target = QFile::encodeName(folder);
    const QByteArray options = QByteArray("size=") + size;
    ASSERT_EQ(::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()), 0) << std::strerror(errno);
    // The folders inside have to be made before the remount below; afterwards the filesystem takes
    // no new entries.
    for (const QString& name : inside)
        ASSERT_TRUE(QDir(folder).mkpath(name));
    if (readOnly) {
        // A remount changes the flags of the mount that is already at the target. The source and
        // the type are ignored then and can be null.
        ASSERT_EQ(::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_RDONLY, options.constData()), 0)
            << std::strerror(errno);
    }
}

// Faults of the folders and of the server's answer that can be told before any
// of the body arrives, and the disk filling while it does: each ends in a text
// that says the real cause, and nothing is left behind.
TEST_F(ModelManagerTest, DownloadFaultsSayTheRealCauseBeforeTheBody)
{
    // The child goes on with the body below and makes its mounts there. The parent returns early,
    // having nothing of its own to check, and without a namespace the test is skipped.
    const Mounts mounts = inOwnMountNamespace();
    if (mounts == Mounts::Unavailable)
        GTEST_SKIP() << "no mount namespace for this user";
    if (mounts == Mounts::Parent)
        return;
    // The two read-only sizes keep apart two causes that can hold at once. The 206,000,000 bytes
    // announced don't fit into 10 MiB, yet the text must name the read-only folder, since freeing
    // space there would not help. In 300 MiB the small body would fit, and the text must be the
    // same.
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
    // The size has to be exact, because a message below quotes it: 100 KiB are 100 × 1024 =
    // 102,400 bytes, shown as 102.4 KB.
    ASSERT_EQ(QStorageInfo(tinyTemporary).bytesAvailable(), 102'400);
    // A folder takes the very name the installed file needs, so the file could not be put there.
    ASSERT_TRUE(QDir().mkpath(occupied + QStringLiteral("/LaMa.pt")));

    const QByteArray body = noise(64 * 1024);
    const qint64 networkSize = 206'000'000; // about the published network's
    // Headers and then silence: a text that needed the body would be a timeout instead.
    const auto headersOnly = [&](qint64 announced, QByteArray contentType) {
        LoopbackServer::Response response = LoopbackServer::stalled(body, 0);
        // The announced length is set apart from the body, so a row can claim any size without the
        // test having to make that many bytes.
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
        // False for faults of the folders, which must be found before a request goes out; true
        // where the server's answer or its body is needed to tell.
        bool asksTheServer;
    };
    // In the row with the filling disk, 3 MiB go into a 1 MiB tmpfs. Neither a length nor a pinned
    // size is known, so no check up front can stop it and the write itself has to fail. In the row
    // with the length beyond the pinned size, 65,536 + 50,000,000 = 50,065,536 bytes are announced
    // against the 65,536 pinned, and the text gives both numbers.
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
        // Qt takes its temporary folder from TMPDIR on Unix, so this decides where the row's
        // download is written. It has to be set before the download starts.
        qputenv("TMPDIR", QFile::encodeName(row.temporaryFolder));
        m_server.serve(QStringLiteral("/LaMa.pt"), row.response);
        // The server keeps its list of requests across the rows, so only growth during this row
        // tells whether it was asked.
        const qsizetype requestsBefore = m_server.requests().size();
        ModelManager manager(
            LamaSource { m_server.url(QStringLiteral("/LaMa.pt")), sha256(body), row.pinnedSize }, row.dataFolder);
        // The manager has to be at rest before the download, which it would ignore in the middle
        // of a load.
        ASSERT_TRUE(settles(manager));
        Recorder recorder(manager);
        manager.download();
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(manager.state(), ModelManager::State::failed(row.message));
        EXPECT_EQ(m_server.requests().size() > requestsBefore, row.asksTheServer);
        EXPECT_FALSE(manager.hasInstalledModel());
        EXPECT_EQ(filesIn(row.dataFolder), QStringList());
        // Hidden files are listed too, so a partial download under a dotted name would not go
        // unnoticed.
        EXPECT_EQ(QDir(row.temporaryFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    // The environment belongs to the whole process: without this the last row's folder would stay
    // the temporary folder after the loop.
    qputenv("TMPDIR", QFile::encodeName(downloadFolder()));
}

} // namespace
