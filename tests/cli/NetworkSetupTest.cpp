/*
 * Runs NetworkSetup against a loopback server and temporary folders, once per way of asking for a
 * network: by download or by a file path. The fixture makes a small network for each test and
 * takes its digest, so a test can serve or hand over the right bytes, or other ones. A test fills
 * an EraseRequest, calls provide, then checks what came back against failure(), the files on disk
 * and the text printed to m_err.
 */
#include "NetworkSetup.h"
#include "CommandLine.h"
#include "LoopbackServer.h"
#include "StreamText.h"
#include "TestImages.h"
#include "TestNetworks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class NetworkSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_body = TestImages::readAll(TestNetworks::passThrough(m_files.path()));
        m_digest = QCryptographicHash::hash(m_body, QCryptographicHash::Sha256).toHex();
        m_err = std::tmpfile();
    }
    void TearDown() override { std::fclose(m_err); }
    QString installed() const { return m_data.filePath(QStringLiteral("LaMa.pt")); }

    // The made network lies in m_files and the setup installs into m_data, so a file at
    // installed() can only have been put there by the setup under test.
    QTemporaryDir m_files;
    QTemporaryDir m_data;
    LoopbackServer m_server;
    QByteArray m_body;
    QByteArray m_digest;
    std::FILE* m_err = nullptr;
};

TEST_F(NetworkSetupTest, DownloadShowsABarThenInstallsAndLoads)
{
    // An eighth of the size plus one is never zero and cuts the body into at most eight pieces:
    // 1000 bytes would give seven of 126 and a last one of 118. The pauses make the download last
    // long enough to have progress to show.
    m_server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::trickle(m_body, m_body.size() / 8 + 1, 5ms));
    EraseRequest request;
    request.downloadModel = true;
    // m_err is a plain temporary file, so it is this true, not the stream itself, that asks for
    // the bar; the tests below pass false.
    NetworkSetup setup(LamaSource { m_server.url(QStringLiteral("/LaMa.pt")), m_digest }, m_data.path(), true, m_err);

    EXPECT_TRUE(setup.provide(request));
    EXPECT_TRUE(setup.failure().isEmpty()) << setup.failure().toStdString();
    EXPECT_TRUE(QFile::exists(installed()));
    const QString printed = readBack(m_err);
    EXPECT_TRUE(printed.contains(QStringLiteral("Downloading the network [")));
    EXPECT_TRUE(printed.contains(QStringLiteral("#] 100 %"))) << printed.toStdString();
    EXPECT_TRUE(printed.endsWith(QLatin1Char('\n')));

    // Installed now: a second run loads it without fetching it again.
    const qsizetype fetched = m_server.requests().size();
    EXPECT_TRUE(setup.provide(request));
    EXPECT_EQ(m_server.requests().size(), fetched);
}

// A network given as a file is prepared once and kept: the next run loads
// what was kept, and a kept copy that is damaged or unsealed is made again,
// never loaded. The installed network is never touched.
TEST_F(NetworkSetupTest, AModelFileIsPreparedOnceAndKept)
{
    const QString file = m_files.filePath(QStringLiteral("given.pt"));
    TestImages::writeBytes(file, m_body);
    QTemporaryDir cache;
    EraseRequest request;
    request.modelFile = file;
    request.verbosity = EraseRequest::Verbosity::Verbose;
    NetworkSetup setup(LamaSource { m_server.url(QStringLiteral("/unused")), m_digest }, m_data.path(), false, m_err);
    setup.setCacheFolder(cache.path());
    // Each call starts with an empty m_err, so the text returned belongs to that call alone. The
    // rewind is needed as well as the truncation: writing on from the old position would leave a
    // run of zero bytes before the new text. When no network comes back, the text returned holds
    // none of the words looked for below.
    const auto provide = [&] {
        std::rewind(m_err);
        EXPECT_EQ(::ftruncate(::fileno(m_err), 0), 0);
        const bool provided = setup.provide(request) != nullptr;
        EXPECT_TRUE(setup.failure().isEmpty()) << setup.failure().toStdString();
        return provided ? readBack(m_err) : QStringLiteral("(no network)");
    };

    const QString first = provide();
    EXPECT_TRUE(first.contains(QStringLiteral("Preparing the network from ") + file)) << first.toStdString();
    const QStringList entries = QDir(cache.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(entries.size(), 1);
    // The folder is named after the digest of the file given, while the seal beside the kept copy
    // holds the digest of that copy.
    EXPECT_TRUE(entries.first().startsWith(QString::fromLatin1(m_digest))) << entries.first().toStdString();
    const QString kept = cache.filePath(entries.first() + QStringLiteral("/LaMa.pt"));
    const QString seal = kept + QStringLiteral(".sha256");
    ASSERT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(TestImages::readAll(seal).trimmed(),
        QCryptographicHash::hash(TestImages::readAll(kept), QCryptographicHash::Sha256).toHex());
    // The time is compared after the second run, to show that the kept file was loaded as it stood
    // and not written again with the same contents.
    const QDateTime preparedAt = QFileInfo(kept).lastModified();

    const QString second = provide();
    EXPECT_TRUE(second.contains(QStringLiteral("Using the network prepared from ") + file)) << second.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("Preparing"))) << second.toStdString();
    EXPECT_EQ(QFileInfo(kept).lastModified(), preparedAt);

    const struct {
        const char* name;
        std::function<void()> damage;
    } damages[] = {
        { "a byte changed",
            [&] {
                QByteArray bytes = TestImages::readAll(kept);
                // XOR with a value other than zero is sure to change the byte (0x00 becomes 0x55)
                // and leaves the length as it was, so the size can't give the damage away.
                bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
                TestImages::writeBytes(kept, bytes);
            } },
        { "cut short", [&] { TestImages::writeBytes(kept, TestImages::readAll(kept).left(1000)); } },
        { "no seal", [&] { QFile::remove(seal); } },
    };
    // The rows share one cache folder, so each must leave it whole for the next: the good bytes
    // are read before the damage, and the last call of a row shows that the remade copy is
    // accepted again.
    for (const auto& row : damages) {
        SCOPED_TRACE(row.name);
        const QByteArray good = TestImages::readAll(kept);
        row.damage();
        const QString again = provide();
        EXPECT_TRUE(again.contains(QStringLiteral("Preparing")) || again.contains(QStringLiteral("damaged")))
            << again.toStdString();
        EXPECT_FALSE(again.contains(QStringLiteral("Using"))) << again.toStdString();
        // Preparing the same file again has to give the same bytes, so a preparation that wrote a
        // time or a random name into the file would fail here.
        EXPECT_EQ(TestImages::readAll(kept), good);
        EXPECT_EQ(
            TestImages::readAll(seal).trimmed(), QCryptographicHash::hash(good, QCryptographicHash::Sha256).toHex());
        EXPECT_TRUE(provide().contains(QStringLiteral("Using"))) << row.name;
    }
    EXPECT_FALSE(QFileInfo::exists(installed()));
}

