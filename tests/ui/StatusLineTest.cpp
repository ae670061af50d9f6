/*
 * Drives a ContentView through its model and compares what the status line and the progress bar
 * then show. Each test builds its own model and view, brings the model to a state, and reads the
 * child widgets by object name, so renaming a widget breaks the lookups here. Loading and erasing
 * finish later than the call that starts them, so the tests wait on the model before they read the
 * result.
 */
#include "ContentView.h"
#include "ElidedLabel.h"
#include "ShellTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QProgressBar>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

// The window's content at its smallest, with the controls of a photo.
struct SmallestWindow {
    // Built in this order and destroyed in reverse, so the view goes before the model it shows,
    // and the folder goes last.
    QTemporaryDir folder;
    KestroModel model { closedSource(), folder.path() };
    ContentView view { model };

    SmallestWindow()
    {
        view.resize(view.minimumSizeHint());
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        openPhoto(model);
    }
    ElidedLabel& status() const { return *view.findChild<ElidedLabel*>("statusText"); }
    QStringList shownLines() const
    {
        // Runs the pending layout events first; otherwise the lines would be measured against a
        // width from before the latest change.
        QApplication::processEvents();
        return status().visibleLines(status().contentsRect().width());
    }
};

} // namespace

TEST(StatusLine, UsesTheFreeWidthAndWrapsBeforeCutting)
{
    SmallestWindow window;
    // The message that used to be cut to "Couldn't read that file as a…".
    QTemporaryDir empty;
    window.model.load(empty.filePath("missing.jpg"));
    ASSERT_TRUE(waitFor([&] { return window.model.message().has_value(); }));
    const QString message = *window.model.message();
    const QStringList lines = window.shownLines();
    // Lines that broke at spaces join back to the exact message, while a cut line would end in an
    // ellipsis and differ.
    EXPECT_EQ(lines.join(' '), message) << "shown in full";

    // A long message takes three lines and only then is cut.
    const QString longText = message.repeated(6);
    window.status().setText(longText);
    const QStringList longLines = window.shownLines();
    ASSERT_EQ(longLines.size(), 3);
    EXPECT_TRUE(longLines.constLast().endsWith(QChar(0x2026)));
    QTest::qWait(20);
    const QWidget& bar = *window.view.findChild<QWidget*>("bottomBar");
    const QWidget& controls = *window.view.findChild<QWidget*>("bottomControls");
    const QMargins margins = bar.layout()->contentsMargins();
    // With a bar of 600, margins of 10 on each side, controls of 300 and a spacing of 8, 272 is
    // free, and a status of 271 still passes.
    const int free = bar.width() - margins.left() - margins.right() - controls.width() - bar.layout()->spacing();
    EXPECT_GE(window.status().width(), free - 1) << "the status gets the bar's free width";
    EXPECT_GE(window.status().height(), 3 * window.status().fontMetrics().height()) << window.status().height();
}

TEST(StatusLine, BusyBarRunsIndeterminateUntilProgressIsKnown)
{
    ReadyModel ready;
    KestroModel& model = *ready.model;
    ContentView view(model);
    auto* bar = view.findChild<QProgressBar*>("busyProgress");
    ASSERT_NO_FATAL_FAILURE(bringTo(Situation::OneStroke, model));
    model.erase();
    ASSERT_TRUE(model.isBusy());
    EXPECT_EQ(model.progress(), 0);
    // A QProgressBar whose minimum and maximum are both 0 shows a moving busy indicator instead of
    // a share done.
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0) << "a bar standing at 0 reads as stuck";
    EXPECT_TRUE(waitFor([&] { return !model.isBusy(); }));
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(StatusLine, UndoAndRedoSayWhatTheyDid)
{
    ReadyModel ready;
    KestroModel& model = *ready.model;
    ContentView view(model);
    ASSERT_NO_FATAL_FAILURE(bringTo(Situation::Edited, model));
    ASSERT_NO_FATAL_FAILURE(paintStroke(model));
    model.erase();
    ASSERT_TRUE(waitFor([&] { return !model.isBusy(); }));
    ASSERT_EQ(model.passes(), 2);

    // The rows share one history, so their order matters: undo takes off the second erase and then
    // the stroke before it, and redo puts them back the other way round.
    const struct {
        const char* action;
        const char* said;
    } steps[] = {
        { "undoAction", "Undid erase pass 2" },
        { "undoAction", "Undid the last stroke" },
        { "redoAction", "Redid the last stroke" },
        { "redoAction", "Redid erase pass 2" },
    };
    for (const auto& step : steps) {
        view.findChild<QAction*>(QString::fromLatin1(step.action))->trigger();
        QApplication::processEvents();
        EXPECT_EQ(view.shownStatus(), QString::fromLatin1(step.said)) << step.action;
        EXPECT_EQ(view.findChild<ElidedLabel*>("statusText")->text(), QString::fromLatin1(step.said)) << "shown";
    }
}
