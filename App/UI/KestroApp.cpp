// The application object: it builds the window around the content view and
// the menus, answers the model's file questions (asking first about unsaved
// edits), places the window, and keeps the settings and the recent photos
// between runs.

#include "KestroApp.h"

#include "ApplyProgress.h"
#include "ContentView.h"
#include "DialogFileChooser.h"
#include "MenuActions.h"
#include "PhotoDocument.h"
#include "editor/KestroModel.h"
#include "network/Lama.h"
#include "network/PrecisionSetting.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLockFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QToolBar>
#include <QUrl>

#include <cmath>

namespace {

// The one settings file of the editor (and of its command-line companion).
struct Settings : QSettings {
    Settings()
        : QSettings(QStringLiteral("Kestro"), QStringLiteral("Kestro"))
    { }
};

// restoreSettings and saveSettings share these keys. A changed string leaves the value stored
// under the old one unread, so the user loses that setting.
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
    // A missing key yields an invalid value, for which ok turns false. The finite check is needed
    // besides the range, because a NaN passes both comparisons.
    const double value = settings.value(key).toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

// Keeps the order of the paths, which is what makes the recent list run from newest to oldest;
// folders are dropped along with missing files.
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

    // The window owns it.
    new ApplyProgress(*m_model, m_window.get());
    // A photo, a mask or a recipe saved: the status line names the file.
    const auto showSaved
        = [this](const QString& path) { m_content->showNotice(tr("Saved %1.").arg(QFileInfo(path).fileName())); };
    connect(m_model.get(), &KestroModel::maskSaved, this, showSaved);
    connect(m_model.get(), &KestroModel::recipeSaved, this, showSaved);
    m_menus = new MenuActions(*m_model, *m_window, *m_content, this);
    connect(m_menus, &MenuActions::recentMenuOpening, this, &KestroApp::fillRecentMenu);
    connect(m_menus, &MenuActions::recentPhotoChosen, this, &KestroApp::openPath);
    connect(m_menus, &MenuActions::clearRecentRequested, this, &KestroApp::clearRecentPhotos);
    connect(m_model.get(), &KestroModel::changed, m_menus, &MenuActions::refresh);
    connect(m_document, &PhotoDocument::changed, this, &KestroApp::updateTitle);
    connect(m_document, &PhotoDocument::opened, this, &KestroApp::addRecentPhoto);
    connect(m_document, &PhotoDocument::saved, this, showSaved);
    connect(m_document, &PhotoDocument::exported, this,
        [this](const QString& path) { m_content->showNotice(tr("Exported %1.").arg(QFileInfo(path).fileName())); });
    restoreSettings();
    m_menus->refresh();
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

// The given dialogs are not owned: the caller keeps them alive until they are replaced or this
// object is destroyed.
void KestroApp::setDialogs(FileChooser* dialogs)
{
    m_dialogs = dialogs ? dialogs : m_chooser.get();
}

// The question about unsaved edits comes before the dialog, and a refusal looks to the model just
// like a cancelled dialog. The document hears of a path only when one was chosen.
std::optional<QString> KestroApp::chooseImageToOpen()
{
    if (!maySetAsidePhoto())
        return std::nullopt;
    const std::optional<QString> path = m_dialogs->chooseImageToOpen();
    if (path)
        m_document->expect(*path);
    return path;
}

// The document is told before the dialog opens, so beginSave has run even when the user then
// cancels. chooseExportDestination works the same way with beginExport, which keeps the two kinds
// of writing apart.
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
    QPushButton* save = box.addButton(tr("&Save…"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(tr("&Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(tr("&Cancel"), QMessageBox::RejectRole);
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
    QPushButton* quit = box.addButton(tr("&Quit"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(tr("&Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == quit;
}

bool KestroApp::eventFilter(QObject* watched, QEvent* event)
{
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

// Used by the recent items. It hands the path straight to the model without chooseImageToOpen, so
// it makes the same check and the same call to expect itself.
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

// The values reach the file at the latest when the local settings object is destroyed at the end.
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
    // One absolute spelling lets removeAll find the earlier entry, and it still holds when the
    // next run starts in another folder. Links are not resolved, so a link and its target stay two
    // entries.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Removing before prepending moves a known photo to the front: opening c with a, b, c listed
    // gives c, a, b.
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
    m_menus->showRecentPhotos(m_recentPhotos);
}

void KestroApp::clearRecentPhotos()
{
    m_recentPhotos.clear();
    // Stored at once, so the cleared photos do not come back if the program ends without a regular
    // close.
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
    // A bare name is resolved against the current folder. Assuming a local file keeps a name such
    // as photo.jpg, when no such file exists, from being taken for a web host.
    const QUrl url = QUrl::fromUserInput(argument, QDir::currentPath(), QUrl::AssumeLocalFile);
    QMimeData data;
    // Only local files are opened; anything else is handed over as a file name
    // the model cannot read, so the user is told rather than left guessing.
    data.setUrls({ url.isLocalFile() ? url : QUrl::fromLocalFile(argument) });
    m_content->handleDrop(data);
}
