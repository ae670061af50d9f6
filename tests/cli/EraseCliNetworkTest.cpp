// The network a run uses: opened only to erase, missing, or given as a file of its own.

#include "EraseCliFixture.h"

namespace {

using TestImages::Rgb;
using TestImages::rgbAt;

// The network's code, and libtorch with it, is opened only by a run that
// erases: the dynamic linker names each library it opens (LD_DEBUG=files).
TEST_F(EraseCli, OpensTheNetworkCodeOnlyToErase)
{
    const QString photo = TestImages::writePattern(path("photo.png"), 8, 8);
    const QString mask = TestImages::writePattern(path("mask.png"), 8, 8);
    m_environment[QStringLiteral("LD_DEBUG")] = QStringLiteral("files");
    struct Case {
        const char* name;
        QStringList arguments;
        int status;
        bool opens;
    };
    const QList<Case> cases = {
        { "--version", { "--version" }, 0, false },
        { "--help", { "--help" }, 0, false },
        { "a usage error", { photo, mask, "-o", path("out.png"), "--quality", "0" }, 2, false },
        { "an erase", { photo, mask, "-o", path("out.png") }, 0, true },
        { "a resumed run with nothing left", { photo, mask, "-o", path("out.png"), "--skip-existing" }, 0, false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = run(row.arguments);
        EXPECT_EQ(outcome.status, row.status);
        EXPECT_EQ(outcome.err.contains(QStringLiteral("libkestro_lama.so")), row.opens);
        EXPECT_EQ(outcome.err.contains(QStringLiteral("libtorch_cpu.so")), row.opens);
    }
}

TEST_F(EraseCli, WithoutANetworkItSaysHowToGetOne)
{
    QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
    const QString photo = TestImages::writePattern(path("photo.png"), 80, 60);
    TestImages::writeBands(path("mask.png"), softDisc(80, 60, 40, 30, 5, 10), 80, 60, 1);

    const Outcome outcome = run({ photo, path("mask.png"), "-o", path("out.png") });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.err.contains("No network is installed. Run 'kestro-erase --download-model'"))
        << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains("--model FILE"));
    EXPECT_FALSE(QFile::exists(path("out.png")));

    // A batch reads its first photos while its network is looked for; with
    // none found, the one line says so, and nothing of the photos.
    TestImages::writeBytes(path("broken.png"), "not a photo");
    const Outcome batch
        = run({ "--mask", path("mask.png"), "-o", path("out"), photo, path("broken.png"), path("gone.png") });
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(batch.out, "");
    EXPECT_TRUE(batch.err.startsWith("kestro-erase: No network is installed.")) << batch.err.toStdString();
    EXPECT_EQ(batch.err.count(QLatin1Char('\n')), 1) << batch.err.toStdString();
    EXPECT_TRUE(tree("out").isEmpty());
}

TEST_F(EraseCli, AModelFileRunsOnlyWithThePinnedDigestOrWhenTrusted)
{
    QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
    const QString network = TestNetworks::constantColour(m_home.path(), 1, 0, 0, "red.pt");
    const QString photo = TestImages::writePattern(path("photo.png"), 80, 60);
    TestImages::writeBands(path("mask.png"), softDisc(80, 60, 40, 30, 5, 10), 80, 60, 1);

    const Outcome refused = run({ photo, path("mask.png"), "-o", path("out.png"), "--model", network });
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("doesn't match the expected checksum")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("--trust-model"));
    EXPECT_FALSE(QFile::exists(path("out.png")));

    const Outcome trusted
        = run({ photo, path("mask.png"), "-o", path("out.png"), "--model", network, "--trust-model" });
    EXPECT_EQ(trusted.status, 0) << trusted.err.toStdString();
    EXPECT_TRUE(trusted.err.startsWith("kestro-erase: warning: running " + network)) << trusted.err.toStdString();
    const Rgb centre = rgbAt(TestImages::readStored(path("out.png")).pixels, 40, 30);
    EXPECT_EQ(centre.r, 255);
    EXPECT_EQ(centre.g, 0);
    // The installed network stays as it was: none.
    EXPECT_FALSE(QFile::exists(dataFolder() + QStringLiteral("/LaMa.pt")));
}

} // namespace
