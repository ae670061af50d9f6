// The precision a run erases at on each CPU class, and what it says about it.

#include "CpuClasses.h"
#include "EraseCliFixture.h"
#include "network/Lama.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Support = Lama::BFloat16Support;

// The runs see the CPU class of the test's parameter, whatever this
// machine's is; a CPU without native bfloat16 has oneDNN's AVX2 kernels
// alone, as on such a machine. Bfloat16 forwards on a class this CPU lacks
// run all the same, only slower, and nothing here counts their time.
class EraseCliPrecision : public EraseCli, public ::testing::WithParamInterface<Support> {
protected:
    void SetUp() override
    {
        EraseCli::SetUp();
        m_environment[QStringLiteral("KESTRO_CPU_CLASS")] = Lama::nameOf(GetParam());
        if (GetParam() == Support::None)
            m_environment[QStringLiteral("ONEDNN_MAX_CPU_ISA")] = QStringLiteral("AVX2");
    }

    bool native() const { return GetParam() != Support::None; }

    // The editor's settings file, with full precision chosen.
    void chooseFullPrecision() const
    {
        QDir().mkpath(m_home.filePath("config/Kestro"));
        TestImages::writeBytes(m_home.filePath("config/Kestro/Kestro.conf"), "[erasing]\nfullPrecision=true\n");
    }
};

const QString refusal = QStringLiteral(
    "kestro-erase: --precision bf16 needs a CPU with native bfloat16 arithmetic (AVX-512 BF16 or AMX), and this one "
    "has none; leave it out or give --precision fp32.\n");

// Without --precision the editor's saved choice applies, and without one
// bfloat16 wherever the CPU computes it natively. Asked for bfloat16 on a
// CPU without it, the program refuses before it touches a photo.
TEST_P(EraseCliPrecision, IsTheEditorsSavedChoiceUnlessAsked)
{
    installNetwork(TestNetworks::smallGenerator(m_home.path()));
    const QString photo = TestImages::writePattern(path("photo.png"), 600, 500);
    TestImages::writeBands(path("mask.png"), softDisc(600, 500, 300, 250, 60, 90), 600, 500, 1);
    const auto erased = [&](const QStringList& options) {
        QFile::remove(path("out.png"));
        const Outcome outcome = run(QStringList { photo, path("mask.png"), "-o", path("out.png") } + options);
        EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
        EXPECT_EQ(outcome.err, QString());
        return TestImages::readStored(path("out.png")).pixels.data;
    };
    const auto refused = [&](const QStringList& options) {
        QFile::remove(path("out.png"));
        const QStringList before = files();
        const Outcome outcome = run(QStringList { photo, path("mask.png"), "-o", path("out.png") } + options);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, refusal);
        EXPECT_TRUE(outcome.out.isEmpty()) << outcome.out.toStdString();
        EXPECT_EQ(files(), before);
    };
    const QByteArray full = erased({ "--precision", "fp32" });
    const QByteArray unset = erased({});
    chooseFullPrecision();
    const QByteArray chosen = erased({});
    EXPECT_TRUE(chosen == full);
    if (!native()) {
        EXPECT_TRUE(unset == full);
        refused({ "--precision", "bf16" });
        return;
    }
    const QByteArray overridden = erased({ "--precision", "bf16" });
    EXPECT_FALSE(overridden == full);
    EXPECT_TRUE(unset == overridden);
}

// -v names the precision and why: the option, the editor's saved choice, the
// rule for the CPU's class, or a network that cannot run in bfloat16, which
// is then told once.
TEST_P(EraseCliPrecision, VerboseSaysWhichPrecisionAndWhy)
{
    const QString photo = TestImages::writePattern(path("photo.png"), 80, 60);
    TestImages::writeBands(path("mask.png"), softDisc(80, 60, 40, 30, 5, 10), 80, 60, 1);
    const auto precisionLine = [&](const QStringList& options) {
        const Outcome outcome
            = run(QStringList { photo, path("mask.png"), "-o", path("out.png"), "--overwrite", "-v" } + options);
        EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
        const QStringList lines
            = outcome.err.split(QLatin1Char('\n')).filter(QStringLiteral("kestro-erase: Precision: "));
        EXPECT_EQ(lines.size(), 1) << outcome.err.toStdString();
        return std::make_pair(lines.value(0), outcome.err);
    };
    const QString noNative = QStringLiteral("because this CPU has no native bfloat16 arithmetic.");
    const QString className = GetParam() == Support::Matrix ? QStringLiteral("AMX") : QStringLiteral("AVX-512 BF16");
    EXPECT_TRUE(precisionLine({}).first.endsWith(
        native() ? QStringLiteral("Precision: bfloat16, the default on a CPU with ") + className + "." : noNative))
        << precisionLine({}).first.toStdString();
    EXPECT_TRUE(precisionLine({ "--precision", "fp32" })
                    .first.endsWith(QStringLiteral("Precision: full (32-bit floats), as --precision asks.")));
    chooseFullPrecision();
    EXPECT_TRUE(precisionLine({}).first.endsWith(native()
            ? QStringLiteral("Precision: full (32-bit floats), as chosen in the editor (Full-Precision Erasing).")
            : noNative))
        << precisionLine({}).first.toStdString();
    if (!native())
        return;
    installNetwork(TestNetworks::withoutBFloat16(m_home.path()));
    const auto [line, err] = precisionLine({ "--precision", "bf16" });
    const bool toldHere = line.contains(QLatin1String("because the network can't run in bfloat16: "));
    EXPECT_NE(toldHere, err.contains(QLatin1String("warning: erasing at full precision"))) << err.toStdString();
}

