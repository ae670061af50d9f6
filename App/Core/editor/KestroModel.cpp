// The editor's document: the photo as opened and as edited, the brush mask,
// the erase job and its undo history, the network's warm-up and precision
// messages, the comparison and the view, and saving a PNG. Opening runs
// through PhotoOpening, exporting through PhotoExporter, the recipe and
// applying it to other photos through PassReplayer, and mask files through
// MaskFiles; the model keeps the state all of them change.

#include "editor/KestroModel.h"

#include "editor/MaskFiles.h"
#include "editor/MaskStore.h"
#include "editor/PassReplayer.h"
#include "editor/PhotoExporter.h"
#include "editor/PhotoOpening.h"
#include "editor/TaskBarrier.h"
#include "erase/Inpainter.h"
#include "image/ImageCodec.h"
#include "network/Lama.h"
#include "network/LamaKernels.h"
#include "network/NetworkThread.h"
#include "platform/FileChooser.h"
#include "platform/GuiThread.h"
#include "provisioning/LamaSource.h"
#include "provisioning/ModelManager.h"

#include <QCoreApplication>
#include <QPointer>

#include <QDir>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <utility>

namespace {

// Equal bytes, with a shortcut for the common case of one shared buffer.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    return a.constData() == b.constData() || std::memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// The displayed image of a photo. An opaque photo (every fourth byte 255, as
// decoding and erasing make them) is shown straight from its shared bytes:
// the image holds a reference, so a later write to any copy of the photo
// detaches that copy and never reaches the image, and the history's photos
// cost no second buffer each time one is shown. `knownOpaque` skips the scan
// where the caller can tell (an erase keeps the alpha of its photo).
QImage displayImage(const PixelImage& photo, bool knownOpaque = false)
{
    const qint64 size = photo.width * photo.height * 4;
    if (photo.width <= 0 || photo.height <= 0 || photo.width > INT_MAX / 4 || photo.height > INT_MAX
        || photo.data.size() != size)
        return photo.makeQImage();
    const auto* bytes = reinterpret_cast<const uchar*>(photo.data.constData());
    for (qint64 i = 3; !knownOpaque && i < size; i += 4) {
        if (bytes[i] != 255)
            return photo.makeQImage();
    }
    auto* keep = new QByteArray(photo.data);
    QImage image(
        reinterpret_cast<const uchar*>(keep->constData()), int(photo.width), int(photo.height),
        qsizetype(photo.width * 4), QImage::Format_RGBX8888, [](void* held) { delete static_cast<QByteArray*>(held); },
        keep);
    if (image.isNull()) {
        delete keep;
        return photo.makeQImage();
    }
    image.setColorSpace(sRGB());
    return image;
}

// Why the network cannot erase now, by the manager's state.
QString networkMessage(const ModelManager::State& state)
{
    switch (state.kind) {
    case ModelManager::State::Loading:
        return QCoreApplication::translate("Kestro", "The model is still loading. Try again in a moment.");
    case ModelManager::State::Failed:
        return state.failure;
    case ModelManager::State::NotDownloaded:
    case ModelManager::State::Downloading:
    case ModelManager::State::Ready: // ready, yet without a network
        break;
    }
    return QCoreApplication::translate(
        "Kestro", "Download the inpainting model first (see the banner above the canvas).");
}

} // namespace

KestroModel::KestroModel(QObject* parent)
    : KestroModel(std::make_unique<ModelManager>(LamaSource::standard(), ModelManager::defaultDataFolder()),
        LamaSource::standard().sha256, parent)
{ }

KestroModel::KestroModel(const LamaSource& source, const QString& dataFolder, QObject* parent)
    : KestroModel(std::make_unique<ModelManager>(source, dataFolder), source.sha256, parent)
{ }

