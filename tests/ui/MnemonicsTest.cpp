// Every menu, every question the editor asks and every one of its windows
// gives each of its items an Alt letter, and no two items of one place the
// same one, in English and in German. The items are found by walking the
// menus and the dialogs' buttons, so that an item added later without a
// letter fails here.

#include "ContentView.h"
#include "DialogFileChooser.h"
#include "KestroApp.h"
#include "ModelBanner.h"
#include "PhotoDocument.h"
#include "ShellTestSupport.h"
#include "TestImages.h"
#include "TestNetworks.h"
#include "VisibleText.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace ShellTest;

namespace {

// One item the keyboard chooses by its letter, and what is said and shown of it.
struct Item {
    QString text; // with its mark
    QString spokenName; // as a screen reader reads it
    QString ownName; // an accessible name of its own, if it has one
    QString toolTip;
    QString statusTip;
};

// The items of each place: a menu, a dialog, a window.
using Places = QMap<QString, QList<Item>>;

Item itemOf(QAction* action, QAccessibleInterface* node)
{
    return { action->text(), node ? node->text(QAccessible::Name) : QString(), QString(), action->toolTip(),
        action->statusTip() };
}

Item itemOf(QAbstractButton* button)
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
    return { button->text(), node ? node->text(QAccessible::Name) : QString(), button->accessibleName(),
        button->toolTip(), button->statusTip() };
}

// The menu's items, its submenus' items as places of their own.
void readMenu(QMenu& menu, Places& places)
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&menu);
    const QList<QAction*> actions = menu.actions();
    for (int i = 0; i < actions.size(); ++i) {
        if (actions[i]->isSeparator())
            continue;
        places[menu.objectName()] << itemOf(actions[i], node ? node->child(i) : nullptr);
        if (QMenu* submenu = actions[i]->menu())
            readMenu(*submenu, places);
    }
}

// The buttons with words in `root`; the toolbar's are reached by their Ctrl keys.
QList<Item> buttonsOf(QWidget& root)
{
    QList<Item> items;
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>())
        if (!qobject_cast<QToolButton*>(button) && !button->text().isEmpty())
            items << itemOf(button);
    return items;
}

// The window: its menu bar's titles and its buttons share the Alt key.
void readWindow(QMainWindow& window, Places& places)
{
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(window.menuBar());
    const QList<QAction*> menus = window.menuBar()->actions();
    for (int i = 0; i < menus.size(); ++i) {
        places["the menu bar"] << itemOf(menus[i], bar ? bar->child(i) : nullptr);
        readMenu(*menus[i]->menu(), places);
    }
    places["the window"] = places["the menu bar"] + buttonsOf(window);
}

// A dialog's buttons, and again with its details shown when it has any.
void readDialog(QWidget& dialog, Places& places)
{
    const QString place = dialog.objectName();
    places[place] = buttonsOf(dialog);
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    if (!box || box->detailedText().isEmpty())
        return;
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::ActionRole)
            button->click();
    places[place + " with its details"] = buttonsOf(dialog);
}

// Reads each modal dialog that comes up while it lives, then closes it as
// Escape does.
class DialogReader {
public:
    explicit DialogReader(Places& places)
        : m_places(places)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            readDialog(*dialog, m_places);
            dialog->reject();
        });
        m_poll.start(10);
    }

private:
    Places& m_places;
    QTimer m_poll;
};

void expectLetters(const QString& place, const QList<Item>& items)
{
    SCOPED_TRACE(place.toStdString());
    EXPECT_FALSE(items.isEmpty());
    QMap<QString, QStringList> byLetter;
    for (const Item& item : items) {
        const QString words = visibleText(item.text);
        const QKeySequence letter = QKeySequence::mnemonic(item.text);
        EXPECT_FALSE(letter.isEmpty()) << '"' << words.toStdString() << "\" has no Alt letter";
        if (!letter.isEmpty())
            byLetter[letter.toString()] << words;
        // Nothing shows or speaks the mark.
        EXPECT_EQ(item.spokenName, item.ownName.isEmpty() ? words : item.ownName);
        EXPECT_FALSE(item.toolTip.contains(item.text) && item.text != words) << item.toolTip.toStdString();
        EXPECT_FALSE(item.statusTip.contains(item.text) && item.text != words) << item.statusTip.toStdString();
    }
    for (auto letter = byLetter.cbegin(); letter != byLetter.cend(); ++letter)
        EXPECT_EQ(letter.value().size(), 1)
            << letter.key().toStdString() << " chooses " << letter.value().join(", ").toStdString();
}

class ApplyingChooser : public AnsweringChooser {
public:
    std::optional<PhotosToApply> photos;
    std::optional<PhotosToApply> choosePhotosToApply() override { return photos; }
};

// Photos opened before, kept as the recent photos, most recent first: the
// first has a name of an odd kind and a size the erases can be applied from.
struct RecentPhotos {
    QTemporaryDir folder;
    QStringList paths;

    RecentPhotos()
    {
        for (int i = 0; i < KestroApp::maxRecentPhotos; ++i)
            paths << TestImages::writePattern(
                QDir(folder.path()).filePath(i == 0 ? QString("Tom & Jerry.png") : QString("photo%1.png").arg(i)),
                i == 0 ? 600 : 8, i == 0 ? 400 : 6);
        QSettings(QStringLiteral("Kestro"), QStringLiteral("Kestro")).setValue("recent/photos", paths);
    }
};

