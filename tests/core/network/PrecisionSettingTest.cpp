#include "network/PrecisionSetting.h"
#include "CpuClasses.h"
#include "TestNetworks.h"
#include "network/Lama.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Support = Lama::BFloat16Support;

constexpr int Size = 512;
constexpr qsizetype Plane = qsizetype(Size) * Size;

// Each test sees the CPU class of its parameter, whatever this machine's is,
// and has settings of its own. A bfloat16 forward on a class this CPU lacks
// runs all the same, only slower; nothing here counts its time.
class Precision : public ::testing::TestWithParam<Support> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.filePath(QStringLiteral("config")));
        Lama::forceBFloat16Support(GetParam());
    }
    void TearDown() override
    {
        Lama::setPrecision(LamaPrecision::Full);
        Lama::forceBFloat16Support(std::nullopt);
    }

    bool native() const { return GetParam() != Support::None; }

    QTemporaryDir m_folder;
};

QByteArray picture()
{
    QByteArray rgba(Plane * 4, '\0');
    for (qsizetype i = 0; i < rgba.size(); ++i)
        rgba[i] = char(i % 4 == 3 ? 255 : (i * 7 + i / 2048) % 251);
    return rgba;
}

QByteArray halfMask()
{
    QByteArray mask(Plane, '\0');
    std::fill(mask.begin() + Plane / 4, mask.begin() + 3 * Plane / 4, char(255));
    return mask;
}

} // namespace

// The saved choice holds where the CPU computes bfloat16 natively, and
// without one bfloat16 is the default there; elsewhere it is always full
// precision.
TEST_P(Precision, FollowsTheSavedChoiceWhereTheCpuComputesBFloat16)
{
    const LamaPrecision reduced = native() ? LamaPrecision::BFloat16 : LamaPrecision::Full;
    EXPECT_EQ(Lama::hasNativeBFloat16(), native());
    EXPECT_EQ(Lama::bfloat16Support(), GetParam());
    EXPECT_FALSE(PrecisionSetting::savedFullPrecision().has_value());
    EXPECT_EQ(PrecisionSetting::savedPrecision(), reduced);
    PrecisionSetting::saveFullPrecision(true);
    EXPECT_EQ(PrecisionSetting::savedFullPrecision(), true);
    EXPECT_EQ(PrecisionSetting::savedPrecision(), LamaPrecision::Full);
    PrecisionSetting::saveFullPrecision(false);
    EXPECT_EQ(PrecisionSetting::savedFullPrecision(), false);
    EXPECT_EQ(PrecisionSetting::savedPrecision(), reduced);
    // The class's name reads back as the class.
    EXPECT_EQ(Lama::bfloat16SupportNamed(Lama::nameOf(GetParam())), GetParam());
    EXPECT_EQ(Lama::bfloat16SupportNamed(Lama::nameOf(GetParam()).toUpper()), GetParam());
}

// A network with an operation the runtime has only for 32-bit floats
// (replication padding) answers at full precision when bfloat16 is asked,
// and tells why wherever the CPU computes bfloat16 natively (elsewhere it is
// never tried). A network that runs in bfloat16 has nothing to tell.
TEST_P(Precision, ANetworkThatCannotRunInBFloat16TellsWhy)
{
    const std::shared_ptr<LamaNetwork> padded = Lama::load(TestNetworks::withoutBFloat16(m_folder.path()));
    const QByteArray full = Lama::predict(*padded, picture(), halfMask());
    EXPECT_FALSE(Lama::fullPrecisionReason(*padded).has_value());
    Lama::setPrecision(LamaPrecision::BFloat16);
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(Lama::predict(*padded, picture(), halfMask()), full) << run;
    const std::optional<QString> reason = Lama::fullPrecisionReason(*padded);
    EXPECT_EQ(reason.has_value(), native());
    if (reason) {
        EXPECT_TRUE(reason->contains(QLatin1String("replication_pad2d"))) << reason->toStdString();
        EXPECT_TRUE(reason->endsWith(QLatin1Char('.'))) << reason->toStdString();
        EXPECT_FALSE(reason->contains(QLatin1Char('\n'))) << reason->toStdString();
    }

    const std::shared_ptr<LamaNetwork> generator = Lama::load(TestNetworks::smallGenerator(m_folder.path()));
    Lama::makeBFloat16Copy(*generator);
    Lama::predict(*generator, picture(), halfMask());
    EXPECT_FALSE(Lama::fullPrecisionReason(*generator).has_value());
}