KestroModel::KestroModel(std::unique_ptr<ModelManager> manager, QByteArray pinnedDigest, QObject* parent)
    : QObject(parent)
    , m_lama(std::move(manager))
    , m_opening(std::make_unique<PhotoOpening>(
          this, [this](const Opened& opened, const PhotoSource& source) { finishOpen(opened, source); }))
    , m_exporter(std::make_unique<PhotoExporter>(this,
          PhotoExporter::Callbacks {
              [this](const PhotoExport::Progress& progress) { assign(m_exportProgress, progress); },
              [this](const PhotoExport::Outcome& outcome, const QString& path) { finishExport(outcome, path); } }))
    , m_passReplayer(std::make_unique<PassReplayer>(*this, std::move(pinnedDigest)))
    , m_maskFiles(std::make_unique<MaskFiles>(*this))
{
    connect(m_lama.get(), &ModelManager::changed, this, &KestroModel::warmUpNewNetwork);
    warmUpNewNetwork();
    NetworkThread::instance().setIdleTask(idleMemoryDelay, &LamaKernels::releaseKeptMemory);
}

KestroModel::~KestroModel()
{
    // The manager goes before this object's signals do.
    disconnect(m_networkWatch);
}

// The runtime's first run at the working size builds its kernels and memory
// for it, which made an erase pressed at once take 1.4–1.7 times a later one.
// That run goes behind ready, on the network thread; whatever is posted there
// meanwhile (the user's erase) stops it after at most a layer, so it never
// makes anyone wait, and what it built by then is kept.
void KestroModel::warmUpNewNetwork()
{
    const std::shared_ptr<LamaNetwork> network = m_lama->model();
    if (!network || m_lama->state().kind != ModelManager::State::Ready || network == m_warmedUp.lock())
        return;
    if (m_precisionFallback && m_fallenBack.lock() != network)
        assign(m_precisionFallback, std::optional<QString>());
    m_warmedUp = network;
    NetworkThread::instance().post([self = QPointer<KestroModel>(this), network] {
        Lama::warmUp(*network, [] { return NetworkThread::instance().hasWaitingTask(); });
        postToGuiThread(std::move(self), [network](KestroModel& model) { model.noticeFallback(network); });
    });
}

void KestroModel::noticeFallback(const std::shared_ptr<LamaNetwork>& network)
{
    if (m_precisionFallback || network != m_lama->model())
        return;
    const std::optional<QString> reason = Lama::fullPrecisionReason(*network);
    if (!reason)
        return;
    m_fallenBack = network;
    assign(m_precisionFallback, reason);
    setMessage(QCoreApplication::translate("Kestro", "Erasing at full precision: ") + *reason);
}

void KestroModel::setFullPrecision(bool fullPrecision)
{
    const LamaPrecision precision = fullPrecision ? LamaPrecision::Full : LamaPrecision::BFloat16;
    if (Lama::precision() == precision)
        return;
    Lama::setPrecision(precision);
    m_warmedUp.reset();
    warmUpNewNetwork();
}

void KestroModel::setMessage(std::optional<QString> message)
{
    disconnect(m_networkWatch);
    assign(m_message, std::move(message));
}

void KestroModel::setNetworkMessage()
{
    const ModelManager::State state = m_lama->state();
    setMessage(networkMessage(state));
    // Download progress changes nothing the message says; a new state does.
    m_networkWatch = connect(m_lama.get(), &ModelManager::changed, this, [this, state] {
        if (m_lama->state() != state)
            setMessage(std::nullopt);
    });
}

void KestroModel::setEdited(bool edited)
{
    assign(m_edited, edited);
    if (!edited)
        assign(m_compare, false);
}

void KestroModel::setBrushSize(double size)
{
    assign(m_brushSize, size);
}
void KestroModel::setFeather(double feather)
{
    assign(m_feather, feather);
}
void KestroModel::setCompare(bool compare)
{
    assign(m_compare, compare);
}

void KestroModel::requestRedraw() const
{
    if (m_redraw)
        m_redraw();
}

// --- Undo history ---------------------------------------------------------

bool KestroModel::beginStroke()
{
    if (!m_hasImage || m_isBusy || m_compare)
        return false;
    pushUndo();
    assign(m_maskHasPaint, true);
    return true;
}

void KestroModel::endUnpaintStroke()
{
    refreshFlags();
}

void KestroModel::undo()
{
    step(m_undoStack, m_redoStack);
}

void KestroModel::redo()
{
    step(m_redoStack, m_undoStack);
}