// The editor over a ready model, with the recent photos in their menu and
// the first of them open.
struct Editor {
    ReadyModel ready;
    RecentPhotos recent;
    KestroModel& model = *ready.model;
    KestroApp app { std::move(ready.model) };
    ApplyingChooser chooser;

    Editor()
    {
        ready.model = nullptr;
        QApplication::setQuitOnLastWindowClosed(false);
        app.setDialogs(&chooser);
        app.show();
        app.openPath(recent.paths.constFirst());
        EXPECT_TRUE(waitFor([&] { return app.document().path() == recent.paths.constFirst() && !model.isOpening(); }));
    }
    ~Editor()
    {
        EXPECT_TRUE(waitFor([this] { return !model.isBusy() && !model.isApplying(); }));
    }

    QString path(const QString& name) const { return QDir(recent.folder.path()).filePath(name); }
    void trigger(const char* item) { app.window().findChild<QAction*>(QString::fromLatin1(item))->trigger(); }
};

// Brings up every dialog once, reading each one, and returns all places.
Places everyPlace()
{
    Editor editor;
    Places places;
    readWindow(editor.app.window(), places);
    const QList<QAction*> recent = editor.app.window().findChild<QMenu*>("recentMenu")->actions();
    EXPECT_EQ(recent.size(), KestroApp::maxRecentPhotos + 2);
    EXPECT_EQ(visibleText(recent.constFirst()->text()), "1 Tom & Jerry.png") << "a name's own '&' marks nothing";
    EXPECT_EQ(QKeySequence::mnemonic(recent[9]->text()), QKeySequence(Qt::ALT | Qt::Key_0));

    // An erase makes an edit to ask about, and a pass to apply elsewhere.
    EXPECT_TRUE(editor.model.beginStroke());
    editor.model.mask()->stamp(QPointF(300, 200), 40, 0.35);
    editor.model.erase();
    EXPECT_TRUE(waitFor([&] { return !editor.model.isBusy(); }));

    QTemporaryDir data;
    ModelManager otherManager(closedSource(), data.path());
    ModelBanner otherBanner(otherManager);
    const QString otherNetwork = TestNetworks::constantColour(editor.recent.folder.path(), 0.5, 0.5, 0.5, "other.pt");
    otherBanner.setNetworkFileChooser([&]() -> std::optional<QString> { return otherNetwork; });

    DialogFileChooser dialogs(&editor.app.window());
    const struct {
        const char* dialog;
        std::function<void()> bringUp;
    } modal[] = {
        { "unsavedChangesQuestion", [&] { editor.app.maySetAsidePhoto(); } },
        { "eraseRunningQuestion", [&] { editor.app.mayQuitDuringErase(); } },
        { "applyQuestion", [&] { dialogs.choosePhotosToApply(); } },
        { "scalePassesQuestion",
            [&] {
                dialogs.askToScalePasses({ "a.jpg", "b.jpg" });
            } },
        { "otherNetworkQuestion", [&] { dialogs.askToReplayWithOtherNetwork(); } },
        { "replaceOutputsQuestion", [&] { dialogs.askToReplaceOutputs({ "a-erased.jpg" }); } },
        { "shortcutsWindow", [&] { editor.trigger("shortcutsMenuAction"); } },
        { "aboutBox", [&] { editor.trigger("aboutMenuAction"); } },
        { "deleteModelQuestion", [&] { editor.app.window().findChild<QPushButton*>("deleteButton")->click(); } },
        { "customNetworkQuestion",
            [&] {
                otherBanner.findChild<QPushButton*>("installFromFileButton")->click();
                EXPECT_TRUE(waitFor([&] { return places.contains("customNetworkQuestion"); }));
            } },
    };
    {
        DialogReader reader(places);
        for (const auto& d : modal) {
            d.bringUp();
            EXPECT_TRUE(places.contains(d.dialog)) << d.dialog << " did not come up";
        }
    }

    // The progress and the summary of applying the erases stay beside the window.
    editor.chooser.photos = FileChooser::PhotosToApply { { TestImages::writePattern(editor.path("a.png"), 600, 400),
                                                             TestImages::writePattern(editor.path("b.png"), 500, 400) },
        QString() };
    editor.trigger("applyToOthersMenuAction");
    auto* progress = editor.app.window().findChild<QProgressDialog*>("applyProgress");
    EXPECT_TRUE(progress && progress->isVisible()) << "the apply did not start";
    if (progress)
        readDialog(*progress, places);
    EXPECT_TRUE(waitFor([&] { return !editor.model.isApplying(); }));
    auto* summary = editor.app.window().findChild<QMessageBox*>("applySummary");
    EXPECT_TRUE(summary) << "no summary";
    if (summary) {
        readDialog(*summary, places);
        summary->close();
    }
    return places;
}

void expectEveryPlaceHasLetters()
{
    const Places places = everyPlace();
    for (const char* place : { "the window", "the menu bar", "fileMenu", "recentMenu", "editMenu", "imageMenu",
             "viewMenu", "helpMenu", "applyProgress", "applySummary with its details", "aboutBox with its details",
             "scalePassesQuestion with its details", "replaceOutputsQuestion with its details" })
        EXPECT_TRUE(places.contains(place)) << place << " was not read";
    for (auto place = places.cbegin(); place != places.cend(); ++place)
        expectLetters(place.key(), place.value());
}

} // namespace

TEST(Mnemonics, EveryItemHasAnAltLetterOfItsOwn)
{
    expectEveryPlaceHasLetters();
}

TEST_F(German, EveryItemHasAnAltLetterOfItsOwn)
{
    expectEveryPlaceHasLetters();
}
