#include "ContentView.h"
#include "ElidedLabel.h"
#include "KestroApp.h"
#include "ShellTestSupport.h"
#include "platform/Translations.h"

#include <QMainWindow>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

// Room a window manager's title bar and a desktop panel take from a screen.
constexpr int decorations = 48;

QSize minimumOf(const QMainWindow& window)
{
    return window.minimumSizeHint().expandedTo(window.minimumSize());
}


} // namespace

TEST(WindowSize, TheWindowFitsSmallScreens)
{
    // The banner is widest before the model is downloaded, with two buttons.
    QTemporaryDir folder;
    KestroApp app(std::make_unique<KestroModel>(closedSource(), folder.path()));
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
    const QSize minimum = minimumOf(app.window());
    // 1024 × 600, and 1366 × 768 at 125 % (1092 × 614).
    EXPECT_LE(minimum.width(), 1024);
    EXPECT_LE(minimum.height() + decorations, 600);
}

TEST_F(German, TheStatusLineKeepsEveryWordAtTheSmallestWidth)
{
    QTemporaryDir folder;
    KestroApp app(std::make_unique<KestroModel>(closedSource(), folder.path()));
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
    // Erasing before the model is there: the message says what to do first.
    ASSERT_NO_FATAL_FAILURE(bringTo(Situation::OneStroke, app.model()));
    app.model().erase();
    ASSERT_TRUE(app.model().message().has_value());
    const QString message = *app.model().message();
    ASSERT_TRUE(message.startsWith("Laden Sie zuerst")) << message.toStdString();

    // The layout settles first: the message hides the size label, which narrows the bar.
    QTest::qWait(50);
    app.window().resize(minimumOf(app.window()));
    QTest::qWait(50);
    ASSERT_EQ(app.window().width(), minimumOf(app.window()).width());
    const auto* status = app.content().findChild<ElidedLabel*>("statusText");
    const QStringList lines = status->visibleLines(status->contentsRect().width());
    EXPECT_EQ(lines.join(' '), message.simplified()) << "cut short as " << lines.join(" | ").toStdString();
    EXPECT_GE(status->height(), status->heightForWidth(status->width())) << "every line has room";
}
