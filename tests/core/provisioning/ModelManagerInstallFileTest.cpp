// Installing a network file the user chose, and the data folder failing under an install.

#include "LoopbackServer.h"
#include "ModelManagerFixture.h"
#include "SyncSeam.h"
#include "TestNetworks.h"
#include "network/Lama.h"
#include "provisioning/ModelInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives one install per row through a fresh manager and checks the published states, the final
// state, the custom flag and the user's file. What a row expects follows from two inputs: whether
// the chosen file's digest equals the pinned one, and whether the caller already agreed to a
// custom file.
TEST_F(ModelManagerTest, InstallsANetworkFileTheUserChose)
{
    const QString pass = TestNetworks::passThrough(scratchFolder());
    ASSERT_FALSE(pass.isEmpty());
    const QString junk = scratchFolder() + QStringLiteral("/junk.pt");
    ASSERT_TRUE(writeFile(junk, "this is not a network\n"));
    // The runtime's own wording is taken from a direct Lama::compile call, so the expected message
    // follows the runtime instead of being spelled out here. The helper returns an empty string if
    // the compile succeeds.
    const QString junkError = compileError(junk, scratchFolder());
    const QByteArray passDigest = sha256(readFile(pass));
    const QString unmatched = TestNetworks::unmatchedInputs(scratchFolder());
    ASSERT_FALSE(unmatched.isEmpty());
    struct Case {
        const char* name;
        QString file;
        // The digest given to the manager as the published network's. A file that matches it
        // counts as published, whatever `custom` says.
        QByteArray pinnedDigest;
        ModelManager::CustomFile custom;
        QString failure; // empty: it becomes ready
        bool customNetwork;
    };
    const auto Ask = ModelManager::CustomFile::Ask;
    const auto Install = ModelManager::CustomFile::Install;
    // The third row pins the digest of unrelated bytes, so the same file that was published in the
    // rows above now counts as custom. The fourth pins the junk file's own digest: it gets past
    // the digest check without a question, and the failure has to come from compiling it.
    const QList<Case> cases = {
        { "the published network", pass, passDigest, Ask, {}, false },
        { "the published network, custom files allowed", pass, passDigest, Install, {}, false },
        { "another network the user trusts", pass, sha256("another network"), Install, {}, true },
        { "a file that is not a network", junk, sha256(readFile(junk)), Ask, notANetwork(junk, junkError), false },
        { "a file the user trusts that is not a network", junk, passDigest, Install, notANetwork(junk, junkError),
            false },
        { "a network the user trusts whose inputs don't match", unmatched, passDigest, Install,
            QStringLiteral("The chosen file %1 isn't a valid TorchScript model: ").arg(unmatched) + unmatchedInputs,
            false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Only the network is removed between rows. The mark that the third row's custom install
        // writes is not removed here, and the later rows still expect isCustomNetwork to be false
        // once their install has failed.
        QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
        ModelManager manager(LamaSource { m_server.url(QStringLiteral("/unused")), row.pinnedDigest }, dataFolder());
        // Connected before the install starts, so that the change to Loading is recorded.
        Recorder recorder(manager);
        int questions = 0;
        QObject::connect(&manager, &ModelManager::customFileChosen, [&] { ++questions; });
        manager.installFromFile(row.file, row.custom);
        // NotDownloaded counts as settled, and the wait tests its condition before it waits. This
        // works because installFromFile has already moved the state to Loading when it returns; a
        // change made later would let the wait end at once.
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(recorder.kinds.first(), Kind::Loading);
        EXPECT_EQ(manager.state(), row.failure.isEmpty() ? readyState() : ModelManager::State::failed(row.failure));
        EXPECT_EQ(manager.hasInstalledModel(), row.failure.isEmpty());
        EXPECT_EQ(manager.isCustomNetwork(), row.customNetwork);
        // No row may raise the question: the rows with Ask have a matching digest, and the others
        // pass the user's consent with the call.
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
        // Tells the two networks apart by their output, since the installed file is a compiled one
        // and not a byte copy of the chosen file.
        bool paintsGrey;
        // The exact content expected in the mark file, or nullopt when there must be no such file.
        std::optional<QByteArray> markedDigest;
    };
    const QList<Case> cases = {
        { "the published network, then another", pass, grey, ModelManager::CustomFile::Ask, false, std::nullopt },
        { "a network the user trusts, then the published one", grey, pass, ModelManager::CustomFile::Install, true,
            greyDigest + '\n' },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // QFile::copy refuses to overwrite, so the file left by the previous row has to go first.
        // The hook below removes before copying for the same reason.
        QFile::remove(chosen);
        ASSERT_TRUE(QFile::copy(row.hashed, chosen));
        const QString replacement = row.replacement;
        // The hook swaps the file on disk between the hashing and the rest of the install. It
        // holds its own copy of the replacement's path.
        ModelInstall::setChosenFileReadHook([replacement](const QString& path) {
            QFile::remove(path);
            QFile::copy(replacement, path);
        });
        // The hook is set through a static function and outlives the manager. The guard clears it
        // even when an ASSERT returns early, so it can't swap files under a later test.
        const auto unhook = qScopeGuard([] { ModelInstall::setChosenFileReadHook({}); });
        ModelManager manager(LamaSource { m_server.url(QStringLiteral("/unused")), passDigest }, dataFolder());
        // The second row finds the first row's network in the data folder, so the manager may be
        // loading at this point. The install starts once that has ended.
        ASSERT_TRUE(settles(manager));
        manager.installFromFile(chosen, row.custom);
        ASSERT_TRUE(settles(manager));
        ASSERT_EQ(manager.state(), readyState());
        // Proves that the hook ran and the chosen path now holds the other network. Without this
        // check the test could pass with no swap at all.
        ASSERT_EQ(readFile(chosen), readFile(row.replacement));
        EXPECT_EQ(manager.isCustomNetwork(), row.markedDigest.has_value());
        // An absent file and an empty one compare differently here. For the trusted network the
        // mark must hold the digest of the file that was hashed, followed by a newline, and not
        // that of its replacement.
        EXPECT_EQ(QFileInfo::exists(marker) ? std::optional(readFile(marker)) : std::nullopt, row.markedDigest);
        // Both the network loaded now and the one installed for the next start.
        ModelManager next(LamaSource { m_server.url(QStringLiteral("/unused")), passDigest }, dataFolder());
        // The first manager is still alive, so two managers use the same data folder here. This
        // one had no install call and shows what the files on disk load as.
        ASSERT_TRUE(settles(next));
        ASSERT_EQ(next.state(), readyState());
        // A 512 by 512 image with four bytes per pixel, all 10, and a mask with one byte per
        // pixel, all 255. The value 10 is far from the grey looked for below, so an output that
        // repeats the input isn't mistaken for it.
        const QByteArray rgba(512 * 512 * 4, char(10));
        const QByteArray mask(512 * 512, char(255));
        for (const std::shared_ptr<LamaNetwork>& network : { manager.model(), next.model() }) {
            const QByteArray result = Lama::predict(*network, rgba, mask);
            ASSERT_EQ(result.size(), rgba.size());
            // The grey network paints 0.5, and 0.5 × 255 = 127.5 ends up as the byte 127. The
            // first byte of the first pixel is enough to tell which network ran.
            EXPECT_EQ(uchar(result[0]) == 127, row.paintsGrey);
        }
        // The comparison is with the full listing, so a temporary file left by the install would
        // fail it too. The names come sorted, with the mark before the network.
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
        // This manager lives in a block of its own, so it is gone before the failing install
        // begins.
        ModelManager manager(source, dataFolder());
        manager.installFromFile(pass);
        ASSERT_TRUE(settles(manager));
        ASSERT_EQ(manager.state(), readyState());
    }
    // Kept for comparison because the installed file is the compiled network, whose bytes need not
    // equal those of the chosen one.
    const QByteArray installed = readFile(dataFolder() + QStringLiteral("/LaMa.pt"));
    {
        // The compiled network vanishes as it is synced, just before its rename.
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        // canonicalFilePath resolves symbolic links and gives an empty string for a folder that
        // doesn't exist, so the folder must be there first. The prefix picks out the temporary
        // network files and leaves other synced files alone.
        const QString prefix = QFileInfo(dataFolder()).canonicalFilePath() + QStringLiteral("/.LaMa-");
        // Declared before the manager, so it is destroyed after it and stays in force for the
        // manager's whole life.
        const SyncSeam::Scope vanishing([prefix](int descriptor) {
            const QString path = SyncSeam::pathOf(descriptor);
            if (path.startsWith(prefix))
                QFile::remove(path);
            // The descriptor stays open after the file's name is removed, so the real sync can
            // still succeed. The install then goes on to the rename, which finds no source; an
            // error returned here would end it a step earlier.
            return SyncSeam::systemSync(descriptor);
        });
        ModelManager manager(source, dataFolder());
        ASSERT_TRUE(settles(manager));
        manager.installFromFile(grey, ModelManager::CustomFile::Install);
        ASSERT_TRUE(settles(manager));
        ASSERT_EQ(manager.state().kind, Kind::Failed);
        // Only the start is compared; the rest is the reason for the failed rename.
        EXPECT_TRUE(manager.state().failure.startsWith(
            QStringLiteral("Couldn't install the network as %1/LaMa.pt: ").arg(dataFolder())))
            << manager.state().failure.toStdString();
        EXPECT_FALSE(manager.isCustomNetwork());
    }
    EXPECT_EQ(dataFiles(), QStringList { QStringLiteral("LaMa.pt") });
    EXPECT_EQ(readFile(dataFolder() + QStringLiteral("/LaMa.pt")), installed);
    // A new manager has just the files to go by, so a mark left behind would show here as a custom
    // network.
    ModelManager next(source, dataFolder());
    ASSERT_TRUE(settles(next));
    EXPECT_EQ(next.state(), readyState());
    EXPECT_FALSE(next.isCustomNetwork());
}

// The blocks share one data folder and depend on their order: the first leaves a custom network,
// the second replaces it with the published one, the third installs a custom one again and deletes
// it, and the download starts from the empty folder that remains. A new manager in each block
// stands for a restart of the application.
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
        // A default State is NotDownloaded with no failure text, so declining to install is not
        // reported as an error.
        EXPECT_EQ(manager.state(), ModelManager::State {});
        // The recorder leaves out the initial kind, so the return to NotDownloaded appears as a
        // second entry after Loading.
        EXPECT_EQ(recorder.kinds, (QList<Kind> { Kind::Loading, Kind::NotDownloaded }));
        EXPECT_EQ(asked, QStringList { grey });
        EXPECT_FALSE(manager.hasInstalledModel());
        EXPECT_FALSE(QFileInfo::exists(marker));

        // The answer to the question is a second call with the same path and Install. The count of
        // questions must stay at 1 afterwards.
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
        // This file's digest matches the pinned one, so the default argument is enough and no
        // consent is needed.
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
        // Checked without waiting: deleteModel has cleared the flag and removed both files by the
        // time it returns.
        EXPECT_FALSE(manager.isCustomNetwork());
        EXPECT_EQ(dataFiles(), QStringList());
    }
    // A download never installs a file whose digest differs, custom files or not.
    {
        m_server.serve(QStringLiteral("/grey.pt"), LoopbackServer::file(readFile(grey)));
        // The server hands out the grey network while the pinned digest is still that of the
        // pass-through one, so the transfer succeeds and the checksum fails.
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
    // Creating a folder below a plain file fails with "Not a directory", the reason expected in
    // the table.
    ASSERT_TRUE(writeFile(blocked, "a file"));
    const QString pipe = scratchFolder() + QStringLiteral("/pipe.pt");
    // Opening a pipe for reading can block until something opens it for writing, and nothing does
    // here. The install must turn it down by its type, or the wait would run into its timeout.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString unreadable = scratchFolder() + QStringLiteral("/unreadable.pt");
    ASSERT_TRUE(QFile::copy(pass, unreadable));
    ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
    // Far more than any test machine has free, without taking any of it.
    const QString huge = scratchFolder() + QStringLiteral("/huge.pt");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 1 << 40 is 1,099,511,627,776 bytes. The message expected below asks for 2.2 TB, which is
        // twice that size in decimal units.
        ASSERT_TRUE(file.resize(qint64(1) << 40));
    }
    const QString readOnlyData = m_root.filePath(QStringLiteral("read-only/Kestro"));
    ASSERT_TRUE(QDir().mkpath(readOnlyData));
    // The owner may list and enter the folder but not create files in it.
    ASSERT_TRUE(QFile::setPermissions(readOnlyData, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString occupiedData = m_root.filePath(QStringLiteral("occupied/Kestro"));
    // mkpath creates every part of the path, so LaMa.pt itself becomes a folder here.
    ASSERT_TRUE(QDir().mkpath(occupiedData + QStringLiteral("/LaMa.pt")));
    // Permissions stop everyone but root.
    const bool root = ::geteuid() == 0;

    struct Case {
        const char* name;
        // An empty path marks a row to skip, which is how the two permission rows are dropped when
        // the test runs as root.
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
        // Attached after the first settling, so what the manager did on starting is not recorded
        // and the list must be exactly Loading, then Failed.
        Recorder recorder(manager);
        manager.installFromFile(row.file);
        ASSERT_TRUE(settles(manager));
        EXPECT_EQ(recorder.kinds, (QList<Kind> { Kind::Loading, Kind::Failed }));
        // The free-space message goes on with the amount available, which varies by machine, so
        // that row fixes only the beginning.
        if (row.exact)
            EXPECT_EQ(manager.state(), ModelManager::State::failed(row.failure));
        else
            EXPECT_TRUE(manager.state().failure.startsWith(row.failure)) << manager.state().failure.toStdString();
        EXPECT_EQ(manager.model(), nullptr);
        // Nothing is left in the data folder but what was there.
        EXPECT_EQ(filesIn(row.dataFolder), QStringList());
    }
}

// The data folder filling while the network is written. A limit on the size of
// the files the process writes stands in for a full disk (a write then fails
// with "File too large" instead of "No space left on device"); the test runs
// itself in a child process, which is where the limit is set.
// The compiled network is synced before its rename: a sync that fails fails
// the install, which leaves nothing behind, on both ways in.
TEST_F(ModelManagerTest, AFailedSyncFailsTheInstallAndLeavesNothing)
{
    const QByteArray pass = networkBytes([](const QString& folder) { return TestNetworks::passThrough(folder); });
    // networkBytes has just built the network in the scratch folder, and this is the path where
    // the second round expects it. If the builder used another name, that round would fail on
    // reading the file and never reach the sync.
    const QString chosen = scratchFolder() + QStringLiteral("/pass.pt");
    m_server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::file(pass));
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    // EIO is the error whose system text, "Input/output error", must turn up in the manager's
    // message. The scope surrounds the loop, so it covers both ways in.
    const SyncSeam::Scope failing(SyncSeam::failingUnder(dataFolder(), EIO));
    for (const bool download : { true, false }) {
        SCOPED_TRACE(download ? "download" : "chosen file");
        // The pinned digest matches the served and the chosen bytes alike, so both rounds get past
        // the checksum and fail at the sync.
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
        // Looks in the temporary folder, where downloads land, as well as in the data folder
        // checked above.
        EXPECT_EQ(leftovers(), QStringList());
    }
}