// A file that is no network is named with what is wrong with it, and
// nothing of it is kept.
TEST_F(NetworkSetupTest, AModelFileThatIsNoNetworkIsNamed)
{
    const QByteArray junk = "not a network";
    const QString file = TestImages::writeBytes(m_files.filePath(QStringLiteral("junk.pt")), junk);
    QTemporaryDir cache;
    EraseRequest request;
    request.modelFile = file;
    // The digest passed is that of the junk itself, so the refusal has to come from reading the
    // contents and not from a checksum that differs.
    NetworkSetup setup(LamaSource { m_server.url(QStringLiteral("/unused")),
                           QCryptographicHash::hash(junk, QCryptographicHash::Sha256).toHex() },
        m_data.path(), false, m_err);
    setup.setCacheFolder(cache.path());
    EXPECT_EQ(setup.provide(request), nullptr);
    // Said once, the file first and the runtime's detail after it.
    EXPECT_TRUE(
        setup.failure().startsWith(file + QStringLiteral(" isn't a network file (damaged, or not TorchScript): ")))
        << setup.failure().toStdString();
    // The fixed words after the path take 53 characters, so more than 60 leaves at least 8 for the
    // runtime's detail.
    EXPECT_GT(setup.failure().size(), file.size() + 60) << setup.failure().toStdString();
    EXPECT_EQ(setup.failure().count(QStringLiteral("isn't")), 1) << setup.failure().toStdString();
    // A folder left behind is allowed as long as it holds neither a network nor a seal; with no
    // folder at all the loop has nothing to check.
    for (const QString& entry : QDir(cache.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        EXPECT_FALSE(QFileInfo::exists(cache.filePath(entry + QStringLiteral("/LaMa.pt"))));
        EXPECT_FALSE(QFileInfo::exists(cache.filePath(entry + QStringLiteral("/LaMa.pt.sha256"))));
    }
}

TEST_F(NetworkSetupTest, AFailedDownloadGivesTheEditorsTextAndInstallsNothing)
{
    struct Case {
        const char* name;
        LoopbackServer::Response response;
        QString failure;
    };
    // The two cases stop at different points: the first gets no file at all, the second a complete
    // one whose digest is not m_digest.
    const Case cases[] = {
        { "missing", LoopbackServer::notFound(), QStringLiteral("The download failed (server answered HTTP 404).") },
        { "other file", LoopbackServer::file("not the network"),
            QStringLiteral("The downloaded file doesn't match the expected checksum.") },
    };
    // m_err is not emptied between the cases, so the comparison after the loop expects the
    // download line twice, once for each case.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        m_server.serve(QStringLiteral("/LaMa.pt"), test.response);
        EraseRequest request;
        request.downloadModel = true;
        NetworkSetup setup(
            LamaSource { m_server.url(QStringLiteral("/LaMa.pt")), m_digest }, m_data.path(), false, m_err);
        EXPECT_FALSE(setup.provide(request));
        // Then how to do without the download.
        EXPECT_EQ(setup.failure(),
            test.failure + " Without internet, copy LaMa.pt from another machine and pass --model FILE.");
        EXPECT_FALSE(QFile::exists(installed()));
    }
    // Without a terminal the download is one line, not a bar.
    EXPECT_EQ(readBack(m_err), QStringLiteral("Downloading the network…\nDownloading the network…\n"));
}

} // namespace
