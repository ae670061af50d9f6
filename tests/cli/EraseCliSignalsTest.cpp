// Runs, downloads and installs interrupted by a signal or killed, and what the next run finds.

#include "EraseCliFixture.h"
#include "LoopbackServer.h"
#include "erase/EraseRecipe.h"
#include "provisioning/LamaSource.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include <chrono>
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

TEST_F(EraseCli, AnInterruptedRunLeavesOnlyFinishedFiles)
{
    // Writing these takes longer than erasing them, so the signal comes while
    // files are being written.
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    QStringList photos;
    const QString first = TestImages::writePattern(path("p0.png"), 4000, 3000);
    const QString mask
        = TestImages::writeBands(path("masks/p0.png"), softDisc(4000, 3000, 2000, 1500, 20, 40), 4000, 3000, 1);
    for (int i = 0; i < 6; ++i) {
        photos += path(QStringLiteral("p%1.png").arg(i));
        QFile::copy(first, photos.last());
        QFile::copy(mask, path(QStringLiteral("masks/p%1.png").arg(i)));
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTRO_ERASE_PROGRAM),
        QStringList { "--masks", path("masks"), "-o", path("out"), "--jobs", "4" } + photos);
    ASSERT_TRUE(process.waitForReadyRead(60000));
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    const QStringList written = QDir(path("out")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_GE(written.size(), 1);
    for (const QString& name : written)
        EXPECT_EQ(TestImages::readStored(path("out/") + name).pixels.width, 4000) << name.toStdString();
}

// The signal comes just after a writer made its temporary file, before the
// writer could note it anywhere else.
TEST_F(EraseCli, ASignalRightAfterATemporaryFileIsMadeRemovesIt)
{
    const QString photo = TestImages::writePattern(path("p.png"), 64, 48);
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    TestImages::writeBands(path("masks/p.png"), softDisc(64, 48, 32, 24, 8, 4), 64, 48, 1);
    const QString opened = path("opened");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KESTRO_SLOW_PART_OPEN));
    environment.insert(QStringLiteral("KESTRO_TEST_PART_OPENED"), opened);
    // A sanitised build wants its runtime first among the preloaded.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    process.setProcessEnvironment(environment);
    process.start(
        QStringLiteral(KESTRO_ERASE_PROGRAM), QStringList { "--masks", path("masks"), "-o", path("out"), photo });
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(opened) && process.state() != QProcess::NotRunning && waited.elapsed() < 60000)
        QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(opened)) << process.readAllStandardError().toStdString();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    const QStringList left = QDir(path("out")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

// The signal comes just after a writer moved a finished photo into place,
// before it said so: every file on disk is still on standard output and in the
// report, and the run ends with its counts and the status the signal gives.
TEST_F(EraseCli, AnInterruptedRunTellsEveryFileItLeaves)
{
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    QStringList photos;
    for (int i = 0; i < 4; ++i) {
        photos += TestImages::writePattern(path(QStringLiteral("p%1.png").arg(i)), 64, 48);
        TestImages::writeBands(path(QStringLiteral("masks/p%1.png").arg(i)), softDisc(64, 48, 32, 24, 4, 8), 64, 48, 1);
    }
    // A recipe's photos take turns at the network between their passes, so
    // the signal finds them read, between passes and waiting.
    EraseRecipe recipe;
    recipe.width = 64;
    recipe.height = 48;
    recipe.network = LamaSource::standard().sha256.toLower();
    recipe.passes = { EraseReplay::keep(softDisc(64, 48, 20, 20, 4, 8), 64, 48),
        EraseReplay::keep(softDisc(64, 48, 40, 30, 4, 8), 64, 48),
        EraseReplay::keep(softDisc(64, 48, 30, 10, 3, 6), 64, 48) };
    ASSERT_EQ(recipe.write(path("three.kestro-recipe")), std::nullopt);
    const QStringList masks { "--masks", path("masks") };
    const QStringList passes { "--recipe", path("three.kestro-recipe") };
    struct Case {
        const char* name;
        int signal;
        int status;
        const char* reason;
        const QStringList& erase;
    };
    const Case cases[] = {
        { "Ctrl+C", SIGINT, 130, "Interrupt", masks },
        { "SIGTERM", SIGTERM, 143, "Terminated", masks },
        { "SIGHUP", SIGHUP, 129, "Hangup", masks },
        { "Ctrl+C in a recipe", SIGINT, 130, "Interrupt", passes },
    };
    int attempt = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString out = path(QStringLiteral("out-%1").arg(++attempt));
        const QString moved = out + QStringLiteral(".moved");
        QProcess process;
        m_environment = { { "KESTRO_TEST_MOVED", moved }, { "STATUS", out + QStringLiteral(".status") } };
        // Through a shell, which tells the status a signal leaves.
        startHeld(process, QStringLiteral("sh"),
            QStringList { "-c", "\"$0\" \"$@\"; echo $? >\"$STATUS\"", QStringLiteral(KESTRO_ERASE_PROGRAM) }
                + test.erase + QStringList { "-o", out, "--jobs", "1", "--report", out + ".json" } + photos);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(moved); }, 60000))
            << process.readAllStandardError().toStdString();
        ::kill(pid_t(TestImages::readAll(moved).toInt()), test.signal);
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_EQ(TestImages::readAll(out + ".status").trimmed(), QByteArray::number(test.status)) << err.toStdString();

        const QStringList onDisk = QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        EXPECT_FALSE(onDisk.isEmpty());
        QStringList told;
        for (const QString& line :
            QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            told += line.section(QStringLiteral(": written to "), 1).section('/', -1);
        told.sort();
        EXPECT_EQ(told, onDisk);
        QStringList reported, written;
        for (const QByteArray& line : TestImages::readAll(out + ".json").split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            reported += object["photo"].toString();
            if (object["status"].toString() == "written")
                written += object["output"].toString().section('/', -1);
            else
                EXPECT_EQ(object["status"].toString(), "not attempted") << line.toStdString();
        }
        reported.sort();
        written.sort();
        EXPECT_EQ(reported, photos);
        EXPECT_EQ(written, onDisk);
        EXPECT_TRUE(err.contains(QStringLiteral("kestro-erase: interrupted (%1): ").arg(test.reason)))
            << err.toStdString();
        // The shell may add its own word on the signal.
        EXPECT_TRUE(err.contains(QStringLiteral("\n%1 written, 0 skipped, 0 failed\n").arg(onDisk.size())))
            << err.toStdString();
    }
}

