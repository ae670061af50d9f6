/*
 * Checks that edits which are not in a file are marked in the title and asked about before the
 * window closes or another photo replaces them. The tests work on an EditorSession, a whole
 * application whose file dialogs are answered by a chooser, while a QuestionAnswer replies to the
 * message box. Both answers have to be set before the step that asks, because the reply must be
 * ready when the dialog comes up. Afterwards the tests compare the number of questions, the
 * document, the window and the status line.
 */
#include "ContentView.h"
#include "ElidedLabel.h"
#include "KestroApp.h"
#include "PhotoDocument.h"
#include "QuestionAnswer.h"
#include "ShellTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace ShellTest;

namespace {

// The application over a ready model, its dialogs answered by `chooser`.
struct EditorSession {
    ReadyModel ready;
    // Taken before the next line moves the pointer into the application. The move changes the
    // owner and not the object, so the reference stays good for as long as `app` lives.
    KestroModel& model = *ready.model;
    KestroApp app { std::move(ready.model) };
    AnsweringChooser chooser;
    QTemporaryDir folder;

    EditorSession()
    {
        ready.model = nullptr;
        // Closing the window must not end the questions of the next case.
        QApplication::setQuitOnLastWindowClosed(false);
        app.setDialogs(&chooser);
        app.show();
    }
    ~EditorSession()
    {
        // This body runs before the members are destroyed, so a case that ends during an erase,
        // such as a cancelled quit, doesn't tear down the application under it.
        EXPECT_TRUE(waitFor([this] { return !model.isBusy(); }));
    }

    QString writePhoto(const QString& name, QColor colour = QColor(200, 120, 40))
    {
        const QString path = QDir(folder.path()).filePath(name);
        // The format is named here, so the ending of `name` has no say in what is written.
        ShellTest::photo(64, 48, colour).save(path, "PNG");
        return path;
    }
    // Returns once the document has taken on `path`. A path that is already open meets that
    // condition from the start, so reopening the same file would not be waited for.
    void open(const QString& path)
    {
        app.openPath(path);
        EXPECT_TRUE(waitFor([&] { return app.document().path() == path; }));
    }
    // Adds one finished erase pass. A stroke has to come first, as it marks what the erase works
    // on, and the wait makes the result part of the photo before the caller goes on.
    void edit()
    {
        paintStroke(model);
        model.erase();
        EXPECT_TRUE(waitFor([this] { return !model.isBusy(); }));
    }
    QString status() const { return app.content().findChild<ElidedLabel*>(QStringLiteral("statusText"))->text(); }
};

// The ways a photo is opened in the window, each with its name.
struct OpenRoute {
    const char* route;
    std::function<void(EditorSession&, const QString&)> open;
};
// The chooser gets its answer first, since openPanel may ask for the file at once.
const OpenRoute byDialog { "dialog", [](EditorSession& s, const QString& path) {
                              s.chooser.openAnswer = path;
                              s.model.openPanel();
                          } };
// `data` ends with this function, so handleDrop must have taken the file's address out of it by
// the time it returns.
const OpenRoute byDrop { "drop", [](EditorSession& s, const QString& path) {
                            QMimeData data;
                            data.setUrls({ QUrl::fromLocalFile(path) });
                            s.app.content().handleDrop(data);
                        } };
// The clipboard gets the pixels and not the file, so no path goes with them. A test that waits for
// the document to have the path of `second` can't use this route.
const OpenRoute byPaste { "paste", [](EditorSession& s, const QString& path) {
                             QGuiApplication::clipboard()->setImage(QImage(path));
                             s.app.content().pasteFromClipboard();
                         } };
const OpenRoute byRecent { "recent", [](EditorSession& s, const QString& path) { s.app.openPath(path); } };

} // namespace

TEST(UnsavedWork, TitleNamesThePhotoAndMarksUnsavedEdits)
{
    EditorSession session;
    QMainWindow& window = session.app.window();
    EXPECT_EQ(window.windowTitle(), "Kestro");

    session.open(session.writePhoto("photo.png"));
    // Qt keeps "[*]" in the title as a placeholder and draws the mark there only while the window
    // is modified. The text is therefore the same with and without edits, and isWindowModified has
    // to be checked beside it.
    EXPECT_EQ(window.windowTitle(), "photo.png[*] — Kestro");
    EXPECT_FALSE(window.isWindowModified());

    paintStroke(session.model);
    EXPECT_FALSE(window.isWindowModified()) << "paint alone is no edit of the photo";
    session.model.erase();
    EXPECT_TRUE(waitFor([&] { return !session.model.isBusy(); }));
    EXPECT_TRUE(window.isWindowModified());
    // The mark follows a comparison with the last opened or saved state. A flag that each edit
    // merely sets would still be on after this undo.
    session.model.undo();
    EXPECT_FALSE(window.isWindowModified()) << "undone back to the photo as opened";
    session.model.redo();
    EXPECT_TRUE(window.isWindowModified());

    // Saving under another name clears the mark but doesn't rename the document, so the title
    // below still says photo.png.
    session.chooser.saveAnswer = QDir(session.folder.path()).filePath("result.png");
    session.model.savePNG();
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(session.status(), "Saved result.png.");
    EXPECT_EQ(window.windowTitle(), "photo.png[*] — Kestro");

    // Bytes come without a path. The document still has the path of photo.png until they are
    // loaded, so the wait can't end too early.
    session.model.loadData(pngBytes(8, 8));
    EXPECT_TRUE(waitFor([&] { return session.app.document().path() == std::nullopt; }));
    EXPECT_EQ(window.windowTitle(), "Untitled[*] — Kestro");
}

