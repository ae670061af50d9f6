#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QStringList>

class ContentView;
class KestroModel;
class QAction;
class QMainWindow;
class QMenu;

// The window's menus File, Edit, Image, View and Help. Each item calls the
// model, or the content view where the view does the work; refresh() enables
// and checks them from the model's state. The Help items open the shortcuts
// window and the About box. The recent photos are the application's to keep:
// the menu shows the list it is given and says what the user chose.
class MenuActions : public QObject {
    Q_OBJECT

public:
    // Fills `window`'s menu bar with items that act on `model`, `window` and
    // `content`.
    MenuActions(KestroModel& model, QMainWindow& window, ContentView& content, QObject* parent);

    void refresh();
    // Most recent first; an empty list leaves only a disabled Clear Recent.
    void showRecentPhotos(const QStringList& paths);

Q_SIGNALS:
    // The Open Recent menu is about to open: the list may be out of date.
    void recentMenuOpening();
    void recentPhotoChosen(const QString& path);
    void clearRecentRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createFileMenu();
    void createEditMenu();
    void createImageMenu();
    void createViewMenu();
    // The checkable choice of full precision over bfloat16, saved between runs.
    void addPrecisionAction(QMenu* menu);
    void updatePrecisionAction();
    void refreshPaste();
    void createHelpMenu();
    // One item of `menu` whose choice calls `slot` of `receiver`.
    template <typename Receiver, typename Slot>
    QAction* addMenuAction(QMenu* menu, const char* objectName, const QString& title,
        const QList<QKeySequence>& shortcuts, Receiver* receiver, Slot slot);
    // A window listing every key of the menus.
    void showShortcuts();
    void showAbout();

    KestroModel& m_model;
    QMainWindow& m_window;
    ContentView& m_content;

    QMenu* m_recentMenu = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_savePNG = nullptr;
    QAction* m_export = nullptr;
    QAction* m_saveRecipe = nullptr;
    QAction* m_loadMask = nullptr;
    QAction* m_saveMask = nullptr;
    QAction* m_applyToOthers = nullptr;
    QAction* m_erase = nullptr;
    QAction* m_clearMask = nullptr;
    QAction* m_revert = nullptr;
    QAction* m_compare = nullptr;
    QAction* m_actualSize = nullptr;
    QAction* m_fullScreen = nullptr;
    QAction* m_paste = nullptr;
    QAction* m_fullPrecision = nullptr;
};
