#include "KestroApp.h"

#include "ApplyProgress.h"
#include "ContentView.h"
#include "DialogFileChooser.h"
#include "PhotoDocument.h"
#include "Shortcuts.h"
#include "editor/KestroModel.h"
#include "network/Lama.h"
#include "network/PrecisionSetting.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLockFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The one settings file of the editor (and of its command-line companion).
struct Settings : QSettings {
    Settings()
        : QSettings(QStringLiteral("Kestro"), QStringLiteral("Kestro"))
    { }
};

const QString geometryKey = QStringLiteral("window/geometry");
const QString stateKey = QStringLiteral("window/state");
const QString brushSizeKey = QStringLiteral("brush/size");
const QString featherKey = QStringLiteral("brush/feather");
const QString openFolderKey = QStringLiteral("folders/open");
const QString saveFolderKey = QStringLiteral("folders/save");
const QString exportFolderKey = QStringLiteral("folders/export");
const QString recentKey = QStringLiteral("recent/photos");

// A stored number within [minimum, maximum], or nothing for a value that a
// hand edit or another version left unusable.
std::optional<double> storedNumber(const QSettings& settings, const QString& key, double minimum, double maximum)
{
    bool ok = false;
    const double value = settings.value(key).toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

QStringList existingFiles(const QStringList& paths)
{
    QStringList existing;
    for (const QString& path : paths)
        if (QFileInfo(path).isFile())
            existing << path;
    return existing;
}

void useSavedPrecision()
{
    Lama::setPrecision(PrecisionSetting::savedPrecision());
}

} // namespace

// The precision is set before the model exists, so that the network's
// warm-up runs at the precision of the erases.
KestroApp::KestroApp()
    : KestroApp((useSavedPrecision(), std::make_unique<KestroModel>()))
{ }

KestroApp::KestroApp(std::unique_ptr<KestroModel> model)
    : m_model(std::move(model))
    , m_window(std::make_unique<QMainWindow>())
{
    useSavedPrecision();
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->setWindowIcon(QIcon(QStringLiteral(":/kestro.svg")));
    // The toolbar is part of the window, not something to hide from a context menu.
    m_window->setContextMenuPolicy(Qt::PreventContextMenu);
    m_window->installEventFilter(this);
    m_chooser = std::make_unique<DialogFileChooser>(m_window.get());
    m_dialogs = m_chooser.get();
    m_model->setFileChooser(this);
    m_document = new PhotoDocument(*m_model, this);

    m_content = new ContentView(*m_model, m_window.get());
    m_window->setCentralWidget(m_content);
    m_window->addToolBar(Qt::TopToolBarArea, m_content->toolbar());
    m_content->setPhotoGate([this](const std::optional<QString>& path) {
        if (!maySetAsidePhoto())
            return false;
        m_document->expect(path);
        return true;
    });

    m_applyProgress = new ApplyProgress(*m_model, m_window.get());
    connect(m_model.get(), &KestroModel::maskSaved, this,
        [this](const QString& path) { m_content->showNotice(tr("Saved %1.").arg(QFileInfo(path).fileName())); });
    connect(m_model.get(), &KestroModel::recipeSaved, this,
        [this](const QString& path) { m_content->showNotice(tr("Saved %1.").arg(QFileInfo(path).fileName())); });
    createFileMenu();
    createEditMenu();
    createImageMenu();
    createViewMenu();
    createHelpMenu();
    connect(m_model.get(), &KestroModel::changed, this, &KestroApp::updateActions);
    connect(m_document, &PhotoDocument::changed, this, &KestroApp::updateTitle);
    connect(m_document, &PhotoDocument::opened, this, &KestroApp::addRecentPhoto);
    connect(m_document, &PhotoDocument::saved, this,
        [this](const QString& path) { m_content->showNotice(tr("Saved %1.").arg(QFileInfo(path).fileName())); });
    connect(m_document, &PhotoDocument::exported, this,
        [this](const QString& path) { m_content->showNotice(tr("Exported %1.").arg(QFileInfo(path).fileName())); });
    restoreSettings();
    updateActions();
    updateTitle();
}

KestroApp::~KestroApp()
{
    // An export still running writes nothing once the program ends.
    m_model->cancelExport();
    m_model->cancelApply();
    // The window and its views go before the model they observe.
    m_window.reset();
    m_model->setFileChooser(nullptr);
}

void KestroApp::setDialogs(FileChooser* dialogs)
{
    m_dialogs = dialogs ? dialogs : m_chooser.get();
}