// The save writes the photo as it was when the dialog opened: an erase that
// finishes while the dialog is open is not in the file and stays unsaved.
TEST(UnsavedWork, AnEraseFinishedWhileSavingStaysUnsaved)
{
    EditorSession session;
    QMainWindow& window = session.app.window();
    session.open(session.writePhoto("photo.png"));
    session.edit();
    session.chooser.saveAnswer = QDir(session.folder.path()).filePath("result.png");
    // Runs a whole second edit while the save dialog is open. The file then holds the first pass
    // and the photo two, so a single undo is enough to match the file again.
    session.chooser.whileSaveIsAsked = [&] { session.edit(); };
    session.model.savePNG();
    EXPECT_EQ(session.status(), "Saved result.png.");
    EXPECT_TRUE(session.app.document().isModified());
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_EQ(window.windowTitle(), "photo.png[*] — Kestro");
    session.model.undo();
    EXPECT_FALSE(window.isWindowModified()) << "undone back to the photo as saved";
}

TEST(UnsavedWork, QuitAsksAndFollowsTheAnswer)
{
    // `closed` and `fileWritten` are what must be true after the answer. Both rows with "Save…"
    // give the same reply to the question and differ only in the file dialog that follows.
    const struct {
        const char* answer;
        std::optional<QString> saveAnswer;
        bool closed;
        bool fileWritten;
    } cases[] = {
        { "Cancel", std::nullopt, false, false },
        { "Discard", std::nullopt, true, false },
        { "Save…", QStringLiteral("kept.png"), true, true },
        // A save dialog that is cancelled keeps the window and the edit.
        { "Save…", std::nullopt, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.saveAnswer ? " and save" : ""));
        EditorSession session;
        session.open(session.writePhoto("photo.jpg.png"));
        session.edit();
        const QString destination = QDir(session.folder.path()).filePath(QStringLiteral("kept.png"));
        // The row only says whether a name is given. The full path is built here because the
        // folder belongs to the session of this round.
        if (c.saveAnswer)
            session.chooser.saveAnswer = destination;

        QuestionAnswer question;
        question.answerNextWith(QString::fromUtf8(c.answer));
        // No wait follows, so the question, the answer and any saving must all be over when
        // trigger() returns.
        session.app.window().findChild<QAction*>("quitMenuAction")->trigger();
        EXPECT_EQ(question.questions, 1);
        EXPECT_EQ(question.asked, "Save changes to \"photo.jpg.png\" before closing?");
        EXPECT_EQ(question.buttons, QStringList({ "Cancel", "Discard", "Save…" }));
        EXPECT_EQ(session.app.window().isVisible(), !c.closed);
        // Checked for every row, so a file written after "Cancel" or "Discard" fails as well.
        EXPECT_EQ(QFileInfo::exists(destination), c.fileWritten);
        EXPECT_TRUE(session.model.edited()) << "the answer never changes the photo";
    }
}

TEST(UnsavedWork, NothingIsAskedWithoutUnsavedEdits)
{
    EditorSession session;
    session.open(session.writePhoto("photo.png"));
    paintStroke(session.model);
    QuestionAnswer question;
    // If a question did come up, this answer would keep the window open, and the visibility check
    // would fail along with the count.
    question.answerNextWith(QStringLiteral("Cancel"));
    session.app.window().close();
    // Gives a question that comes late the time to appear before the count is read.
    QTest::qWait(100);
    EXPECT_EQ(question.questions, 0);
    EXPECT_FALSE(session.app.window().isVisible());
}