// A network that cannot run in bfloat16 erases at full precision, and a run
// that asked for bfloat16, by the option or by default, says so once.
TEST_P(EraseCliPrecision, AFallbackToFullPrecisionIsToldOnce)
{
    installNetwork(TestNetworks::withoutBFloat16(m_home.path()));
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    QStringList photos;
    for (const char* name : { "a", "b", "c" }) {
        photos += TestImages::writePattern(path(QStringLiteral("%1.png").arg(name)), 80, 60);
        TestImages::writeBands(
            path(QStringLiteral("masks/%1.png").arg(name)), softDisc(80, 60, 40, 30, 5, 10), 80, 60, 1);
    }
    const auto outputs = [&](const QString& folder) {
        std::vector<QByteArray> pixels;
        for (const char* name : { "a", "b", "c" })
            pixels.push_back(TestImages::readStored(path(folder + QStringLiteral("/%1.png").arg(name))).pixels.data);
        return pixels;
    };
    const QStringList batch = QStringList { "--masks", path("masks"), "-o" };
    const Outcome full = run(batch + QStringList { path("full"), "--precision", "fp32" } + photos);
    ASSERT_EQ(full.status, 0) << full.err.toStdString();
    const QString told = QStringLiteral("kestro-erase: warning: erasing at full precision: ");
    EXPECT_FALSE(full.err.contains(told)) << full.err.toStdString();

    const Outcome unset = run(batch + QStringList { path("unset") } + photos);
    ASSERT_EQ(unset.status, 0) << unset.err.toStdString();
    EXPECT_EQ(outputs(QStringLiteral("unset")), outputs(QStringLiteral("full")));
    if (!native()) {
        EXPECT_FALSE(unset.err.contains(told)) << unset.err.toStdString();
        const Outcome asked = run(batch + QStringList { path("asked"), "--precision", "bf16" } + photos);
        EXPECT_EQ(asked.status, 2);
        EXPECT_EQ(asked.err, refusal);
        EXPECT_FALSE(QFileInfo::exists(path("asked")));
        return;
    }
    const Outcome asked = run(batch + QStringList { path("asked"), "--precision", "bf16" } + photos);
    ASSERT_EQ(asked.status, 0) << asked.err.toStdString();
    EXPECT_EQ(outputs(QStringLiteral("asked")), outputs(QStringLiteral("full")));
    // Said once, on a line of its own, beside the batch's closing count.
    for (const Outcome& outcome : { unset, asked }) {
        EXPECT_EQ(outcome.err.count(told), 1) << outcome.err.toStdString();
        const QStringList lines = outcome.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const auto warning
            = std::find_if(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.startsWith(told); });
        ASSERT_NE(warning, lines.cend()) << outcome.err.toStdString();
        EXPECT_TRUE(warning->contains(QLatin1String("BFloat16"))) << outcome.err.toStdString();
        EXPECT_EQ(lines.size(), 2) << outcome.err.toStdString();
    }
}

// A name that is no CPU class changes nothing but a warning: the CPU's own
// class is used.
TEST_F(EraseCli, AnUnknownCpuClassIsSaidAndLeftAside)
{
    const QString photo = TestImages::writePattern(path("photo.png"), 80, 60);
    TestImages::writeBands(path("mask.png"), softDisc(80, 60, 40, 30, 5, 10), 80, 60, 1);
    m_environment[QStringLiteral("KESTRO_CPU_CLASS")] = QStringLiteral("avx1024");
    const Outcome outcome = run({ photo, path("mask.png"), "-o", path("out.png") });
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(
        "KESTRO_CPU_CLASS=avx1024 is none of amx, avx512_bf16 and none; this CPU's own class is used."))
        << outcome.err.toStdString();
    EXPECT_EQ(outcome.err.count(QLatin1Char('\n')), 1) << outcome.err.toStdString();
    EXPECT_TRUE(QFile::exists(path("out.png")));
}

INSTANTIATE_TEST_SUITE_P(CpuClasses, EraseCliPrecision, ::testing::ValuesIn(CpuClasses::all), CpuClasses::testName);

} // namespace