std::optional<QString> KestroApp::chooseImageToOpen()
{
    if (!maySetAsidePhoto())
        return std::nullopt;
    const std::optional<QString> path = m_dialogs->chooseImageToOpen();
    if (path)
        m_document->expect(*path);
    return path;
}

std::optional<QString> KestroApp::choosePNGDestination(const QString& proposedName)
{
    m_document->beginSave();
    return m_dialogs->choosePNGDestination(proposedName);
}

std::optional<QString> KestroApp::chooseExportDestination(const QString& proposedName)
{
    m_document->beginExport();
    return m_dialogs->chooseExportDestination(proposedName);
}

std::optional<QString> KestroApp::chooseRecipeDestination(const QString& proposedName)
{
    return m_dialogs->chooseRecipeDestination(proposedName);
}

std::optional<FileChooser::PhotosToApply> KestroApp::choosePhotosToApply()
{
    return m_dialogs->choosePhotosToApply();
}

bool KestroApp::askToScalePasses(const QStringList& photos)
{
    return m_dialogs->askToScalePasses(photos);
}

bool KestroApp::askToReplaceOutputs(const QStringList& outputs)
{
    return m_dialogs->askToReplaceOutputs(outputs);
}

bool KestroApp::askToReplayWithOtherNetwork()
{
    return m_dialogs->askToReplayWithOtherNetwork();
}

std::optional<QString> KestroApp::chooseMaskToLoad()
{
    return m_dialogs->chooseMaskToLoad();
}

std::optional<QString> KestroApp::chooseMaskDestination(const QString& proposedName)
{
    return m_dialogs->chooseMaskDestination(proposedName);
}

bool KestroApp::maySetAsidePhoto(Next next)
{
    // A photo opened while an erase runs would be ignored: nothing to ask,
    // but the user is told why nothing happens.
    if (next == Next::OpeningAnother && m_model->isBusy()) {
        m_content->showNotice(tr("Wait for the erase to finish, then open the photo."));
        return false;
    }
    // The erase's result may arrive while the question is up; only what was
    // unsaved before it is asked about.
    const bool modified = m_document->isModified();
    if (next == Next::Closing && m_model->isBusy() && !mayQuitDuringErase())
        return false;
    if (!modified)
        return true;
    const QString question = next == Next::Closing
        ? tr("Save changes to \"%1\" before closing?").arg(m_document->name())
        : tr("Save changes to \"%1\" before opening another photo?").arg(m_document->name());
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestro"), question, QMessageBox::NoButton, m_window.get());
    box.setObjectName(QStringLiteral("unsavedChangesQuestion"));
    QPushButton* save = box.addButton(tr("Save…"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(tr("Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == discard)
        return true;
    if (box.clickedButton() != save)
        return false;
    // A cancelled or failed save keeps the photo; the model reports a failure.
    m_model->savePNG();
    return !m_document->isModified();
}

bool KestroApp::mayQuitDuringErase()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestro"),
        tr("An erase is still running. Quit and throw its result away?"), QMessageBox::NoButton, m_window.get());
    box.setObjectName(QStringLiteral("eraseRunningQuestion"));
    QPushButton* quit = box.addButton(tr("Quit"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == quit;
}

bool KestroApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get() && event->type() == QEvent::WindowStateChange)
        m_fullScreen->setChecked(m_window->isFullScreen());
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        if (!maySetAsidePhoto(Next::Closing)) {
            event->ignore();
            return true;
        }
        // Quitting leaves no file: the export stops, and what it was
        // writing is removed on the way out.
        m_model->cancelExport();
        saveSettings();
    }
    return QObject::eventFilter(watched, event);
}

void KestroApp::openPath(const QString& path)
{
    if (!maySetAsidePhoto())
        return;
    m_document->expect(path);
    m_model->load(path);
}

void KestroApp::updateTitle()
{
    // "[*]" is where the window shows its modified mark.
    m_window->setWindowTitle(
        m_document->hasPhoto() ? tr("%1[*] — Kestro").arg(m_document->name()) : QStringLiteral("Kestro"));
    m_window->setWindowModified(m_document->isModified());
    m_content->setPhotoName(m_document->name());
}

void KestroApp::restoreSettings()
{
    const Settings settings;
    if (!m_window->restoreGeometry(settings.value(geometryKey).toByteArray()))
        placeOnFirstStart();
    offsetFromOpenWindows(QFileInfo(settings.fileName()).absolutePath());
    m_window->restoreState(settings.value(stateKey).toByteArray());
    if (const std::optional<double> size = storedNumber(settings, brushSizeKey, 2, 400))
        m_model->setBrushSize(*size);
    if (const std::optional<double> feather = storedNumber(settings, featherKey, 0, 1))
        m_model->setFeather(*feather);
    for (const auto& [key, setter] : { std::pair { openFolderKey, &DialogFileChooser::setOpenFolder },
             std::pair { saveFolderKey, &DialogFileChooser::setSaveFolder },
             std::pair { exportFolderKey, &DialogFileChooser::setExportFolder } }) {
        const QString folder = settings.value(key).toString();
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            (m_chooser.get()->*setter)(folder);
    }
    m_recentPhotos = existingFiles(settings.value(recentKey).toStringList()).mid(0, maxRecentPhotos);
    fillRecentMenu();
}

void KestroApp::saveSettings() const
{
    Settings settings;
    settings.setValue(geometryKey, m_window->saveGeometry());
    settings.setValue(stateKey, m_window->saveState());
    settings.setValue(brushSizeKey, m_model->brushSize());
    settings.setValue(featherKey, m_model->feather());
    settings.setValue(openFolderKey, m_chooser->openFolder());
    settings.setValue(saveFolderKey, m_chooser->saveFolder());
    settings.setValue(exportFolderKey, m_chooser->exportFolder());
    settings.setValue(recentKey, m_recentPhotos);
}

void KestroApp::offsetFromOpenWindows(const QString& folder)
{
    // Each window open holds a lock beside the settings; the first free one
    // says how many are open. Every window takes the same kept place, so a
    // second one would cover the first exactly.
    QDir().mkpath(folder);
    int slot = 0;
    for (; slot < maxWindowSlots; ++slot) {
        auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral(".window-%1.lock").arg(slot)));
        if (lock->tryLock(0)) {
            m_windowSlot = std::move(lock);
            break;
        }
    }
    if (slot == 0 || slot == maxWindowSlots)
        return;
    // Down and to the right by a title bar's height, or up and to the left,
    // else from the screen's top left, smaller where the screen ends.
    const QRect available = m_window->screen()->availableGeometry();
    const int step = QFontMetrics(m_window->font()).height() * 2;
    QRect placed = m_window->geometry().translated(step * slot, step * slot);
    if (!available.contains(placed))
        placed = m_window->geometry().translated(-step * slot, -step * slot);
    if (!available.contains(placed))
        placed.moveTopLeft(available.topLeft() + QPoint(step, step) * (slot % 4 + 1));
    m_window->setGeometry(placed.intersected(available));
}