// Takes the last record of `from`, keeps the state being left in `to` and
// makes the record the present state.
void KestroModel::step(std::vector<Snapshot>& from, std::vector<Snapshot>& to)
{
    if (m_isBusy || from.empty() || !m_current || !m_mask)
        return;
    const Snapshot record = std::move(from.back());
    from.pop_back();
    to.push_back(Snapshot { *m_current, m_mask->gray(), m_passMasks });
    if (apply(record))
        return;
    // The history stays as it was, so the step can be seen to fail again.
    to.pop_back();
    from.push_back(record);
    refreshFlags();
}

void KestroModel::clearMask()
{
    if (m_isBusy || !m_mask || !m_mask->hasPaint())
        return;
    pushUndo();
    m_mask->clear();
    refreshFlags();
    Q_EMIT maskRewritten();
    requestRedraw();
}

void KestroModel::revertToOriginal()
{
    if (m_isBusy || !m_original || !m_edited)
        return;
    pushUndo();
    m_current = m_original;
    m_currentImage = m_originalImage;
    m_passMasks.clear();
    if (m_mask)
        m_mask->clear();
    setEdited(false);
    refreshFlags();
    Q_EMIT maskRewritten();
    requestRedraw();
}

void KestroModel::pushUndo()
{
    if (!m_current || !m_mask)
        return;
    m_undoStack.push_back(Snapshot { *m_current, m_mask->gray(), m_passMasks });
    if (m_undoStack.size() > size_t(maxUndo))
        m_undoStack.erase(m_undoStack.begin());
    m_redoStack.clear();
    refreshFlags();
}

void KestroModel::refreshFlags()
{
    assign(m_canUndo, !m_undoStack.empty());
    assign(m_canRedo, !m_redoStack.empty());
    assign(m_maskHasPaint, m_mask && m_mask->hasPaint());
}

bool KestroModel::apply(const Snapshot& snapshot)
{
    // First, so that a record that does not fit changes nothing.
    if (m_mask && !m_mask->set(snapshot.mask)) {
        setMessage(
            QCoreApplication::translate("Kestro", "Couldn't go back to that step: its mask doesn't fit the photo."));
        return false;
    }
    const bool photoChanged = !m_current || !sameBytes(m_current->data, snapshot.image.data);
    m_current = snapshot.image;
    m_passMasks = snapshot.passes;
    // Undoing a stroke leaves the photo alone and costs no conversion.
    if (photoChanged)
        m_currentImage = displayImage(snapshot.image);
    setEdited(!m_original || !sameBytes(m_original->data, snapshot.image.data));
    refreshFlags();
    Q_EMIT maskRewritten();
    requestRedraw();
    return true;
}

// --- Erase ----------------------------------------------------------------

void KestroModel::erase()
{
    // The photo is about to be replaced while an open runs.
    if (m_isBusy || m_isOpening || !m_current || !m_mask || !m_mask->hasPaint())
        return;
    // Both run on the network thread, and the export's progress counts
    // passes known at its start.
    if (m_isExporting) {
        setMessage(QCoreApplication::translate("Kestro", "An export is running. Erase again when it's done."));
        return;
    }
    if (m_isApplying) {
        setMessage(QCoreApplication::translate(
            "Kestro", "The erases are being applied to other photos. Erase again when it's done."));
        return;
    }
    const std::shared_ptr<LamaNetwork> network = m_lama->model();
    const ModelManager::State state = m_lama->state();
    if (!network || state.kind != ModelManager::State::Ready) {
        setNetworkMessage();
        return;
    }
    pushUndo();
    // Shared with the store until its next stamp, which then detaches: the
    // job's bytes never change under it.
    const QByteArray maskBytes = m_mask->gray();
    m_erasingNetwork = m_passReplayer->networkDigest();
    assign(m_isBusy, true);
    assign(m_progress, 0.0);
    setMessage(std::nullopt);
    startEraseJob(PixelImage(m_current->width, m_current->height, m_current->data), maskBytes, network);
}

