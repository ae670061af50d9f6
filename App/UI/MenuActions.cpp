// The window's menu bar: the items of File, Edit, Image, View and Help with
// their keys, their enabled and checked states, and the two windows the Help
// menu opens. The menus keep no editing state: they call the model and follow
// its flags.

#include "MenuActions.h"

#include "ContentView.h"
#include "Mnemonics.h"
#include "Shortcuts.h"
#include "editor/KestroModel.h"
#include "network/Lama.h"
#include "network/PrecisionSetting.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

// Builds the menu bar's five menus once and keeps pointers to the items whose state changes later.
// A triggered item calls the model, the content view, the window or this object directly, and
// refresh() copies the model's flags back onto the kept items. Three states take other routes:
// Paste follows the clipboard, Full Screen follows the window's events, and the recent photos
// arrive through showRecentPhotos(). The menus must exist before refresh() runs, because it uses
// the kept pointers without checking them. Apart from Paste, the constructor sets no enabled state
// from the model, so items keep their defaults until the first refresh().
MenuActions::MenuActions(KestroModel& model, QMainWindow& window, ContentView& content, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_window(window)
    , m_content(content)
{
    // The Full Screen item follows the window however its state changed.
    m_window.installEventFilter(this);
    // The order of these calls is the order of the menus in the bar.
    createFileMenu();
    createEditMenu();
    createImageMenu();
    createViewMenu();
    createHelpMenu();
}

// Runs for every event of the window but acts only on a change of its state. setChecked() emits
// toggled, not triggered, so updating the tick does not run the item's own handler and set the
// window state again.
bool MenuActions::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window && event->type() == QEvent::WindowStateChange)
        m_fullScreen->setChecked(m_window.isFullScreen());
    // The base class returns false, so the window still handles the event itself.
    return QObject::eventFilter(watched, event);
}

// Rebuilds the submenu from nothing in the order of `paths`. An empty list leaves only the
// separator and a disabled Clear Recent.
void MenuActions::showRecentPhotos(const QStringList& paths)
{
    // Deletes the items of the previous list along with their connections, since the menu owns
    // them.
    m_recentMenu->clear();
    for (int index = 0; index < paths.size(); ++index) {
        const QString& path = paths[index];
        QAction* action = m_recentMenu->addAction(Mnemonics::numbered(index, QFileInfo(path).fileName()));
        // The item's text has only the file name, so two photos of the same name in different
        // folders are told apart by this tooltip.
        action->setToolTip(QDir::toNativeSeparators(path));
        action->setData(path);
        // The capture copies the string although `path` is a reference, so the item still works
        // once the caller's list is gone.
        connect(action, &QAction::triggered, this, [this, path] { Q_EMIT recentPhotoChosen(path); });
    }
    m_recentMenu->addSeparator();
    QAction* clear = m_recentMenu->addAction(tr("&Clear Recent"), this, &MenuActions::clearRecentRequested);
    clear->setObjectName(QStringLiteral("clearRecentMenuAction"));
    clear->setEnabled(!paths.isEmpty());
}

// Makes an item owned by `menu`, with a fixed object name that does not change with the language.
// `slot` may be a member function or a lambda; one that takes no argument drops the checked flag
// triggered carries. Passing the receiver to connect ends the connection when that object is
// destroyed. An empty shortcut list gives an item without keys.
template <typename Receiver, typename Slot>
QAction* MenuActions::addMenuAction(QMenu* menu, const char* objectName, const QString& title,
    const QList<QKeySequence>& shortcuts, Receiver* receiver, Slot slot)
{
    QAction* action = menu->addAction(title);
    action->setObjectName(QLatin1String(objectName));
    action->setShortcuts(shortcuts);
    connect(action, &QAction::triggered, receiver, slot);
    return action;
}

