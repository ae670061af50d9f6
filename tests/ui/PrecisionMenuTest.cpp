#include "KestroApp.h"
#include "ShellTestSupport.h"
#include "network/Lama.h"

#include <QAction>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

const QString fullPrecisionKey = QStringLiteral("erasing/fullPrecision");

// Each test has settings of its own, never the user's.
class PrecisionMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_settingsFolder.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder.path());
    }
    void TearDown() override { Lama::setPrecision(LamaPrecision::Full); }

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

// Where bfloat16 pays the item starts unchecked and erasing uses bfloat16;
// choosing it saves the choice and switches to full precision at once, and
// the next run starts with it. Without native bfloat16 it stays checked and
// cannot be chosen.
TEST_F(PrecisionMenu, ChoosesFullPrecisionAndKeepsTheChoice)
{
    std::unique_ptr<KestroApp> app = makeApp();
    QAction* action = item(*app);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isCheckable());
    if (!Lama::hasNativeBFloat16()) {
        EXPECT_TRUE(action->isChecked());
        EXPECT_FALSE(action->isEnabled());
        EXPECT_EQ(Lama::precision(), LamaPrecision::Full);
        return;
    }
    EXPECT_TRUE(action->isEnabled());
    const bool pays = Lama::bfloat16Support() == Lama::BFloat16Support::Matrix;
    EXPECT_EQ(action->isChecked(), !pays);
    EXPECT_EQ(Lama::precision(), pays ? LamaPrecision::BFloat16 : LamaPrecision::Full);

    if (!action->isChecked())
        action->trigger();
    EXPECT_TRUE(action->isChecked());
    EXPECT_EQ(Lama::precision(), LamaPrecision::Full);
    EXPECT_EQ(saved(), QVariant(true));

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