QRect KestroApp::firstStartGeometry(const QRect& available, const QSize& minimum)
{
    // About two thirds of the screen, centred: room for a photo without
    // covering everything else.
    const QSize size = (available.size() * 2 / 3).expandedTo(minimum).boundedTo(available.size());
    // Half the room each side, the odd pixel after: a centre point would put
    // a window as wide as an odd-sized screen one pixel past its edge.
    const QSize room = available.size() - size;
    return { available.topLeft() + QPoint((room.width() + 1) / 2, (room.height() + 1) / 2), size };
}

void KestroApp::placeOnFirstStart()
{
    m_placedOnFirstStart = true;
    m_window->setGeometry(firstStartGeometry(m_window->screen()->availableGeometry(), firstStartMinimum()));
}

QSize KestroApp::firstStartMinimum() const
{
    // Wide enough for the whole toolbar, so no action starts behind its
    // overflow arrow, and for a status line whose messages read in a few
    // lines: the window never widens itself for them later.
    const QMargins margins = m_window->contentsMargins();
    const int toolbar = m_content->toolbar()->sizeHint().width() + margins.left() + margins.right();
    const QSize minimum = m_window->minimumSizeHint();
    const int status = minimum.width() + QFontMetrics(m_window->font()).averageCharWidth() * 28;
    return minimum.expandedTo({ std::max(toolbar, status), 0 });
}

void KestroApp::addRecentPhoto(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_recentPhotos.removeAll(absolute);
    m_recentPhotos.prepend(absolute);
    m_recentPhotos = m_recentPhotos.mid(0, maxRecentPhotos);
    // Kept at once, so a second window or a crash does not lose it.
    Settings().setValue(recentKey, m_recentPhotos);
    fillRecentMenu();
}

