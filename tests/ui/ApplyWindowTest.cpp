// File ▸ Apply Erases to Other Photos in the window: the progress dialog
// with its Cancel, and the summary at the end.

#include "ApplyProgress.h"
#include "KestroApp.h"
#include "PhotoDocument.h"
#include "ShellTestSupport.h"
#include "TestImages.h"
#include "VisibleText.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

// Answers the request for photos with whatever the test stored in `photos`, so no file dialog
// opens. Until a test sets it, the answer is nullopt.
class ApplyingChooser : public AnsweringChooser {
public:
    std::optional<PhotosToApply> photos;
    std::optional<PhotosToApply> choosePhotosToApply() override { return photos; }
};

struct ApplySession {
    ReadyModel ready;
    KestroModel& model = *ready.model;
    KestroApp app { std::move(ready.model) };
    ApplyingChooser chooser;
    QTemporaryDir folder;

    ApplySession()
    {
        ready.model = nullptr;
        // Closing the last window would otherwise quit the application under the test. The setting
        // is static, so it outlasts this session.
        QApplication::setQuitOnLastWindowClosed(false);
        app.setDialogs(&chooser);
        app.show();
    }
    ~ApplySession()
    {
        // Runs before any member is destroyed, so work still in progress finishes while the app,
        // the chooser and the folder exist.
        EXPECT_TRUE(waitFor([this] { return !model.isBusy() && !model.isApplying(); }));
    }
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    QAction* item(const char* name) const { return app.window().findChild<QAction*>(QString::fromLatin1(name)); }
};

} // namespace

TEST(ApplyWindow, ProgressNamesThePhotoAndTheSummaryCountsThem)
{
    ApplySession session;
    const QString photo = TestImages::writePattern(session.path("photo.png"), 600, 400);
    session.app.openPath(photo);
    ASSERT_TRUE(waitFor([&] { return session.app.document().path() == photo && !session.model.isOpening(); }));
    // An opened photo alone is not enough: the action becomes available only once an erase has
    // been done.
    EXPECT_FALSE(session.item("applyToOthersMenuAction")->isEnabled());
    ASSERT_TRUE(session.model.beginStroke());
    // Stamps the mask directly, without the canvas: a radius of 40 at the centre of the 600 × 400
    // photo.
    session.model.mask()->stamp(QPointF(300, 200), 40, 0.35);
    session.model.erase();
    ASSERT_TRUE(waitFor([&] { return !session.model.isBusy(); }));
    EXPECT_TRUE(session.item("applyToOthersMenuAction")->isEnabled());
    EXPECT_TRUE(session.item("saveRecipeMenuAction")->isEnabled());

    // The first photo has the size of the edited one and the second is 100 pixels narrower, which
    // is why the summary must count one written and one skipped.
    session.chooser.photos
        = FileChooser::PhotosToApply { { TestImages::writePattern(session.path("a.png"), 600, 400),
                                           TestImages::writePattern(session.path("b.png"), 500, 400) },
              QString() };
    session.item("applyToOthersMenuAction")->trigger();
    // The run is still going when trigger() returns, so the dialog and the disabled actions can be
    // checked before events are processed again.
    ASSERT_TRUE(session.model.isApplying());
    auto* progress = session.app.window().findChild<QProgressDialog*>(QStringLiteral("applyProgress"));
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->isVisible());
    const QList<QPushButton*> buttons = progress->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(visibleText(buttons.first()->text()), "Cancel");
    // The button's accessible name is a property apart from its caption, so it is checked on its
    // own.
    EXPECT_FALSE(buttons.first()->accessibleName().isEmpty());
    EXPECT_FALSE(session.item("applyToOthersMenuAction")->isEnabled());
    EXPECT_FALSE(session.item("exportMenuAction")->isEnabled());

    ASSERT_TRUE(waitFor([&] { return !session.model.isApplying(); }));
    // Looked up only after the run has ended, since the summary reports its final counts.
    auto* summary = session.app.window().findChild<QMessageBox*>(QStringLiteral("applySummary"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->text(), "Written: 1. Skipped: 1. Failed: 0.");
    EXPECT_TRUE(summary->detailedText().startsWith("b.png: skipped, it is 500 × 400 pixels"))
        << summary->detailedText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(session.path("a-erased.png")));
    // A skipped photo must leave no output file behind.
    EXPECT_FALSE(QFileInfo::exists(session.path("b-erased.png")));
    summary->close();
}
