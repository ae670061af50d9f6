// File ▸ Export in the window: the size label, the busy panel with its steps
// and Cancel, and the unsaved-changes mark.

#include "BusyPanel.h"
#include "ContentView.h"
#include "ElidedLabel.h"
#include "KestroApp.h"
#include "PhotoDocument.h"
#include "ShellTestSupport.h"
#include "TestImages.h"
#include "editor/PhotoExport.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

// Takes the place of the dialog that asks where to export. An unset exportAnswer comes back as an
// empty optional, and the proposed names pile up so a test can check both that the question came
// and what it suggested.
class ExportingChooser : public AnsweringChooser {
public:
    std::optional<QString> exportAnswer;
    QStringList proposedExports;
    std::optional<QString> chooseExportDestination(const QString& proposedName) override
    {
        proposedExports << proposedName;
        return exportAnswer;
    }
};

// The member order matters: model is bound to the object before app takes ownership of it. Moving
// the pointer does not move the object, so the reference stays good for as long as app lives.
struct ExportSession {
    ReadyModel ready;
    KestroModel& model = *ready.model;
    KestroApp app { std::move(ready.model) };
    ExportingChooser chooser;
    QTemporaryDir folder;

    ExportSession()
    {
        ready.model = nullptr;
        // One test closes the window and then still waits on the event loop; Qt would otherwise
        // quit the application with its last window.
        QApplication::setQuitOnLastWindowClosed(false);
        app.setDialogs(&chooser);
        app.show();
    }
    ~ExportSession()
    {
        // The destructor's body runs before the members go, so the model, the app and the folder
        // still exist while running work ends. A destructor cannot use ASSERT, hence EXPECT.
        EXPECT_TRUE(waitFor([this] { return !model.isBusy() && !model.isExporting(); }));
    }
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    // A failed ASSERT in a helper returns from the helper alone, so callers wrap open and erase in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void open(int width, int height)
    {
        const QString photo = TestImages::writePattern(path("photo.png"), width, height);
        app.openPath(photo);
        ASSERT_TRUE(waitFor([&] { return app.document().path() == photo && !model.isOpening(); }));
    }
    void erase()
    {
        ASSERT_TRUE(model.beginStroke());
        // The mark is centred at (600, 500), so the photo must reach well past that point; the
        // tests that erase open one of 3300 × 2200.
        model.mask()->stamp(QPointF(600, 500), 80, 0.35);
        model.erase();
        ASSERT_TRUE(waitFor([this] { return !model.isBusy(); }));
        // An erase that failed would end the wait too; the count of passes tells the two apart.
        ASSERT_EQ(model.passes(), 1);
    }
    QAction* exportItem() const { return app.window().findChild<QAction*>(QStringLiteral("exportMenuAction")); }
    template <typename T> T* find(const char* name) const
    {
        return app.window().findChild<T*>(QString::fromLatin1(name));
    }
};

} // namespace

TEST(ExportWindow, TextsNameThePhotosOwnSizeAndTheExportsStep)
{
    // The working size comes first, and the photo's own follows in brackets when it differs. With
    // both at 640 × 480 the brackets are dropped.
    EXPECT_EQ(ContentView::sizeText(3072, 2048, 6000, 4000), "3,072 × 2,048 (photo 6,000 × 4,000)");
    EXPECT_EQ(ContentView::sizeText(640, 480, 640, 480), "640 × 480");
    // The pass is named in the erasing step alone: 2 of 5 appears there, while 5 of 5 is left out
    // once the file is being written. The last argument, cancelling, overrides the step.
    EXPECT_EQ(ContentView::exportText(PhotoExport::Progress::Reading, 0, 5, false), "Exporting… reading the photo");
    EXPECT_EQ(ContentView::exportText(PhotoExport::Progress::Erasing, 2, 5, false), "Exporting… pass 2 of 5");
    EXPECT_EQ(ContentView::exportText(PhotoExport::Progress::Writing, 5, 5, false), "Exporting… writing the file");
    EXPECT_EQ(ContentView::exportText(PhotoExport::Progress::Erasing, 2, 5, true), "Cancelling the export…");
}

TEST(ExportWindow, TheSizeLabelSaysWhenTheWorkingCopyIsSmaller)
{
    ExportSession session;
    ASSERT_NO_FATAL_FAILURE(session.open(4000, 3000));
    auto* label = session.find<ElidedLabel>("sizeLabel");
    ASSERT_TRUE(label);
    // The long side goes from 4,000 to 3,072, and the short one in proportion: 3,000 × 3,072 /
    // 4,000 = 2,304.
    EXPECT_EQ(label->text(), "3,072 × 2,304 (photo 4,000 × 3,000)");
    EXPECT_TRUE(label->isVisible());
    // Read in full at the width of a first start on a 1366-pixel screen, where
    // an empty status line leaves the bar's free width to it.
    session.app.window().resize(910, 600);
    QTest::qWait(50);
    // The lines as drawn, joined again, equal the full text only if nothing was elided.
    EXPECT_EQ(label->visibleLines(label->contentsRect().width()).join(' '), label->text());
    EXPECT_EQ(session.find<QWidget>("canvas")->accessibleDescription(),
        "3,072 × 2,304 (photo 4,000 × 3,000) pixels. Paint over what to erase.");
    // A message takes the bar's free width; the size comes back after it.
    session.model.loadData(QByteArray());
    ASSERT_TRUE(waitFor([&] { return session.model.message().has_value(); }));
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(session.find<QWidget>("canvas")->accessibleDescription(),
        "3,072 × 2,304 (photo 4,000 × 3,000) pixels. Paint over what to erase.");
}