void KestroApp::fillRecentMenu()
{
    m_recentPhotos = existingFiles(m_recentPhotos);
    m_recentMenu->clear();
    for (const QString& path : std::as_const(m_recentPhotos)) {
        QAction* action = m_recentMenu->addAction(QFileInfo(path).fileName());
        action->setToolTip(QDir::toNativeSeparators(path));
        action->setData(path);
        connect(action, &QAction::triggered, this, [this, path] { openPath(path); });
    }
    m_recentMenu->addSeparator();
    QAction* clear = m_recentMenu->addAction(tr("Clear Recent"), this, &KestroApp::clearRecentPhotos);
    clear->setObjectName(QStringLiteral("clearRecentMenuAction"));
    clear->setEnabled(!m_recentPhotos.isEmpty());
}

void KestroApp::clearRecentPhotos()
{
    m_recentPhotos.clear();
    Settings().setValue(recentKey, m_recentPhotos);
    fillRecentMenu();
}

void KestroApp::show()
{
    m_window->show();
    // The frame is known only now; a first start as wide or tall as the
    // screen would have it run past the edge.
    if (m_placedOnFirstStart) {
        const QRect available = m_window->screen()->availableGeometry();
        const QRect frame = m_window->frameGeometry();
        if (!available.contains(frame)) {
            const QMargins margins(m_window->geometry().left() - frame.left(), m_window->geometry().top() - frame.top(),
                frame.right() - m_window->geometry().right(), frame.bottom() - m_window->geometry().bottom());
            const QRect inside = firstStartGeometry(available - margins, firstStartMinimum());
            m_window->setGeometry(inside);
        }
    }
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
    addMenuAction(menu, "openMenuAction", tr("Open…"), Shortcuts::open(), model, &KestroModel::openPanel);
    m_recentMenu = menu->addMenu(tr("Open Recent"));
    m_recentMenu->setObjectName(QStringLiteral("recentMenu"));
    m_recentMenu->setToolTipsVisible(true);
    // Files deleted or moved since are left out each time the menu opens.
    connect(m_recentMenu, &QMenu::aboutToShow, this, &KestroApp::fillRecentMenu);
    fillRecentMenu();
    m_savePNG = addMenuAction(
        menu, "savePNGMenuAction", tr("Save as PNG…"), Shortcuts::savePNG(), model, &KestroModel::savePNG);
    m_export = addMenuAction(
        menu, "exportMenuAction", tr("Export…"), Shortcuts::exportPhoto(), model, &KestroModel::exportPhoto);
    m_export->setToolTip(tr("Export the result at the photo's full size"));
    menu->addSeparator();
    m_applyToOthers = addMenuAction(menu, "applyToOthersMenuAction", tr("Apply Erases to Other Photos…"), {}, model,
        &KestroModel::applyToOtherPhotos);
    m_applyToOthers->setToolTip(tr("Replay this photo's erases on other photos of the same camera"));
    m_saveRecipe
        = addMenuAction(menu, "saveRecipeMenuAction", tr("Save Erase Recipe…"), {}, model, &KestroModel::saveRecipe);
    m_saveRecipe->setToolTip(tr("Save this photo's erases for kestro-erase --recipe"));
    menu->addSeparator();
    QAction* quit
        = addMenuAction(menu, "quitMenuAction", tr("Quit"), Shortcuts::quit(), m_window.get(), &QMainWindow::close);
    quit->setMenuRole(QAction::QuitRole);
}

void KestroApp::createEditMenu()
{
    QMenu* menu = m_window->menuBar()->addMenu(tr("&Edit"));
    menu->setObjectName(QStringLiteral("editMenu"));
    m_undo = addMenuAction(menu, "undoMenuAction", tr("Undo"), Shortcuts::undo(), m_content, &ContentView::undo);
    m_redo = addMenuAction(menu, "redoMenuAction", tr("Redo"), Shortcuts::redo(), m_content, &ContentView::redo);
    menu->addSeparator();
    m_copy = addMenuAction(
        menu, "copyMenuAction", tr("Copy"), Shortcuts::copy(), m_content, &ContentView::copyToClipboard);
    m_paste = addMenuAction(
        menu, "pasteMenuAction", tr("Paste"), Shortcuts::paste(), m_content, &ContentView::pasteFromClipboard);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &KestroApp::updateActions);
    menu->addSeparator();
    m_loadMask = addMenuAction(menu, "loadMaskMenuAction", tr("Load Mask…"), {}, m_model.get(),
        static_cast<void (KestroModel::*)()>(&KestroModel::loadMask));
    m_loadMask->setToolTip(tr("Add a mask image of the photo's size to the painted mask"));
    m_saveMask = addMenuAction(menu, "saveMaskMenuAction", tr("Save Mask…"), {}, m_model.get(), &KestroModel::saveMask);
    m_saveMask->setToolTip(tr("Save the painted mask as a PNG at the photo's full size, for kestro-erase"));
}