void MenuActions::createFileMenu()
{
    QMenu* menu = m_window.menuBar()->addMenu(tr("&File"));
    menu->setObjectName(QStringLiteral("fileMenu"));
    KestroModel* model = &m_model;
    addMenuAction(menu, "openMenuAction", tr("&Open…"), Shortcuts::open(), model, &KestroModel::openPanel);
    m_recentMenu = menu->addMenu(tr("Open &Recent"));
    m_recentMenu->setObjectName(QStringLiteral("recentMenu"));
    // Qt menus hide their items' tooltips by default, and here the tooltip carries the full path.
    m_recentMenu->setToolTipsVisible(true);
    // Files deleted or moved since are left out each time the menu opens.
    connect(m_recentMenu, &QMenu::aboutToShow, this, &MenuActions::recentMenuOpening);
    // Puts the disabled Clear Recent item in place before any paths are passed in.
    showRecentPhotos({});
    m_savePNG = addMenuAction(
        menu, "savePNGMenuAction", tr("&Save as PNG…"), Shortcuts::savePNG(), model, &KestroModel::savePNG);
    m_export = addMenuAction(
        menu, "exportMenuAction", tr("&Export…"), Shortcuts::exportPhoto(), model, &KestroModel::exportPhoto);
    m_export->setToolTip(tr("Export the result at the photo's full size"));
    menu->addSeparator();
    m_applyToOthers = addMenuAction(menu, "applyToOthersMenuAction", tr("&Apply Erases to Other Photos…"), {}, model,
        &KestroModel::applyToOtherPhotos);
    m_applyToOthers->setToolTip(tr("Replay this photo's erases on other photos of the same camera"));
    m_saveRecipe
        = addMenuAction(menu, "saveRecipeMenuAction", tr("Save Erase Re&cipe…"), {}, model, &KestroModel::saveRecipe);
    m_saveRecipe->setToolTip(tr("Save this photo's erases for kestro-erase --recipe"));
    menu->addSeparator();
    // Closes the window instead of quitting the application outright, so the window gets a close
    // event that a handler can still refuse.
    QAction* quit
        = addMenuAction(menu, "quitMenuAction", tr("&Quit"), Shortcuts::quit(), &m_window, &QMainWindow::close);
    // The explicit role lets macOS place the item in the application menu without guessing from
    // its translated text.
    quit->setMenuRole(QAction::QuitRole);
}

void MenuActions::createEditMenu()
{
    QMenu* menu = m_window.menuBar()->addMenu(tr("&Edit"));
    menu->setObjectName(QStringLiteral("editMenu"));
    // Undo and Redo are carried out by the content view, while refresh() enables them from the
    // model's canUndo() and canRedo().
    m_undo = addMenuAction(menu, "undoMenuAction", tr("&Undo"), Shortcuts::undo(), &m_content, &ContentView::undo);
    m_redo = addMenuAction(menu, "redoMenuAction", tr("&Redo"), Shortcuts::redo(), &m_content, &ContentView::redo);
    menu->addSeparator();
    m_copy = addMenuAction(
        menu, "copyMenuAction", tr("&Copy"), Shortcuts::copy(), &m_content, &ContentView::copyToClipboard);
    m_paste = addMenuAction(
        menu, "pasteMenuAction", tr("&Paste"), Shortcuts::paste(), &m_content, &ContentView::pasteFromClipboard);
    // Paste follows the clipboard alone, so it is asked only when the
    // clipboard changes, not on every change of the model.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &MenuActions::refreshPaste);
    // dataChanged reports only later changes, so what the clipboard already holds is looked at
    // once here.
    refreshPaste();
    menu->addSeparator();
    // The cast names the loadMask overload that takes no arguments.
    m_loadMask = addMenuAction(menu, "loadMaskMenuAction", tr("&Load Mask…"), {}, &m_model,
        static_cast<void (KestroModel::*)()>(&KestroModel::loadMask));
    m_loadMask->setToolTip(tr("Add a mask image of the photo's size to the painted mask"));
    m_saveMask = addMenuAction(menu, "saveMaskMenuAction", tr("Save &Mask…"), {}, &m_model, &KestroModel::saveMask);
    m_saveMask->setToolTip(tr("Save the painted mask as a PNG at the photo's full size, for kestro-erase"));
}

void MenuActions::createImageMenu()
{
    QMenu* menu = m_window.menuBar()->addMenu(tr("&Image"));
    menu->setObjectName(QStringLiteral("imageMenu"));
    KestroModel* model = &m_model;
    m_erase = addMenuAction(
        menu, "eraseMenuAction", tr("&Erase Masked Area"), Shortcuts::erase(), model, &KestroModel::erase);
    m_clearMask = addMenuAction(
        menu, "clearMaskMenuAction", tr("&Clear Mask"), Shortcuts::clearMask(), model, &KestroModel::clearMask);
    m_revert
        = addMenuAction(menu, "revertMenuAction", tr("&Revert to Original"), {}, model, &KestroModel::revertToOriginal);
    menu->addSeparator();
    // triggered passes the state after the click, so the model is given the new value, not told to
    // flip its own. refresh() later sets the tick from the model again.
    m_compare = addMenuAction(menu, "compareMenuAction", tr("Co&mpare"), Shortcuts::compare(), model,
        [model](bool checked) { model->setCompare(checked); });
    m_compare->setCheckable(true);
    menu->addSeparator();
    // Zoom In, Zoom Out and Fit to Window are not kept in members, so refresh() never disables
    // them and their calls can reach the model with no photo open.
    addMenuAction(menu, "zoomInMenuAction", tr("Zoom &In"), Shortcuts::zoomIn(), model, &KestroModel::zoomIn);
    addMenuAction(menu, "zoomOutMenuAction", tr("Zoom &Out"), Shortcuts::zoomOut(), model, &KestroModel::zoomOut);
    addMenuAction(menu, "fitMenuAction", tr("&Fit to Window"), Shortcuts::fit(), model, &KestroModel::fitToWindow);
    m_actualSize = addMenuAction(menu, "actualSizeMenuAction", tr("&Actual Size"), Shortcuts::actualSize(), &m_content,
        &ContentView::showActualSize);
    menu->addSeparator();
    addPrecisionAction(menu);
}

