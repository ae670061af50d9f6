#pragma once

#include "editor/ApplyToPhotos.h"
#include "editor/MaskFiles.h"
#include "editor/PassReplayer.h"
#include "editor/PhotoExport.h"
#include "editor/PhotoOpening.h"
#include "erase/EraseRecipe.h"
#include "erase/Inpainter.h"
#include "image/ImageCodec.h"
#include "image/PixelImage.h"
#include "platform/FileChooser.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class FileChooser;
class LamaNetwork;
class MaskStore;
class ModelManager;
class PhotoExporter;
struct LamaSource;

// One undo record: a photo and a copy of its mask bytes, both shared, and
// the masks of the erase passes that made the photo from the one opened,
// which an export replays: each only the box of its paint (a stroke's few
// kilobytes, not the 9 MiB of a whole mask), the list shared between records.
struct Snapshot {
    PixelImage image;
    QByteArray mask;
    QList<EraseReplay::KeptMask> passes;
};

// The one model object of the window: the photo as opened and as edited, the
// mask, the view state, the undo history and the commands that change them.
// GUI thread only. Every change of an observable property emits changed();
// plain fields (zoom, pan, compareSplit, pictures, mask pixels) reach the
// screen through the redraw callback instead.
class KestroModel : public QObject {
    Q_OBJECT

public:
    static constexpr int maxUndo = 20;
    static constexpr double minimumZoom = 0.1;
    static constexpr double maximumZoom = 40;
    // After this long without network work, the memory kept for the next
    // forward (about 0.4 GB for Big LaMa) goes back to the system. An erase
    // after that pays its page faults again, about a tenth of a forward.
    static constexpr std::chrono::seconds idleMemoryDelay { 30 };

    // The manager gets the standard network source and data folder.
    explicit KestroModel(QObject* parent = nullptr);
    // For tests: the manager fetches from `source` into `dataFolder`.
    KestroModel(const LamaSource& source, const QString& dataFolder, QObject* parent = nullptr);
    ~KestroModel() override;

    // Observable properties.
    bool hasImage() const { return m_hasImage; }
    double brushSize() const { return m_brushSize; }
    void setBrushSize(double size);
    double feather() const { return m_feather; }
    void setFeather(double feather);
    bool isBusy() const { return m_isBusy; }
    // A photo is being decoded off the GUI thread; the editor's state
    // changes only when it is done.
    bool isOpening() const { return m_isOpening; }
    double progress() const { return m_progress; }
    // File ▸ Export runs; it changes nothing of the editor's own state.
    bool isExporting() const { return m_isExporting; }
    const PhotoExport::Progress& exportProgress() const { return m_exportProgress; }
    // Cancel was asked for; the export stops at its next step.
    bool exportCancelling() const { return m_exportCancelling; }
    // File ▸ Apply Erases to Other Photos runs, on the network thread.
    bool isApplying() const { return m_isApplying; }
    struct ApplyProgress {
        int photo = 0; // 1-based
        int photos = 0;
        bool operator==(const ApplyProgress&) const = default;
    };
    const ApplyProgress& applyProgress() const { return m_applyProgress; }
    bool applyCancelling() const { return m_applyCancelling; }
    bool canUndo() const { return m_canUndo; }
    bool canRedo() const { return m_canRedo; }
    bool compare() const { return m_compare; }
    void setCompare(bool compare);
    bool maskHasPaint() const { return m_maskHasPaint; }
    bool edited() const { return m_edited; }
    qint64 passes() const { return m_passes; }
    const std::optional<QString>& message() const { return m_message; }
    // Why the network erases at full precision although bfloat16 was chosen
    // (it cannot run in it); none otherwise. Said once in the message too.
    const std::optional<QString>& precisionFallback() const { return m_precisionFallback; }

