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

QAction* KestroApp::addMenuAction(
    QMenu* menu, const QString& objectName, const QString& title, const QList<QKeySequence>& shortcuts)
{
    QAction* action = menu->addAction(title);
    action->setObjectName(objectName);
    action->setShortcuts(shortcuts);
    return action;
}

void KestroApp::createFileMenu()
{
    QMenu* menu = m_window->menuBar()->addMenu(tr("&File"));
    menu->setObjectName(QStringLiteral("fileMenu"));
    QAction* open
        = addMenuAction(menu, QStringLiteral("openMenuAction"), tr("Open…"), { QKeySequence(Qt::CTRL | Qt::Key_O) });
    m_savePNG = addMenuAction(
        menu, QStringLiteral("savePNGMenuAction"), tr("Save as PNG…"), { QKeySequence(Qt::CTRL | Qt::Key_S) });
    menu->addSeparator();
    QAction* quit
        = addMenuAction(menu, QStringLiteral("quitMenuAction"), tr("Quit"), { QKeySequence(Qt::CTRL | Qt::Key_Q) });
    quit->setMenuRole(QAction::QuitRole);

    connect(open, &QAction::triggered, m_model.get(), &KestroModel::openPanel);
    connect(m_savePNG, &QAction::triggered, m_model.get(), &KestroModel::savePNG);
    connect(quit, &QAction::triggered, m_window.get(), &QMainWindow::close);
}

void KestroApp::createEditMenu()
{
    QMenu* menu = m_window->menuBar()->addMenu(tr("&Edit"));
    menu->setObjectName(QStringLiteral("editMenu"));
    m_undo = addMenuAction(menu, QStringLiteral("undoMenuAction"), tr("Undo"), { QKeySequence(Qt::CTRL | Qt::Key_Z) });
    m_redo = addMenuAction(menu, QStringLiteral("redoMenuAction"), tr("Redo"),
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y) });
    menu->addSeparator();
    m_copy = addMenuAction(menu, QStringLiteral("copyMenuAction"), tr("Copy"), { QKeySequence(Qt::CTRL | Qt::Key_C) });
    QAction* paste
        = addMenuAction(menu, QStringLiteral("pasteMenuAction"), tr("Paste"), { QKeySequence(Qt::CTRL | Qt::Key_V) });

    connect(m_undo, &QAction::triggered, m_model.get(), &KestroModel::undo);
    connect(m_redo, &QAction::triggered, m_model.get(), &KestroModel::redo);
    connect(m_copy, &QAction::triggered, m_content, &ContentView::copyToClipboard);
    connect(paste, &QAction::triggered, m_content, &ContentView::pasteFromClipboard);
}

void KestroApp::createImageMenu()
{
    QMenu* menu = m_window->menuBar()->addMenu(tr("&Image"));
    menu->setObjectName(QStringLiteral("imageMenu"));
    m_erase = addMenuAction(menu, QStringLiteral("eraseMenuAction"), tr("Erase Masked Area"),
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) });
    m_clearMask = addMenuAction(
        menu, QStringLiteral("clearMaskMenuAction"), tr("Clear Mask"), { QKeySequence(Qt::CTRL | Qt::Key_Backspace) });
    m_revert = addMenuAction(menu, QStringLiteral("revertMenuAction"), tr("Revert to Original"), {});
    menu->addSeparator();
    QAction* zoomIn = addMenuAction(menu, QStringLiteral("zoomInMenuAction"), tr("Zoom In"),
        { QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal) });
    QAction* zoomOut = addMenuAction(
        menu, QStringLiteral("zoomOutMenuAction"), tr("Zoom Out"), { QKeySequence(Qt::CTRL | Qt::Key_Minus) });
    QAction* fit = addMenuAction(
        menu, QStringLiteral("fitMenuAction"), tr("Fit to Window"), { QKeySequence(Qt::CTRL | Qt::Key_0) });

    connect(m_erase, &QAction::triggered, m_model.get(), &KestroModel::erase);
    connect(m_clearMask, &QAction::triggered, m_model.get(), &KestroModel::clearMask);
    connect(m_revert, &QAction::triggered, m_model.get(), &KestroModel::revertToOriginal);
    connect(zoomIn, &QAction::triggered, m_model.get(), &KestroModel::zoomIn);
    connect(zoomOut, &QAction::triggered, m_model.get(), &KestroModel::zoomOut);
    connect(fit, &QAction::triggered, m_model.get(), &KestroModel::fitToWindow);
}

void KestroApp::createHelpMenu()
{
    QMenu* menu = m_window->menuBar()->addMenu(tr("&Help"));
    menu->setObjectName(QStringLiteral("helpMenu"));
    QAction* about = addMenuAction(menu, QStringLiteral("aboutMenuAction"), tr("About Kestro"), {});
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &KestroApp::showAbout);
}

void KestroApp::updateActions()
{
    const KestroModel& model = *m_model;
    m_undo->setEnabled(model.canUndo() && !model.isBusy());
    m_redo->setEnabled(model.canRedo() && !model.isBusy());
    m_copy->setEnabled(model.hasImage());
    m_savePNG->setEnabled(model.hasImage());
    m_erase->setEnabled(model.maskHasPaint() && !model.isBusy());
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