void MenuActions::createViewMenu()
{
    QMenu* menu = m_window.menuBar()->addMenu(tr("&View"));
    menu->setObjectName(QStringLiteral("viewMenu"));
    // Only the full-screen bit of the current state changes. A maximized window becomes maximized
    // plus full screen, and clearing the bit leaves it maximized again.
    m_fullScreen = addMenuAction(menu, "fullScreenMenuAction", tr("&Full Screen"), Shortcuts::fullScreen(), this,
        [this](bool on) { m_window.setWindowState(m_window.windowState().setFlag(Qt::WindowFullScreen, on)); });
    m_fullScreen->setCheckable(true);
}

void MenuActions::addPrecisionAction(QMenu* menu)
{
    QAction* action = menu->addAction(tr("Full-&Precision Erasing"));
    action->setObjectName(QStringLiteral("fullPrecisionMenuAction"));
    action->setCheckable(true);
    // A first value from the saved choice; refresh() replaces it with the precision in use.
    action->setChecked(PrecisionSetting::savedPrecision() == LamaPrecision::Full);
    // A choice by the user, never one the item shows on its own.
    connect(action, &QAction::triggered, this, [this](bool fullPrecision) {
        PrecisionSetting::saveFullPrecision(fullPrecision);
        m_model.setFullPrecision(fullPrecision);
        // Comes after both calls because it reads the saved reason and the precision in use. The
        // click has already flipped the tick, and this puts it right if the precision did not
        // follow.
        updatePrecisionAction();
    });
    m_fullPrecision = action;
    // The item's tooltip says which precision erasing uses, and why.
    menu->setToolTipsVisible(true);
}

// Without native bfloat16, and on a network that cannot run in it, every
// erase runs at full precision: the item shows it, checked, and there is
// nothing to choose. The choice made stays for another network.
void MenuActions::updatePrecisionAction()
{
    const bool choosable = Lama::hasNativeBFloat16() && !m_model.precisionFallback();
    m_fullPrecision->setEnabled(choosable);
    // When there is no choice, the first operand alone sets the tick, whatever Lama::precision()
    // says. Otherwise the tick is set just when that precision is Full. setChecked() does not emit
    // triggered, so nothing is saved here and the user's choice survives.
    m_fullPrecision->setChecked(!choosable || Lama::precision() == LamaPrecision::Full);
    m_fullPrecision->setToolTip(
        PrecisionSetting::describe(Lama::precision(), PrecisionSetting::savedReason(), m_model.precisionFallback()));
}

void MenuActions::createHelpMenu()
{
    QMenu* menu = m_window.menuBar()->addMenu(tr("&Help"));
    menu->setObjectName(QStringLiteral("helpMenu"));
    addMenuAction(menu, "shortcutsMenuAction", tr("&Keyboard Shortcuts"), Shortcuts::keyboardShortcuts(), this,
        &MenuActions::showShortcuts);
    QAction* about = addMenuAction(menu, "aboutMenuAction", tr("&About Kestro"), {}, this, &MenuActions::showAbout);
    about->setMenuRole(QAction::AboutRole);
}