    // Plain fields.
    ModelManager& lama() const { return *m_lama; }
    const std::optional<PixelImage>& original() const { return m_original; }
    const std::optional<PixelImage>& current() const { return m_current; }
    const QImage& originalImage() const { return m_originalImage; }
    const QImage& currentImage() const { return m_currentImage; }
    // The open photo's upright size before it was shrunk to the working copy.
    ImageCodec::PixelSize photoSize() const { return m_source.size; }
    // The masks of the erase passes that made the current photo, oldest
    // first, on the working copy's scale in the grid the photo's file stores
    // (before its orientation).
    const QList<EraseReplay::KeptMask>& passMasks() const { return m_passMasks; }
    MaskStore* mask() const { return m_mask.get(); }
    double zoom() const { return m_zoom; }
    void setZoom(double zoom) { m_zoom = zoom; }
    QPointF pan() const { return m_pan; }
    void setPan(QPointF pan) { m_pan = pan; }
    double compareSplit() const { return m_compareSplit; }
    void setCompareSplit(double split) { m_compareSplit = split; }
    void setRedraw(std::function<void()> redraw) { m_redraw = std::move(redraw); }
    void requestRedraw() const;
    int undoCount() const { return int(m_undoStack.size()); }
    int redoCount() const { return int(m_redoStack.size()); }

    void setFileChooser(FileChooser* chooser) { m_fileChooser = chooser; }

    // Editing.
    bool beginStroke();
    void undo();
    void redo();
    void clearMask();
    void revertToOriginal();
    void erase();
    // Sets the arithmetic of later erases (Image ▸ Full-Precision Erasing);
    // the network then warms up at it, as behind ready.
    void setFullPrecision(bool fullPrecision);
    // Ends a stroke that removed paint (the canvas's right-button drag), so
    // maskHasPaint turns false once the last paint is gone.
    void endUnpaintStroke();

    // Import and export. load and loadData start decoding on a worker thread
    // and return at once; the photo replaces the open one when decoding
    // ends. A later open supersedes one still running, whose result is
    // dropped.
    void openPanel();
    void load(const QString& path);
    void loadData(const QByteArray& bytes);
    void savePNG();
    // Writes the current result at the photo's full size where the user
    // chooses, on the network thread; refused while an erase runs.
    void exportPhoto();
    // Stops the running export; nothing is written.
    void cancelExport();

    // The open photo's passes, its stored size and orientation and the
    // network's SHA-256, to be replayed on other photos.
    EraseRecipe recipe() const { return m_passReplayer->recipe(); }
    // File ▸ Save Erase Recipe: writes recipe() where the user chooses.
    void saveRecipe() { m_passReplayer->saveRecipe(); }
    // File ▸ Apply Erases to Other Photos: replays the passes on the photos
    // the user chooses, each at its full size; asks before scaling passes to
    // photos of another size and before replacing existing outputs.
    void applyToOtherPhotos() { m_passReplayer->applyToOtherPhotos(); }
    // The same on photos already chosen (files or folders of them).
    void applyToPhotos(const FileChooser::PhotosToApply& chosen) { m_passReplayer->applyToPhotos(chosen); }
    // Stops the running apply after the photo under way, which is not written.
    void cancelApply() { m_passReplayer->cancelApply(); }

    // Edit ▸ Load Mask: a greyscale or RGBA image (white, or opaque, erases)
    // of the photo's upright size or shape, added to the painted mask as one
    // stroke that Undo takes back. `path` as the chooser answers it.
    void loadMask() { m_maskFiles->load(); }
    void loadMask(const QString& path) { m_maskFiles->load(path); }
    // Edit ▸ Save Mask: the painted mask as a greyscale PNG at the photo's
    // full upright size, which kestro-erase reads as it is.
    void saveMask() { m_maskFiles->save(); }

    // View steps shared by the menus, the toolbar and the canvas.
    void zoomIn();
    void zoomOut();
    void fitToWindow();

Q_SIGNALS:
    void changed();
    // A PNG was written to `path` in full.
    void saved(const QString& path);
    // An export was written to `path` in full.
    void exported(const QString& path);
    // The painted mask was written to `path`.
    void maskSaved(const QString& path);
    // An erase recipe was written to `path`.
    void recipeSaved(const QString& path);
    // The apply ended: what became of each photo it finished, and whether
    // it was cancelled. The message holds the counts.
    void appliedToPhotos(const std::vector<ApplyToPhotos::Result>& results, bool cancelled);
    // The mask was rewritten as a whole (undo, redo, clearing, reverting, an
    // erase's completion, a new photo), whatever paint it holds now. A stroke
    // under way ends here: its later stamps would belong to no undo step.
    void maskRewritten();

private:
    // The model split by concern: they work on its state as its own members do.
    friend class MaskFiles;
    friend class PassReplayer;