// The panel shows the export's step with Cancel; the window's other commands
// stay as they were, erasing waits; what was exported is saved.
TEST(ExportWindow, AnExportRunsBehindThePanelAndCountsAsSaving)
{
    ExportSession session;
    ASSERT_NO_FATAL_FAILURE(session.open(3300, 2200));
    ASSERT_NO_FATAL_FAILURE(session.erase());
    QMainWindow& window = session.app.window();
    // Checked before the export as well, so that the cleared mark at the end is known to come from
    // the export.
    EXPECT_TRUE(window.isWindowModified());

    // The answer must be in place before the trigger, because the question is asked and answered
    // inside that call.
    session.chooser.exportAnswer = session.path("photo-erased.png");
    session.exportItem()->trigger();
    // The proposal keeps the photo's folder and adds to its name: photo.png becomes
    // photo-erased.png.
    EXPECT_EQ(session.chooser.proposedExports, QStringList { session.path("photo-erased.png") });
    ASSERT_TRUE(session.model.isExporting());
    auto* panel = session.find<BusyPanel>("busyPanel");
    auto* cancel = session.find<QPushButton>("busyCancelButton");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_TRUE(session.find<ElidedLabel>("busyText")->text().startsWith("Exporting…"));
    EXPECT_FALSE(session.exportItem()->isEnabled());
    EXPECT_FALSE(session.find<QAction>("eraseMenuAction")->isEnabled());
    EXPECT_TRUE(session.find<QAction>("undoMenuAction")->isEnabled());

    ASSERT_TRUE(waitFor([&] { return !session.model.isExporting(); }));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(QFileInfo::exists(session.path("photo-erased.png")));
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(session.app.content().shownStatus(), "Exported photo-erased.png.");
    EXPECT_TRUE(session.exportItem()->isEnabled());
}

// Cancel has the keyboard while an export runs; clicked or Escape, the panel
// goes at once, and the step still running is dropped when it ends.
TEST(ExportWindow, CancelLeavesNoFileAndTheWorkUnsaved)
{
    const struct {
        const char* name;
        bool escape;
    } cases[] = { { "Cancel clicked", false }, { "Escape", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportSession session;
        ASSERT_NO_FATAL_FAILURE(session.open(3300, 2200));
        ASSERT_NO_FATAL_FAILURE(session.erase());
        // Qt reports a focus widget only while one of the application's windows is active, so the
        // focus checks below depend on this.
        session.app.window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&session.app.window()));
        session.chooser.exportAnswer = session.path("photo-erased.png");
        session.exportItem()->trigger();
        auto* cancel = session.find<QPushButton>("busyCancelButton");
        ASSERT_TRUE(session.model.isExporting());
        EXPECT_EQ(QApplication::focusWidget(), cancel);
        if (c.escape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            cancel->click();
        // Cancelling and exporting overlap: the panel is already hidden, yet isExporting stays
        // true until the running step ends.
        EXPECT_TRUE(session.model.exportCancelling());
        EXPECT_FALSE(session.find<BusyPanel>("busyPanel")->isVisible());
        EXPECT_NE(QApplication::focusWidget(), cancel);
        ASSERT_TRUE(waitFor([&] { return !session.model.isExporting(); }));
        EXPECT_FALSE(QFileInfo::exists(session.path("photo-erased.png")));
        // Hidden files are listed too, so a partly written file under a dotted name would also
        // show up.
        EXPECT_EQ(QDir(session.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "photo.png" });
        EXPECT_TRUE(session.app.window().isWindowModified());
        EXPECT_FALSE(session.find<BusyPanel>("busyPanel")->isVisible());
    }
}

TEST(ExportWindow, ClosingTheWindowStopsTheExport)
{
    ExportSession session;
    ASSERT_NO_FATAL_FAILURE(session.open(3300, 2200));
    session.chooser.exportAnswer = session.path("photo-erased.png");
    session.exportItem()->trigger();
    ASSERT_TRUE(session.model.isExporting());
    // close() returns true only if the window accepted it, so a running export must not hold the
    // window open.
    EXPECT_TRUE(session.app.window().close());
    // The model outlives the closed window here, which lets the test watch the export end and then
    // look at the folder.
    ASSERT_TRUE(waitFor([&] { return !session.model.isExporting(); }));
    EXPECT_EQ(QDir(session.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "photo.png" });
}