void KestroApp::createImageMenu()
{
    QMenu* menu = m_window->menuBar()->addMenu(tr("&Image"));
    menu->setObjectName(QStringLiteral("imageMenu"));
    KestroModel* model = m_model.get();
    m_erase = addMenuAction(
        menu, "eraseMenuAction", tr("Erase Masked Area"), Shortcuts::erase(), model, &KestroModel::erase);
    m_clearMask = addMenuAction(
        menu, "clearMaskMenuAction", tr("Clear Mask"), Shortcuts::clearMask(), model, &KestroModel::clearMask);
    m_revert
        = addMenuAction(menu, "revertMenuAction", tr("Revert to Original"), {}, model, &KestroModel::revertToOriginal);
    menu->addSeparator();
    m_compare = addMenuAction(menu, "compareMenuAction", tr("Compare"), Shortcuts::compare(), model,
        [model](bool checked) { model->setCompare(checked); });
    m_compare->setCheckable(true);
    menu->addSeparator();
    addMenuAction(menu, "zoomInMenuAction", tr("Zoom In"), Shortcuts::zoomIn(), model, &KestroModel::zoomIn);
    addMenuAction(menu, "zoomOutMenuAction", tr("Zoom Out"), Shortcuts::zoomOut(), model, &KestroModel::zoomOut);
    addMenuAction(menu, "fitMenuAction", tr("Fit to Window"), Shortcuts::fit(), model, &KestroModel::fitToWindow);
    m_actualSize = addMenuAction(menu, "actualSizeMenuAction", tr("Actual Size"), Shortcuts::actualSize(), m_content,
        &ContentView::showActualSize);
    menu->addSeparator();
    addPrecisionAction(menu);
}

void KestroApp::createViewMenu()
{
    QMenu* menu = m_window->menuBar()->addMenu(tr("&View"));
    menu->setObjectName(QStringLiteral("viewMenu"));
    m_fullScreen = addMenuAction(menu, "fullScreenMenuAction", tr("Full Screen"), Shortcuts::fullScreen(), this,
        [this](bool on) { m_window->setWindowState(m_window->windowState().setFlag(Qt::WindowFullScreen, on)); });
    m_fullScreen->setCheckable(true);
}

void KestroApp::addPrecisionAction(QMenu* menu)
{
    QAction* action = menu->addAction(tr("Full-Precision Erasing"));
    action->setObjectName(QStringLiteral("fullPrecisionMenuAction"));
    action->setCheckable(true);
    action->setChecked(PrecisionSetting::savedPrecision() == LamaPrecision::Full);
    // A choice by the user, never one the item shows on its own.
    connect(action, &QAction::triggered, this, [this](bool fullPrecision) {
        PrecisionSetting::saveFullPrecision(fullPrecision);
        m_model->setFullPrecision(fullPrecision);
        updatePrecisionAction();
    });
    m_fullPrecision = action;
    // The item's tooltip says which precision erasing uses, and why.
    menu->setToolTipsVisible(true);
}

// Without native bfloat16, and on a network that cannot run in it, every
// erase runs at full precision: the item shows it, checked, and there is
// nothing to choose. The choice made stays for another network.
void KestroApp::updatePrecisionAction()
{
    const bool choosable = Lama::hasNativeBFloat16() && !m_model->precisionFallback();
    m_fullPrecision->setEnabled(choosable);
    m_fullPrecision->setChecked(!choosable || Lama::precision() == LamaPrecision::Full);
    m_fullPrecision->setToolTip(
        PrecisionSetting::describe(Lama::precision(), PrecisionSetting::savedReason(), m_model->precisionFallback()));
}

void KestroApp::createHelpMenu()
{
    QMenu* menu = m_window->menuBar()->addMenu(tr("&Help"));
    menu->setObjectName(QStringLiteral("helpMenu"));
    addMenuAction(menu, "shortcutsMenuAction", tr("Keyboard Shortcuts"), Shortcuts::keyboardShortcuts(), this,
        &KestroApp::showShortcuts);
    QAction* about = addMenuAction(menu, "aboutMenuAction", tr("About Kestro"), {}, this, &KestroApp::showAbout);
    about->setMenuRole(QAction::AboutRole);
}