    using EraseResult = Inpainter::Outcome;
    using Opened = PhotoOpening::Opened;

    KestroModel(std::unique_ptr<ModelManager> manager, QByteArray pinnedDigest, QObject* parent);

    // Assigns an observable property and tells the observers. The same value
    // tells no one: a finished erase assigns about eight properties, and
    // each changed() refreshes the whole window.
    template <typename T> void assign(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT changed();
    }
    void setMessage(std::optional<QString> message);
    // A message about the network's state, which goes when that state changes.
    void setNetworkMessage();
    // Nothing is left to compare once the photo is the one opened.
    void setEdited(bool edited);

    void pushUndo();
    void refreshFlags();
    // Makes `snapshot` the present state; false, changing nothing but the
    // message, when its mask does not fit the photo.
    bool apply(const Snapshot& snapshot);
    void step(std::vector<Snapshot>& from, std::vector<Snapshot>& to);
    void warmUpNewNetwork();
    // Takes note of a fallback to full precision that `network` made.
    void noticeFallback(const std::shared_ptr<LamaNetwork>& network);
    void startEraseJob(PixelImage photo, QByteArray mask, std::shared_ptr<LamaNetwork> network);
    // `pass` is the erase's mask as the history keeps it, when it succeeded.
    void finishErase(const EraseResult& result, const EraseReplay::KeptMask& pass);
    void startOpen(PhotoOpening::Decode decode);
    // The latest open's photo, or its message.
    void finishOpen(const Opened& opened, const PhotoSource& source);
    void install(const Opened& opened, const PhotoSource& source);
    void finishExport(const PhotoExport::Outcome& outcome, const QString& path);

    std::unique_ptr<ModelManager> m_lama;
    // Decodes the photos opened and hands the latest to finishOpen.
    std::unique_ptr<PhotoOpening> m_opening;
    // Runs File ▸ Export; the observable export state stays here.
    std::unique_ptr<PhotoExporter> m_exporter;
    // The recipe and File ▸ Apply Erases to Other Photos; the observable
    // apply state stays here.
    std::unique_ptr<PassReplayer> m_passReplayer;
    // Edit ▸ Load Mask and Edit ▸ Save Mask.
    std::unique_ptr<MaskFiles> m_maskFiles;
    // The network last warmed up, so that each is warmed up once.
    std::weak_ptr<LamaNetwork> m_warmedUp;
    FileChooser* m_fileChooser = nullptr;

    bool m_hasImage = false;
    double m_brushSize = 48.0;
    double m_feather = 0.35;
    bool m_isBusy = false;
    bool m_isOpening = false;
    double m_progress = 0.0;
    bool m_isExporting = false;
    PhotoExport::Progress m_exportProgress;
    bool m_exportCancelling = false;
    bool m_isApplying = false;
    ApplyProgress m_applyProgress;
    bool m_applyCancelling = false;
    bool m_canUndo = false;
    bool m_canRedo = false;
    bool m_compare = false;
    bool m_maskHasPaint = false;
    bool m_edited = false;
    qint64 m_passes = 0;
    std::optional<QString> m_message;
    std::optional<QString> m_precisionFallback;
    // The network that fell back: a new one starts without a fallback.
    std::weak_ptr<LamaNetwork> m_fallenBack;
    // Watches the network's state while the message is about it.
    QMetaObject::Connection m_networkWatch;

    PhotoSource m_source;
    QList<EraseReplay::KeptMask> m_passMasks;
    // The network that makes the erase under way, which its pass remembers.
    QByteArray m_erasingNetwork;
    std::optional<PixelImage> m_original;
    std::optional<PixelImage> m_current;
    QImage m_originalImage;
    QImage m_currentImage;
    std::unique_ptr<MaskStore> m_mask;
    double m_zoom = 1.0;
    QPointF m_pan;
    double m_compareSplit = 0.5;
    std::function<void()> m_redraw;
    std::vector<Snapshot> m_undoStack;
    std::vector<Snapshot> m_redoStack;
};