// Plays two roles, told apart by an environment variable. The parent starts the same program with
// a filter for this one test and judges its output; the child finds the variable set, so it does
// the real work instead of starting another process. The limit holds for a whole process, and
// setting it in the parent would also affect the tests that follow.
TEST_F(ModelManagerTest, DataFolderFillingDuringInstallEndsInAMessage)
{
    const char* childVariable = "KESTRO_TEST_FILE_SIZE_LIMIT";
    if (!qEnvironmentVariableIsSet(childVariable)) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        // Both output streams are joined, so a failure in the parent shows everything the child
        // printed.
        child.setProcessChannelMode(QProcess::MergedChannels);
        const QString test = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        child.start(
            QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=ModelManagerTest.") + test });
        ASSERT_TRUE(child.waitForFinished(settleTimeout));
        const std::string output = child.readAll().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(child.exitCode(), 0) << output;
        // An exit code of 0 alone would not prove that the test ran, since a filter that matches
        // nothing need not count as a failure. The summary line shows that one test passed.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }

    // Larger than any buffer between the runtime and the disk, so the writes fail while it saves.
    const QString pass = TestNetworks::weightyPassThrough(scratchFolder(), 4 << 20);
    ASSERT_FALSE(pass.isEmpty());
    const QString probe = scratchFolder() + QStringLiteral("/probe.pt");
    // Compiled once before the limit is set, to learn how large the result is. After the limit
    // this write would fail as well.
    Lama::compile(pass, probe);
    const qint64 compiledSize = QFileInfo(probe).size();
    ASSERT_GT(compiledSize, 0);
    // Half the compiled network fits; the writes after it fail.
    signal(SIGXFSZ, SIG_IGN);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that the install can report.
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit changes. It applies to the size of a single file, not to a total: a
    // compiled network of 5,000,000 bytes would have its writes stopped at 2,500,000.
    limit.rlim_cur = rlim_t(compiledSize / 2);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    ModelManager manager(LamaSource { m_server.url(QStringLiteral("/unused")), sha256(readFile(pass)) }, dataFolder());
    manager.installFromFile(pass);
    ASSERT_TRUE(settles(manager));
    ASSERT_EQ(manager.state().kind, Kind::Failed);
    const QString start = QStringLiteral("Couldn't write into the folder %1: ").arg(dataFolder());
    EXPECT_TRUE(manager.state().failure.startsWith(start)) << manager.state().failure.toStdString();
    // The start names the folder and the end gives the system's reason; whatever stands between
    // them is left open.
    EXPECT_TRUE(manager.state().failure.endsWith(QStringLiteral("File too large.")))
        << manager.state().failure.toStdString();
    EXPECT_FALSE(manager.hasInstalledModel());
    // The partly written network must be gone as well, not just missing under its final name.
    EXPECT_EQ(dataFiles(), QStringList());
    EXPECT_EQ(leftovers(), QStringList());
}

} // namespace