// Works out each state afresh from the model, so it can be called after any change and repeated
// without effect. Paste, the recent photos and Full Screen are left alone, as they have their own
// updates.
void MenuActions::refresh()
{
    const KestroModel& model = m_model;
    m_undo->setEnabled(model.canUndo() && !model.isBusy());
    m_redo->setEnabled(model.canRedo() && !model.isBusy());
    m_copy->setEnabled(model.hasImage());
    m_savePNG->setEnabled(model.hasImage());
    // Export needs a photo and none of the four activities running. During an export, for example,
    // Export, Apply and Erase are disabled while Save as PNG stays enabled.
    m_export->setEnabled(
        model.hasImage() && !model.isBusy() && !model.isExporting() && !model.isOpening() && !model.isApplying());
    // Both the recipe and Apply need at least one entry in passMasks(). Saving the recipe stays
    // possible while the model is busy; applying does not.
    const bool hasPasses = model.hasImage() && !model.passMasks().isEmpty();
    m_saveRecipe->setEnabled(hasPasses);
    m_loadMask->setEnabled(model.hasImage() && !model.isBusy());
    m_saveMask->setEnabled(model.maskHasPaint() && !model.isBusy());
    m_applyToOthers->setEnabled(hasPasses && !model.isBusy() && !model.isExporting() && !model.isApplying());
    m_erase->setEnabled(model.maskHasPaint() && !model.isBusy() && !model.isOpening() && !model.isExporting());
    m_clearMask->setEnabled(model.maskHasPaint() && !model.isBusy());
    m_revert->setEnabled(model.edited() && !model.isBusy());
    m_compare->setEnabled(model.edited());
    // The tick follows the model even when the comparison was switched elsewhere. setChecked()
    // does not emit triggered, so setCompare() is not called back from here.
    m_compare->setChecked(model.compare());
    m_actualSize->setEnabled(model.hasImage());
    updatePrecisionAction();
}

// Does not look at the model, so Paste can be enabled with no photo open or while an erase runs.
void MenuActions::refreshPaste()
{
    m_paste->setEnabled(ContentView::clipboardHoldsPhoto());
}

// Reads the live menu bar each time it opens, so a new item with a shortcut appears without any
// change here. The dialog is modal and lives on the stack; its widgets are its children and go
// with it on return.
void MenuActions::showShortcuts()
{
    // Every key of the menus, as the menus name the commands, so the list is
    // in the user's language and never out of step.
    QDialog dialog(&m_window);
    dialog.setObjectName(QStringLiteral("shortcutsWindow"));
    dialog.setWindowTitle(tr("Keyboard Shortcuts"));
    auto* list = new QTreeWidget(&dialog);
    list->setObjectName(QStringLiteral("shortcutsList"));
    list->setAccessibleName(tr("Keyboard shortcuts"));
    list->setHeaderLabels({ tr("Command"), tr("Keys") });
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // Goes one level deep: items inside a submenu such as Open Recent are not listed. A bar entry
    // without a menu counts as an empty list.
    for (QAction* menu : m_window.menuBar()->actions())
        for (QAction* action : menu->menu() ? menu->menu()->actions() : QList<QAction*>())
            if (!action->shortcuts().isEmpty()) {
                QStringList keys;
                for (const QKeySequence& key : action->shortcuts())
                    keys << key.toString(QKeySequence::NativeText);
                // One row for each command, with all its keys joined in the second column. The
                // list given as parent takes ownership of the row.
                new QTreeWidgetItem(list, { Mnemonics::visibleText(action->text()), keys.join(tr(", ")) });
            }
    list->resizeColumnToContents(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    buttons->button(QDialogButtonBox::Close)->setText(tr("&Close"));
    // A Close button has the reject role, so its click arrives as rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    // The screen limit is applied last so that it wins over the minimum. A hint of 300 by 600 on
    // an available area of 1280 by 560 grows to 420 by 600, then shrinks to 420 by 560.
    dialog.resize(dialog.sizeHint().expandedTo({ 420, 480 }).boundedTo(m_window.screen()->availableSize()));
    dialog.exec();
}

void MenuActions::showAbout()
{
    // Each arg() applies only to the string right before it, so the version and the website both
    // use %1 without clashing. The single website argument fills both places in its link.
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
        QMessageBox::Ok, &m_window);
    box.setObjectName(QStringLiteral("aboutBox"));
    box.setIconPixmap(m_window.windowIcon().pixmap(64));
    box.setTextFormat(Qt::RichText);
    // The licence is read from the program's built-in Qt resources. If it cannot be opened, the
    // box still appears, only without that text.
    QFile licence(QStringLiteral(":/LICENSE"));
    if (licence.open(QIODevice::ReadOnly))
        Mnemonics::setDetailedText(box, QString::fromUtf8(licence.readAll()));
    // The button exists because Ok was passed to the constructor. Setting its text here takes the
    // label from the application's own translations.
    box.button(QMessageBox::Ok)->setText(tr("&OK"));
    box.exec();
}