// The job works on its own copies and never touches the model; its result
// comes back to the GUI thread, where the model may be gone by then.
void KestroModel::startEraseJob(PixelImage photo, QByteArray mask, std::shared_ptr<LamaNetwork> network)
{
    // On the network's own thread, where the runtime's threads and kernels
    // are already made: a pool thread would make them again for every erase.
    NetworkThread::instance().post([self = QPointer<KestroModel>(this), photo = std::move(photo),
                                       mask = std::move(mask), network = std::move(network)]() mutable {
        struct Erased {
            EraseResult result;
            EraseReplay::KeptMask pass;
        };
        Erased erased = TaskBarrier::run(
            [&]() -> Erased {
                EraseResult result = Inpainter::attempt(photo, mask, *network);
                if (!std::holds_alternative<PixelImage>(result))
                    return { std::move(result), {} };
                // Cropped here: a scan of the whole mask, which the GUI thread
                // would pay for before the result shows.
                EraseReplay::KeptMask pass = EraseReplay::keep(mask, photo.width, photo.height);
                return { std::move(result), std::move(pass) };
            },
            [](const QString& reason) {
                return Erased { EraseResult(reason), {} };
            });
        postToGuiThread(std::move(self), [erased = std::move(erased), network](KestroModel& model) {
            const EraseResult& result = erased.result;
            model.finishErase(result, erased.pass);
            // A failed erase keeps its own message.
            if (std::holds_alternative<PixelImage>(result))
                model.noticeFallback(network);
        });
    });
}

void KestroModel::finishErase(const EraseResult& result, const EraseReplay::KeptMask& pass)
{
    if (const auto* failure = std::get_if<QString>(&result)) {
        setMessage(QCoreApplication::translate("Kestro", "Erasing failed: ") + *failure);
        assign(m_isBusy, false);
        if (!m_undoStack.empty())
            m_undoStack.pop_back();
        refreshFlags();
        return;
    }
    const PixelImage& photo = std::get<PixelImage>(result);
    // The erase leaves alpha as it was: a photo shown straight from its bytes
    // before is opaque after, and a 3072 × 3072 scan of it costs 10 ms.
    const bool wasOpaque
        = m_current && m_currentImage.constBits() == reinterpret_cast<const uchar*>(m_current->data.constData());
    m_current = photo;
    m_currentImage = displayImage(photo, wasOpaque);
    // Kept in the grid the photo's file stores, with the network that made it.
    EraseReplay::KeptMask kept = EraseReplay::stored(pass, m_source.size.orientation);
    kept.network = std::exchange(m_erasingNetwork, QByteArray());
    m_passMasks.append(std::move(kept));
    if (m_mask)
        m_mask->clear();
    assign(m_isBusy, false);
    assign(m_progress, 1.0);
    setEdited(true);
    assign(m_passes, m_passes + 1);
    refreshFlags();
    Q_EMIT maskRewritten();
    requestRedraw();
}

// --- Import and export ----------------------------------------------------

void KestroModel::openPanel()
{
    if (!m_fileChooser)
        return;
    if (const std::optional<QString> path = m_fileChooser->chooseImageToOpen())
        load(*path);
}

void KestroModel::load(const QString& path)
{
    // Checked before decoding: a photo cannot be replaced under a running
    // erase, and nothing else may change then either.
    if (m_isBusy)
        return;
    startOpen(PhotoOpening::ofFile(path));
}

void KestroModel::loadData(const QByteArray& bytes)
{
    if (m_isBusy)
        return;
    startOpen(PhotoOpening::ofData(bytes));
}

void KestroModel::startOpen(PhotoOpening::Decode decode)
{
    assign(m_isOpening, true);
    m_opening->start(std::move(decode));
}

void KestroModel::finishOpen(const Opened& opened, const PhotoSource& source)
{
    // Told once the photo is in: a photo that leaves every flag as the one
    // before had no notification of its own, and the window kept the old
    // title and size.
    m_isOpening = false;
    // Erasing waits for an open to end, but stay safe: never replace the
    // photo under a running erase.
    if (!m_isBusy)
        install(opened, source);
    Q_EMIT changed();
}