void KestroApp::updateActions()
{
    const KestroModel& model = *m_model;
    m_undo->setEnabled(model.canUndo() && !model.isBusy());
    m_redo->setEnabled(model.canRedo() && !model.isBusy());
    m_copy->setEnabled(model.hasImage());
    m_paste->setEnabled(ContentView::clipboardHoldsPhoto());
    m_savePNG->setEnabled(model.hasImage());
    m_export->setEnabled(
        model.hasImage() && !model.isBusy() && !model.isExporting() && !model.isOpening() && !model.isApplying());
    const bool hasPasses = model.hasImage() && !model.passMasks().isEmpty();
    m_saveRecipe->setEnabled(hasPasses);
    m_loadMask->setEnabled(model.hasImage() && !model.isBusy());
    m_saveMask->setEnabled(model.maskHasPaint() && !model.isBusy());
    m_applyToOthers->setEnabled(hasPasses && !model.isBusy() && !model.isExporting() && !model.isApplying());
    m_erase->setEnabled(model.maskHasPaint() && !model.isBusy() && !model.isOpening() && !model.isExporting());
    m_clearMask->setEnabled(model.maskHasPaint() && !model.isBusy());
    m_revert->setEnabled(model.edited() && !model.isBusy());
    m_compare->setEnabled(model.edited());
    m_compare->setChecked(model.compare());
    m_actualSize->setEnabled(model.hasImage());
    updatePrecisionAction();
}

void KestroApp::showShortcuts()
{
    // Every key of the menus, as the menus name the commands, so the list is
    // in the user's language and never out of step.
    QDialog dialog(m_window.get());
    dialog.setObjectName(QStringLiteral("shortcutsWindow"));
    dialog.setWindowTitle(tr("Keyboard Shortcuts"));
    auto* list = new QTreeWidget(&dialog);
    list->setObjectName(QStringLiteral("shortcutsList"));
    list->setAccessibleName(tr("Keyboard shortcuts"));
    list->setHeaderLabels({ tr("Command"), tr("Keys") });
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    for (QAction* menu : m_window->menuBar()->actions())
        for (QAction* action : menu->menu() ? menu->menu()->actions() : QList<QAction*>())
            if (!action->shortcuts().isEmpty()) {
                QStringList keys;
                for (const QKeySequence& key : action->shortcuts())
                    keys << key.toString(QKeySequence::NativeText);
                new QTreeWidgetItem(list, { QString(action->text()).remove(QLatin1Char('&')), keys.join(tr(", ")) });
            }
    list->resizeColumnToContents(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    dialog.resize(dialog.sizeHint().expandedTo({ 420, 480 }).boundedTo(m_window->screen()->availableSize()));
    dialog.exec();
}

void KestroApp::showAbout()
{
    QMessageBox box(QMessageBox::NoIcon, tr("About Kestro"),
        tr("<h3>Kestro %1</h3><p>Removes unwanted objects from photos: paint over them and the LaMa "
           "inpainting network fills the area, on this computer.</p>")
                .arg(QCoreApplication::applicationVersion())
            + tr("<p>Kestro is free software: you can redistribute it and/or modify it under the terms of the GNU "
                 "General Public License as published by the Free Software Foundation, either version 3 of the "
                 "License, or (at your option) any later version (GPL-3.0-or-later). It comes with ABSOLUTELY NO "
                 "WARRANTY. The licence's full text is under Show Details.</p>")
            + tr("<p>Website: <a href=\"%1\">%1</a></p>").arg(QStringLiteral(KESTRO_HOMEPAGE))
            + tr("<p>Erasing uses the LaMa network of Roman Suvorov et al., \"Resolution-robust Large Mask "
                 "Inpainting with Fourier Convolutions\" (WACV 2022), whose weights are published under the "
                 "Apache License 2.0 (Apache-2.0).</p>"),
        QMessageBox::Ok, m_window.get());
    box.setObjectName(QStringLiteral("aboutBox"));
    box.setIconPixmap(m_window->windowIcon().pixmap(64));
    box.setTextFormat(Qt::RichText);
    QFile licence(QStringLiteral(":/LICENSE"));
    if (licence.open(QIODevice::ReadOnly))
        box.setDetailedText(QString::fromUtf8(licence.readAll()));
    box.exec();
}
