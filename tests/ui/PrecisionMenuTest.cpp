#include "CpuClasses.h"
#include "ElidedLabel.h"
#include "KestroApp.h"
#include "ShellTestSupport.h"
#include "network/Lama.h"
#include "network/NetworkThread.h"
#include "provisioning/ModelManager.h"

#include <QAction>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ShellTest;
using Support = Lama::BFloat16Support;

namespace {

const QString fullPrecisionKey = QStringLiteral("erasing/fullPrecision");

// Each test has settings of its own, never the user's, and the CPU class of
// its parameter, whatever this machine's is. A forward on a class this CPU
// lacks runs all the same, only slower, and no test here counts its time.
class PrecisionMenu : public ::testing::TestWithParam<Support> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_settingsFolder.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder.path());
        Lama::forceBFloat16Support(GetParam());
    }
    void TearDown() override
    {
        Lama::setPrecision(LamaPrecision::Full);
        Lama::forceBFloat16Support(std::nullopt);
    }

    static QVariant saved()
    {
        return QSettings(QStringLiteral("Kestro"), QStringLiteral("Kestro")).value(fullPrecisionKey);
    }

    std::unique_ptr<KestroApp> makeApp()
    {
        return std::make_unique<KestroApp>(std::make_unique<KestroModel>(closedSource(), m_dataFolder.path()));
    }

    static QAction* item(const KestroApp& app)
    {
        return app.window().findChild<QAction*>(QStringLiteral("fullPrecisionMenuAction"));
    }

    QTemporaryDir m_settingsFolder;
    QTemporaryDir m_dataFolder;
};

} // namespace

// Where the CPU computes bfloat16 natively (AMX or AVX-512 BF16) the item
// starts unchecked and erasing uses bfloat16; choosing it saves the choice
// and switches to full precision at once, and the next run starts with it.
// Without native bfloat16 it stays checked and cannot be chosen.
TEST_P(PrecisionMenu, ChoosesFullPrecisionAndKeepsTheChoice)
{
    std::unique_ptr<KestroApp> app = makeApp();
    QAction* action = item(*app);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isCheckable());
    // Its tooltip names the precision erasing uses, and why.
    EXPECT_EQ(action->toolTip(),
        GetParam() == Support::None
            ? QStringLiteral("Precision: full (32-bit floats), because this CPU has no native bfloat16 arithmetic.")
            : QStringLiteral("Precision: bfloat16, the default on a CPU with %1.")
                  .arg(GetParam() == Support::Matrix ? QStringLiteral("AMX") : QStringLiteral("AVX-512 BF16")));
    if (GetParam() == Support::None) {
        EXPECT_TRUE(action->isChecked());
        EXPECT_FALSE(action->isEnabled());
        EXPECT_EQ(Lama::precision(), LamaPrecision::Full);
        EXPECT_FALSE(saved().isValid());
        return;
    }
    EXPECT_TRUE(action->isEnabled());
    EXPECT_FALSE(action->isChecked());
    EXPECT_EQ(Lama::precision(), LamaPrecision::BFloat16);

    action->trigger();
    EXPECT_TRUE(action->isChecked());
    EXPECT_EQ(Lama::precision(), LamaPrecision::Full);
    EXPECT_EQ(saved(), QVariant(true));
    EXPECT_EQ(action->toolTip(),
        QStringLiteral("Precision: full (32-bit floats), as chosen in the editor (Full-Precision Erasing)."));

    app.reset();
    Lama::setPrecision(LamaPrecision::BFloat16);
    app = makeApp();
    EXPECT_TRUE(item(*app)->isChecked());
    EXPECT_EQ(Lama::precision(), LamaPrecision::Full);

    item(*app)->trigger();
    EXPECT_FALSE(item(*app)->isChecked());
    EXPECT_EQ(Lama::precision(), LamaPrecision::BFloat16);
    EXPECT_EQ(saved(), QVariant(false));
}

// A network that cannot run in bfloat16 erases at full precision: where
// bfloat16 was tried, the status line says why once, and the item shows full
// precision without changing the saved choice. Elsewhere it is never tried
// and nothing is said.
TEST_P(PrecisionMenu, SaysOnceWhyANetworkErasesAtFullPrecision)
{
    TestNetworks::withoutBFloat16(m_dataFolder.path(), QStringLiteral("LaMa.pt"));
    std::unique_ptr<KestroApp> app = makeApp();
    KestroModel& model = app->model();
    const auto* status = app->window().findChild<ElidedLabel*>(QStringLiteral("statusText"));
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(waitFor([&] { return model.lama().state().kind == ModelManager::State::Ready; }))
        << model.lama().state().failure.toStdString();
    const bool tried = GetParam() != Support::None;
    if (tried) {
        // The warm-up behind ready is the first run in bfloat16.
        ASSERT_TRUE(waitFor([&] { return model.precisionFallback().has_value(); }));
        EXPECT_TRUE(model.precisionFallback()->contains(QLatin1String("BFloat16")))
            << model.precisionFallback()->toStdString();
        const QString expected = QStringLiteral("Erasing at full precision: ") + *model.precisionFallback();
        EXPECT_EQ(model.message(), expected);
        EXPECT_EQ(status->text(), expected);
    } else {
        // The warm-up ends before the erase below starts.
        NetworkThread::instance().waitForIdle();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(item(*app)->isChecked());
    EXPECT_FALSE(item(*app)->isEnabled());
    EXPECT_EQ(item(*app)->toolTip().contains(QLatin1String("because the network can't run in bfloat16: ")), tried)
        << item(*app)->toolTip().toStdString();
    EXPECT_EQ(Lama::precision(), tried ? LamaPrecision::BFloat16 : LamaPrecision::Full);
    EXPECT_FALSE(saved().isValid());

    // Erasing works, at full precision, and is not told again.
    ASSERT_NO_FATAL_FAILURE(bringTo(Situation::Edited, model));
    EXPECT_FALSE(model.message().has_value()) << model.message().value_or(QString()).toStdString();
    EXPECT_EQ(model.precisionFallback().has_value(), tried);
    EXPECT_TRUE(item(*app)->isChecked());
}

INSTANTIATE_TEST_SUITE_P(CpuClasses, PrecisionMenu, ::testing::ValuesIn(CpuClasses::all), CpuClasses::testName);