void KestroModel::install(const Opened& opened, const PhotoSource& source)
{
    if (const auto* failure = std::get_if<QString>(&opened)) {
        setMessage(*failure);
        return;
    }
    const PixelImage& photo = std::get<PixelImage>(opened);
    m_source = source;
    m_passMasks.clear();
    m_original = photo;
    m_current = photo;
    m_originalImage = displayImage(photo);
    m_currentImage = m_originalImage;
    m_mask = std::make_unique<MaskStore>(photo.width, photo.height);
    m_undoStack.clear();
    m_redoStack.clear();
    m_zoom = 1.0;
    m_pan = QPointF(0, 0);
    m_compareSplit = 0.5;
    assign(m_hasImage, true);
    assign(m_compare, false);
    assign(m_edited, false);
    assign(m_passes, qint64(0));
    setMessage(std::nullopt);
    refreshFlags();
    Q_EMIT maskRewritten();
    requestRedraw();
}

void KestroModel::savePNG()
{
    if (m_currentImage.isNull() || !m_current || !m_fileChooser)
        return;
    // Taken before the dialog: an erase that completes while it is open
    // must not change what this save writes.
    const PixelImage photo = *m_current;
    const std::optional<QString> path = m_fileChooser->choosePNGDestination(QStringLiteral("Kestro.png"));
    if (!path)
        return;
    QString reason;
    const std::optional<ImageCodec::EncodeError> error = ImageCodec::encodePNG(photo, *path, &reason);
    if (!error) {
        Q_EMIT saved(*path);
        return;
    }
    const QString shown = QDir::toNativeSeparators(*path);
    if (*error == ImageCodec::EncodeError::CannotCreate)
        setMessage(reason.isEmpty()
                ? QCoreApplication::translate("Kestro", "Couldn't create the PNG file %1.").arg(shown)
                : QCoreApplication::translate("Kestro", "Couldn't create the PNG file %1: %2.").arg(shown, reason));
    else
        setMessage(reason.isEmpty()
                ? QCoreApplication::translate("Kestro", "Saving %1 failed.").arg(shown)
                : QCoreApplication::translate("Kestro", "Saving %1 failed: %2.").arg(shown, reason));
}

void KestroModel::exportPhoto()
{
    if (!m_hasImage || !m_current || !m_fileChooser || m_isExporting || m_isOpening || m_isApplying)
        return;
    if (m_isBusy) {
        setMessage(QCoreApplication::translate("Kestro", "An erase is running. Export when it's done."));
        return;
    }
    // A photo the editor did not shrink is written as it is, with no replay.
    const bool replays = m_current->width != m_source.size.width || m_current->height != m_source.size.height;
    if (replays && !m_passReplayer->mayReplayPasses())
        return;
    // Taken before the dialog, as a save takes its photo.
    PhotoExport::Job job { m_source, *m_current, m_passMasks, m_lama->model(), QString() };
    const std::optional<QString> path = m_fileChooser->chooseExportDestination(PhotoExport::proposedName(m_source));
    if (!path || m_isExporting)
        return;
    // The window took commands while the dialog was open.
    if (m_isBusy) {
        setMessage(QCoreApplication::translate("Kestro", "An erase is running. Export when it's done."));
        return;
    }
    job.destination = *path;
    assign(m_exportProgress, PhotoExport::Progress { PhotoExport::Progress::Reading, 0, int(job.passes.size()) });
    assign(m_exportCancelling, false);
    assign(m_isExporting, true);
    m_exporter->start(std::move(job));
}

void KestroModel::cancelExport()
{
    if (!m_isExporting || !m_exporter->cancel())
        return;
    assign(m_exportCancelling, true);
}

void KestroModel::finishExport(const PhotoExport::Outcome& outcome, const QString& path)
{
    assign(m_exportCancelling, false);
    assign(m_isExporting, false);
    if (const auto* failure = std::get_if<QString>(&outcome))
        setMessage(*failure);
    else if (std::holds_alternative<PhotoExport::Written>(outcome))
        Q_EMIT exported(path);
}

// --- View steps -----------------------------------------------------------

void KestroModel::zoomIn()
{
    m_zoom = std::clamp(m_zoom * 1.25, minimumZoom, maximumZoom);
    requestRedraw();
}

void KestroModel::zoomOut()
{
    m_zoom = std::clamp(m_zoom * 0.8, minimumZoom, maximumZoom);
    requestRedraw();
}

void KestroModel::fitToWindow()
{
    m_zoom = 1.0;
    m_pan = QPointF(0, 0);
    requestRedraw();
}
