/*
 * Runs NetworkSetup against a loopback HTTP server and checks what it installs, what it prints and
 * which failure text it gives. The fixture writes a network file to one temporary directory and
 * uses a second one as the install location. What a test serves at /LaMa.pt then decides the
 * outcome. Messages go to a temporary stream, which is read back after provide() has returned.
 */
#include "NetworkSetup.h"
#include "CommandLine.h"
#include "LoopbackServer.h"
#include "TestImages.h"
#include "TestNetworks.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

// What NetworkSetup printed, read back from its stream.
QString readBack(std::FILE* stream)
{
    // A stream open for both writing and reading needs a flush or a reposition between the two.
    // Rewinding also makes the result cover everything printed since the stream was opened, not
    // just the last message.
    std::fflush(stream);
    std::rewind(stream);
    QByteArray text;
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, qsizetype(count));
    return QString::fromUtf8(text);
}

class NetworkSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The digest is taken from the very bytes a test can serve, so m_body passes the checksum
        // and a different body fails it.
        m_body = TestImages::readAll(TestNetworks::passThrough(m_files.path()));
        m_digest = QCryptographicHash::hash(m_body, QCryptographicHash::Sha256).toHex();
        m_err = std::tmpfile();
    }
    void TearDown() override { std::fclose(m_err); }
    QString installed() const { return m_data.filePath(QStringLiteral("LaMa.pt")); }

    QTemporaryDir m_files;
    QTemporaryDir m_data;
    LoopbackServer m_server;
    QByteArray m_body;
    QByteArray m_digest;
    std::FILE* m_err = nullptr;
};

TEST_F(NetworkSetupTest, DownloadShowsABarThenInstallsAndLoads)
{
    // The + 1 keeps the size above zero even for a body under 8 bytes, and eight times it always
    // covers the body: 1000 bytes gives 126.
    m_server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::trickle(m_body, m_body.size() / 8 + 1, 5ms));
    EraseRequest request;
    request.downloadModel = true;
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
    // Compared with the count from just before this call, so the check doesn't depend on how many
    // requests the first download took.
    EXPECT_TRUE(setup.provide(request));
    EXPECT_EQ(m_server.requests().size(), fetched);
}

TEST_F(NetworkSetupTest, AFailedDownloadGivesTheEditorsTextAndInstallsNothing)
{
    struct Case {
        const char* name;
        LoopbackServer::Response response;
        QString failure;
    };
    // The first case fails on the server's status; the second is answered with a file and fails
    // only on its digest.
    const Case cases[] = {
        { "missing", LoopbackServer::notFound(), QStringLiteral("The download failed (server answered HTTP 404).") },
        { "other file", LoopbackServer::file("not the network"),
            QStringLiteral("The downloaded file doesn't match the expected checksum.") },
    };
    // Each round replaces the response and builds a new NetworkSetup, but m_data and m_err carry
    // over, so the stream holds the message twice at the end.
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