// The sentence that names the precision and why, for each reason.
TEST_P(Precision, DescribesThePrecisionAndWhy)
{
    using PrecisionSetting::Reason;
    EXPECT_EQ(PrecisionSetting::savedReason(), native() ? Reason::CpuClass : Reason::NoNativeBFloat16);
    PrecisionSetting::saveFullPrecision(true);
    EXPECT_EQ(PrecisionSetting::savedReason(), native() ? Reason::SavedChoice : Reason::NoNativeBFloat16);
    const QString className = GetParam() == Support::Matrix ? QStringLiteral("AMX") : QStringLiteral("AVX-512 BF16");
    const struct {
        LamaPrecision precision;
        Reason reason;
        std::optional<QString> fallback;
        QString expected;
    } cases[] = {
        { LamaPrecision::BFloat16, Reason::CpuClass, std::nullopt,
            QStringLiteral("Precision: bfloat16, the default on a CPU with %1.").arg(className) },
        { LamaPrecision::Full, Reason::SavedChoice, std::nullopt,
            QStringLiteral("Precision: full (32-bit floats), as chosen in the editor (Full-Precision Erasing).") },
        { LamaPrecision::BFloat16, Reason::SavedChoice, std::nullopt,
            QStringLiteral("Precision: bfloat16, as chosen in the editor (Full-Precision Erasing).") },
        { LamaPrecision::Full, Reason::NoNativeBFloat16, std::nullopt,
            QStringLiteral("Precision: full (32-bit floats), because this CPU has no native bfloat16 arithmetic.") },
        { LamaPrecision::Full, Reason::Asked, std::nullopt,
            QStringLiteral("Precision: full (32-bit floats), as --precision asks.") },
        { LamaPrecision::BFloat16, Reason::Asked, QStringLiteral("No bfloat16 kernel for pad."),
            QStringLiteral("Precision: full (32-bit floats), because the network can't run in bfloat16: No "
                           "bfloat16 kernel for pad.") },
        // A fallback says nothing where full precision was asked for anyway.
        { LamaPrecision::Full, Reason::Asked, QStringLiteral("No bfloat16 kernel for pad."),
            QStringLiteral("Precision: full (32-bit floats), as --precision asks.") },
    };
    for (const auto& row : cases)
        EXPECT_EQ(PrecisionSetting::describe(row.precision, row.reason, row.fallback), row.expected);
}

// A network that fails at either precision fails with its own message, and
// that is all: the full-precision run failed as well, so there is no fallback
// to tell of beside it.
TEST_P(Precision, ANetworkThatFailsAtEitherPrecisionTellsNoFallback)
{
    const std::shared_ptr<LamaNetwork> failing
        = Lama::load(TestNetworks::failing(m_folder.path(), QStringLiteral("the network broke")));
    Lama::setPrecision(LamaPrecision::BFloat16);
    for (int run = 0; run < 2; ++run) {
        QString message;
        try {
            Lama::predict(*failing, picture(), halfMask());
        } catch (const LamaError& error) {
            message = error.message;
        }
        EXPECT_TRUE(message.contains(QLatin1String("the network broke"))) << run << " " << message.toStdString();
        EXPECT_EQ(Lama::fullPrecisionReason(*failing), std::nullopt) << run;
    }
}

INSTANTIATE_TEST_SUITE_P(CpuClasses, Precision, ::testing::ValuesIn(CpuClasses::all), CpuClasses::testName);
