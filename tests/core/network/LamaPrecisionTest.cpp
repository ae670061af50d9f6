// The precision a network runs at: bfloat16 where the CPU computes it, full precision otherwise.

#include "LamaFixture.h"

namespace {

// The choice of precision: bfloat16 only where the CPU computes it natively,
// there by default, and never against the user's saved choice.
TEST_F(LamaTest, PrecisionIsBFloat16OnlyWhereTheCpuComputesIt)
{
    using Support = Lama::BFloat16Support;
    const struct {
        std::optional<bool> fullPrecision;
        Support support;
        LamaPrecision expected;
    } cases[] = {
        { std::nullopt, Support::Matrix, LamaPrecision::BFloat16 },
        { false, Support::Matrix, LamaPrecision::BFloat16 },
        { true, Support::Matrix, LamaPrecision::Full },
        { std::nullopt, Support::Vector, LamaPrecision::BFloat16 },
        { false, Support::Vector, LamaPrecision::BFloat16 },
        { true, Support::Vector, LamaPrecision::Full },
        { std::nullopt, Support::None, LamaPrecision::Full },
        { false, Support::None, LamaPrecision::Full },
        { true, Support::None, LamaPrecision::Full },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lama::precisionFor(c.fullPrecision, c.support), c.expected)
            << c.fullPrecision.value_or(-1) << " " << int(c.support);

    const QByteArray common = "processor\t: 0\nflags\t\t: fpu sse avx2 avx512f avx512bw";
    const struct {
        QByteArray cpuInfo;
        Support support;
    } cpus[] = {
        { common + " avx512_bf16 avx512vl\n\nprocessor\t: 1\nflags\t\t: avx512f avx512_bf16\n", Support::Vector },
        { common + " avx512_bf16 amx_bf16 amx_tile\n", Support::Matrix },
        { common + " amx_bf16 amx_tile\n\nprocessor\t: 1\nflags\t\t: avx512_bf16\n", Support::Vector },
        { common + " avx512vl\n", Support::None },
        // Every processor must have it: a process may run on any of them.
        { common + " avx512_bf16\n\nprocessor\t: 1\nflags\t\t: avx512f avx512vl\n", Support::None },
        { common + " avx512_bf16x amx_bf16_ amx_tile\n", Support::None },
        // AMX needs both its bfloat16 unit and its tiles.
        { common + " avx512_bf16 amx_bf16\n", Support::Vector },
        { common + " avx512_bf16 amx_tile\n", Support::Vector },
        { common + " amx_bf16\n", Support::None },
        { common + " amx_tile\n", Support::None },
        { "", Support::None },
    };
    for (const auto& cpu : cpus)
        EXPECT_EQ(Lama::bfloat16Support(cpu.cpuInfo), cpu.support) << cpu.cpuInfo.toStdString();
}

class PrecisionTest : public LamaTest {
protected:
    void TearDown() override { Lama::setPrecision(LamaPrecision::Full); }

    QByteArray predictAt(const LamaNetwork& network, LamaPrecision precision, const QByteArray& mask)
    {
        Lama::setPrecision(precision);
        return Lama::predict(network, picture(), mask);
    }
};

// A small generator with every kind of layer the big one has: reflection
// padding, strided, transposed and spectral convolutions, as trained and as
// installed (frozen, which its bfloat16 copy is made from differently). On a
// CPU with native bfloat16 its answer changes a little, and the change comes
// and goes with the setting, on the same loaded network; elsewhere nothing
// changes at all.
TEST_F(PrecisionTest, BFloat16StaysCloseToFullPrecision)
{
    const QString trained = TestNetworks::smallGenerator(m_dir.path());
    const QString installed = m_dir.filePath(QStringLiteral("installed.pt"));
    Lama::compile(trained, installed);
    // The same generator traced, as the downloadable file is, and installed.
    const QString tracedInstalled = m_dir.filePath(QStringLiteral("traced-installed.pt"));
    Lama::compile(TestNetworks::tracedSmallGenerator(), tracedInstalled);
    QByteArray mask(Plane, '\0');
    std::fill(mask.begin() + Plane / 4, mask.begin() + Plane / 2, char(255));
    for (const QString& path : { trained, installed, tracedInstalled }) {
        SCOPED_TRACE(path.toStdString());
        const std::shared_ptr<LamaNetwork> generator = Lama::load(path);
        const QByteArray full = predictAt(*generator, LamaPrecision::Full, mask);
        const QByteArray reduced = predictAt(*generator, LamaPrecision::BFloat16, mask);
        const QByteArray fullAgain = predictAt(*generator, LamaPrecision::Full, mask);
        // Within a level, not to the bit: on a busy machine the next forward
        // may run on another thread count, which sums in another order.
        EXPECT_LE(levelDifference(fullAgain, full).first, 1);
        const auto [largest, mean] = levelDifference(reduced, full);
        if (!Lama::hasNativeBFloat16()) {
            EXPECT_LE(largest, 1);
            continue;
        }
        EXPECT_NE(reduced, full);
        // Random weights make a network touchy: the benchmark network's 32-bit
        // answer moves by about a level on average when only its input is rounded
        // to bfloat16. A fault in a bfloat16 kernel moves it by tens of levels.
        EXPECT_LE(largest, 24);
        EXPECT_LE(mean, 1.5);
    }
}

// A network with an operation the runtime has only for 32-bit floats
// (replication padding) answers at full precision instead of failing.
TEST_F(PrecisionTest, NetworkWithoutBFloat16KernelsRunsAtFullPrecision)
{
    const auto padded = network(
        QStringLiteral("def forward(self, image, mask):\n"
                       "    w = torch.ones(3, 3, 3, 3) / 27.0\n"
                       "    x = torch.conv2d(torch.replication_pad2d(image, [1, 1, 1, 1]), w)\n"
                       "    return torch.conv2d(torch.replication_pad2d(x, [1, 1, 1, 1]), w) * 0.5 + mask * 0.5\n"));
    QByteArray mask(Plane, '\0');
    std::fill(mask.begin(), mask.begin() + Plane / 3, char(255));
    const QByteArray full = predictAt(*padded, LamaPrecision::Full, mask);
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(predictAt(*padded, LamaPrecision::BFloat16, mask), full) << run;
}

} // namespace
