#include "KestroApp.h"

#include "ContentView.h"
#include "DialogFileChooser.h"
#include "KestroModel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

KestroApp::KestroApp()
    : KestroApp(std::make_unique<KestroModel>())
{ }

KestroApp::KestroApp(std::unique_ptr<KestroModel> model)
    : m_model(std::move(model))
    , m_window(std::make_unique<QMainWindow>())
{
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->setWindowTitle(QStringLiteral("Kestro"));
    m_window->setWindowIcon(QIcon(QStringLiteral(":/kestro.svg")));
    // The toolbar is part of the window, not something to hide from a context menu.
    m_window->setContextMenuPolicy(Qt::PreventContextMenu);
    m_chooser = std::make_unique<DialogFileChooser>(m_window.get());
    m_model->setFileChooser(m_chooser.get());

    m_content = new ContentView(*m_model, m_window.get());
    m_window->setCentralWidget(m_content);
    m_window->addToolBar(Qt::TopToolBarArea, m_content->toolbar());

    createFileMenu();
    createEditMenu();
    createImageMenu();
    createHelpMenu();
    connect(m_model.get(), &KestroModel::changed, this, &KestroApp::updateActions);
    updateActions();
}

KestroApp::~KestroApp()
{
    // The window and its views go before the model they observe.
    m_window.reset();
    m_model->setFileChooser(nullptr);
}

void KestroApp::show()
{
    m_window->show();
}

void KestroApp::openArgument(const QString& argument)
{
    const QUrl url = QUrl::fromUserInput(argument, QDir::currentPath(), QUrl::AssumeLocalFile);
    QMimeData data;
    // Only local files are opened; anything else is handed over as a file name
    // the model cannot read, so the user is told rather than left guessing.
    data.setUrls({ url.isLocalFile() ? url : QUrl::fromLocalFile(argument) });
    m_content->handleDrop(data);
}

template <typename Receiver, typename Slot>
QAction* KestroApp::addMenuAction(QMenu* menu, const char* objectName, const QString& title,
    const QList<QKeySequence>& shortcuts, Receiver* receiver, Slot slot)
{
    QAction* action = menu->addAction(title);
    action->setObjectName(QLatin1String(objectName));
    action->setShortcuts(shortcuts);
    connect(action, &QAction::triggered, receiver, slot);
    return action;
}

void KestroApp::createFileMenu()
{
    QMenu* menu = m_window->menuBar()->addMenu(tr("&File"));
    menu->setObjectName(QStringLiteral("fileMenu"));
    KestroModel* model = m_model.get();
    addMenuAction(menu, "openMenuAction", tr("Open…"), { Qt::CTRL | Qt::Key_O }, model, &KestroModel::openPanel);
    m_savePNG = addMenuAction(
        menu, "savePNGMenuAction", tr("Save as PNG…"), { Qt::CTRL | Qt::Key_S }, model, &KestroModel::savePNG);
    menu->addSeparator();
    QAction* quit = addMenuAction(
        menu, "quitMenuAction", tr("Quit"), { Qt::CTRL | Qt::Key_Q }, m_window.get(), &QMainWindow::close);
    quit->setMenuRole(QAction::QuitRole);
}

void KestroApp::createEditMenu()
{
    QMenu* menu = m_window->menuBar()->addMenu(tr("&Edit"));
    menu->setObjectName(QStringLiteral("editMenu"));
    KestroModel* model = m_model.get();
    m_undo = addMenuAction(menu, "undoMenuAction", tr("Undo"), { Qt::CTRL | Qt::Key_Z }, model, &KestroModel::undo);
    m_redo = addMenuAction(menu, "redoMenuAction", tr("Redo"),
        { Qt::CTRL | Qt::SHIFT | Qt::Key_Z, Qt::CTRL | Qt::Key_Y }, model, &KestroModel::redo);
    menu->addSeparator();
    m_copy = addMenuAction(
        menu, "copyMenuAction", tr("Copy"), { Qt::CTRL | Qt::Key_C }, m_content, &ContentView::copyToClipboard);
    addMenuAction(
        menu, "pasteMenuAction", tr("Paste"), { Qt::CTRL | Qt::Key_V }, m_content, &ContentView::pasteFromClipboard);
}

void KestroApp::createImageMenu()
{
    QMenu* menu = m_window->menuBar()->addMenu(tr("&Image"));
    menu->setObjectName(QStringLiteral("imageMenu"));
    KestroModel* model = m_model.get();
    // Return on the main keyboard and Enter on the keypad.
    m_erase = addMenuAction(menu, "eraseMenuAction", tr("Erase Masked Area"),
        { Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter }, model, &KestroModel::erase);
    m_clearMask = addMenuAction(menu, "clearMaskMenuAction", tr("Clear Mask"), { Qt::CTRL | Qt::Key_Backspace }, model,
        &KestroModel::clearMask);
    m_revert
        = addMenuAction(menu, "revertMenuAction", tr("Revert to Original"), {}, model, &KestroModel::revertToOriginal);
    menu->addSeparator();
    // Ctrl+= too, for keyboards where "+" needs Shift.
    addMenuAction(menu, "zoomInMenuAction", tr("Zoom In"), { Qt::CTRL | Qt::Key_Plus, Qt::CTRL | Qt::Key_Equal }, model,
        &KestroModel::zoomIn);
    addMenuAction(
        menu, "zoomOutMenuAction", tr("Zoom Out"), { Qt::CTRL | Qt::Key_Minus }, model, &KestroModel::zoomOut);
    addMenuAction(
        menu, "fitMenuAction", tr("Fit to Window"), { Qt::CTRL | Qt::Key_0 }, model, &KestroModel::fitToWindow);
}

void KestroApp::createHelpMenu()
{
    QMenu* menu = m_window->menuBar()->addMenu(tr("&Help"));
    menu->setObjectName(QStringLiteral("helpMenu"));
    QAction* about = addMenuAction(menu, "aboutMenuAction", tr("About Kestro"), {}, this, &KestroApp::showAbout);
    about->setMenuRole(QAction::AboutRole);
}

void KestroApp::updateActions()
{
    const KestroModel& model = *m_model;
    m_undo->setEnabled(model.canUndo() && !model.isBusy());
    m_redo->setEnabled(model.canRedo() && !model.isBusy());
    m_copy->setEnabled(model.hasImage());
    m_savePNG->setEnabled(model.hasImage());
    m_erase->setEnabled(model.maskHasPaint() && !model.isBusy() && !model.isOpening());
    m_clearMask->setEnabled(model.maskHasPaint() && !model.isBusy());
    m_revert->setEnabled(model.edited() && !model.isBusy());
}

void KestroApp::showAbout()
{
    QMessageBox::about(m_window.get(), tr("About Kestro"),
        tr("<h3>Kestro %1</h3><p>Removes unwanted objects from photos: paint over them and the LaMa "
           "inpainting network fills the area, on this computer.</p>")
            .arg(QCoreApplication::applicationVersion()));
}