TEST(UnsavedWork, QuittingDuringAnEraseAsksFirst)
{
    for (const auto& [answer, closed] : { std::pair { "Cancel", false }, std::pair { "Quit", true } }) {
        SCOPED_TRACE(answer);
        EditorSession session;
        session.open(session.writePhoto("photo.png"));
        ASSERT_NO_FATAL_FAILURE(paintStroke(session.model));
        session.model.erase();
        // The case means nothing once the erase is done: the photo would then have an unsaved
        // edit, and a different question would be due.
        ASSERT_TRUE(session.model.isBusy());
        QuestionAnswer question;
        question.answerNextWith(QLatin1String(answer));
        session.app.window().close();
        QTest::qWait(100);
        EXPECT_EQ(question.questions, 1);
        EXPECT_EQ(question.asked, "An erase is still running. Quit and throw its result away?");
        // Pressing Enter without reading must not throw the erase away.
        EXPECT_EQ(question.defaultButton, "Cancel");
        EXPECT_EQ(session.app.window().isVisible(), !closed);
    }
}

TEST(UnsavedWork, OpeningAnotherPhotoAsksFirstOnEveryRoute)
{
    const std::vector<OpenRoute> routes = { byDialog, byDrop, byRecent };
    for (const auto& route : routes) {
        for (const char* answer : { "Cancel", "Discard" }) {
            SCOPED_TRACE(std::string(route.route) + ", " + answer);
            EditorSession session;
            session.open(session.writePhoto("first.png"));
            session.edit();
            const QString second = session.writePhoto("second.png", Qt::blue);

            QuestionAnswer question;
            question.answerNextWith(QString::fromLatin1(answer));
            route.open(session, second);
            // Only "Discard" lets the second photo in. The expected name, edited state and dialog
            // count below all follow from this.
            const bool replaced = QString::fromLatin1(answer) == "Discard";
            // A dropped file is handled from the event loop, so the question may come after
            // route.open has returned.
            EXPECT_TRUE(waitFor([&] { return question.questions == 1; }));
            if (replaced)
                EXPECT_TRUE(waitFor([&] { return session.app.document().path() == second; }));
            else
                QTest::qWait(50);
            EXPECT_EQ(question.questions, 1);
            EXPECT_EQ(question.asked, "Save changes to \"first.png\" before opening another photo?");
            EXPECT_EQ(session.app.document().name(), replaced ? "second.png" : "first.png");
            EXPECT_EQ(session.model.edited(), !replaced);
            // The question comes before the file dialog. On the dialog route "Discard" therefore
            // leads to one dialog and "Cancel" to none, and the other routes have their file
            // already.
            EXPECT_EQ(session.chooser.openQuestions, QString::fromLatin1(route.route) == "dialog" && replaced ? 1 : 0)
                << "a cancelled question opens no dialog";
        }
    }
}

TEST(UnsavedWork, SavedNoticeGivesWayToALaterMessage)
{
    EditorSession session;
    session.open(session.writePhoto("photo.png"));
    session.edit();
    EXPECT_EQ(session.status(), "1 erase pass");
    session.chooser.saveAnswer = QDir(session.folder.path()).filePath("out.png");
    session.model.savePNG();
    EXPECT_EQ(session.status(), "Saved out.png.");

    // These bytes can't be read as a photo, so the model reports a message, which has to replace
    // the notice of the save.
    session.model.loadData("not a photo");
    EXPECT_TRUE(waitFor([&] { return session.model.message().has_value(); }));
    EXPECT_EQ(session.status(), *session.model.message());
}

TEST(UnsavedWork, AnImportDuringAnEraseIsIgnoredWithoutAQuestion)
{
    const std::vector<OpenRoute> routes = { byDialog, byDrop, byPaste, byRecent };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.route);
        EditorSession session;
        session.open(session.writePhoto("first.png"));
        // Leaves an unsaved edit behind, so that an import would ask its question here if no erase
        // were running.
        session.edit();
        const QString second = session.writePhoto("second.png", Qt::blue);
        ASSERT_NO_FATAL_FAILURE(paintStroke(session.model));
        session.model.erase();
        ASSERT_TRUE(session.model.isBusy());

        QuestionAnswer question;
        // With this answer a question asked by mistake would let the second photo in, and the name
        // check below would fail too.
        question.answerNextWith(QStringLiteral("Discard"));
        route.open(session, second);
        // A drop is taken from the event loop.
        QCoreApplication::processEvents();
        // The erase may finish while the events are processed, and the status may then say
        // something else. The wording is only checked while the erase still runs.
        if (session.model.isBusy())
            EXPECT_EQ(session.status(), "Wait for the erase to finish, then open the photo.")
                << "nothing happens without a word";
        ASSERT_TRUE(waitFor([&] { return !session.model.isBusy(); }));
        QTest::qWait(100);
        EXPECT_EQ(question.questions, 0) << question.asked.toStdString();
        EXPECT_EQ(session.chooser.openQuestions, 0);
        EXPECT_EQ(session.app.document().name(), "first.png");
        EXPECT_EQ(session.model.passes(), 2) << "the erase finished on the photo it started on";
        EXPECT_FALSE(session.model.isOpening());
    }
}