// A run killed outright leaves its temporary file; the next run that writes
// to that folder removes it, and only files of its kind that nobody holds:
// not another program's file of a like name, nor one a live writer has open.
TEST_F(EraseCli, TheNextRunRemovesWhatAKilledRunLeft)
{
    const QString photo = TestImages::writePattern(path("p.png"), 64, 48);
    TestImages::writeBands(path("mask.png"), softDisc(64, 48, 32, 24, 8, 4), 64, 48, 1);
    const QString opened = path("opened");
    m_environment = { { "KESTRO_TEST_PART_OPENED", opened } };
    QProcess process;
    startHeld(process, QStringLiteral(KESTRO_ERASE_PROGRAM), { "--mask", path("mask.png"), "-o", path("out"), photo });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(opened); }, 60000))
        << process.readAllStandardError().toStdString();
    process.kill();
    ASSERT_TRUE(process.waitForFinished(60000));
    m_environment.clear();
    const QStringList left = QDir(path("out")).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0].startsWith(".p.png.") && left[0].endsWith(".part")) << left[0].toStdString();

    const QString alike = TestImages::writeBytes(path("out/.notes.txt.abc.part"), "another program's");
    const QString held = TestImages::writeBytes(path("out/.q.png.zz9.part"), "being written");
    const int descriptor = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::flock(descriptor, LOCK_EX), 0);
    const Outcome resumed = run({ "--skip-existing", "--mask", path("mask.png"), "-o", path("out"), photo });
    ::close(descriptor);
    EXPECT_EQ(resumed.status, 0) << resumed.err.toStdString();
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        QStringList({ ".notes.txt.abc.part", ".q.png.zz9.part", "p.png" }));
}

TEST_F(EraseCli, AnInterruptedDownloadOrInstallLeavesNothingBehind)
{
    QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
    // Its install loads it, which takes tens of seconds: time to interrupt it.
    const QByteArray body = TestImages::readAll(TestNetworks::slowToLoad(m_home.path(), 200'000, "slow.pt"));
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    LoopbackServer server(std::chrono::minutes(10));
    const QDir data(dataFolder());

    struct Case {
        const char* name;
        int signal;
        bool duringInstall;
    };
    const Case cases[] = {
        { "Ctrl+C while downloading", SIGINT, false },
        { "SIGTERM while downloading", SIGTERM, false },
        { "Ctrl+C while installing", SIGINT, true },
        { "SIGTERM while installing", SIGTERM, true },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The download trickles for minutes unless it is to be installed.
        server.serve(QStringLiteral("/LaMa.pt"),
            test.duringInstall
                ? LoopbackServer::file(body)
                : LoopbackServer::trickle(body, int(body.size() / 2000) + 1, std::chrono::milliseconds(100)));
        QTemporaryDir temporary;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        environment.insert(QStringLiteral("KESTRO_TEST_MODEL_URL"), server.url(QStringLiteral("/LaMa.pt")).toString());
        environment.insert(QStringLiteral("KESTRO_TEST_MODEL_SHA256"), QString::fromLatin1(digest));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KESTRO_ERASE_LOOPBACK), { QStringLiteral("--download-model") });
        ASSERT_TRUE(process.waitForStarted());

        const auto downloading = [&] {
            const QFileInfoList files = QDir(temporary.path()).entryInfoList({ "kestro-*.pt" }, QDir::Files);
            return !files.isEmpty() && files.first().size() > 0;
        };
        const auto installing = [&] { return !data.entryList({ ".LaMa-*.pt" }, QDir::Files | QDir::Hidden).isEmpty(); };
        ASSERT_TRUE(QTest::qWaitFor(test.duringInstall ? std::function<bool()>(installing) : downloading, 60000));
        ::kill(pid_t(process.processId()), test.signal);
        ASSERT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000));

        // Ended as the signal ends a program, with nothing of this run left.
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(
            QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' '), "");
        // The lock that tells running copies apart stays, as the editor leaves it.
        EXPECT_EQ(data.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' '), ".instance.lock");
    }
}

} // namespace
