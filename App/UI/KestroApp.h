#pragma once

#include <QObject>

#include <memory>

class ContentView;
class DialogFileChooser;
class KestroModel;
class QAction;
class QMainWindow;
class QMenu;

// The application: its one editor model, the window titled "Kestro" with the
// content view and its toolbar, and the menus File, Edit, Image and Help.
// The menus keep no state: they call the model and follow its flags.
class KestroApp : public QObject {
    Q_OBJECT

public:
    // The model fetches and keeps its network in the standard places.
    KestroApp();
    // For tests: a model of the caller's making.
    explicit KestroApp(std::unique_ptr<KestroModel> model);
    ~KestroApp() override;

    KestroModel& model() const { return *m_model; }
    QMainWindow& window() const { return *m_window; }
    ContentView& content() const { return *m_content; }

    void show();
    // Opens a photo named on the command line (a path or a file URL) exactly
    // as a dropped file is opened.
    void openArgument(const QString& argument);

private:
    void createFileMenu();
    void createEditMenu();
    void createImageMenu();
    // The checkable choice of full precision over bfloat16, saved between runs.
    void addPrecisionAction(QMenu* menu);
    void createHelpMenu();
    // One item of `menu` whose choice calls `slot` of `receiver`.
    template <typename Receiver, typename Slot>
    QAction* addMenuAction(QMenu* menu, const char* objectName, const QString& title,
        const QList<QKeySequence>& shortcuts, Receiver* receiver, Slot slot);
    void updateActions();
    void showAbout();

    // Declared first so it outlives the window that shows it.
    std::unique_ptr<KestroModel> m_model;
    std::unique_ptr<DialogFileChooser> m_chooser;
    std::unique_ptr<QMainWindow> m_window;
    ContentView* m_content = nullptr;

    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_savePNG = nullptr;
    QAction* m_erase = nullptr;
    QAction* m_clearMask = nullptr;
    QAction* m_revert = nullptr;
};
