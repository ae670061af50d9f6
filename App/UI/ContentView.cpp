// The window's content: it assembles the model banner, the canvas area with
// its placeholder, busy panel and drop outline, the bottom bar and the
// toolbar, keeps them in step with the model, and takes dropped and pasted
// photos.

#include "ContentView.h"

#include "Appearance.h"
#include "BottomBar.h"
#include "BusyPanel.h"
#include "CanvasGeometry.h"
#include "CanvasView.h"
#include "Divider.h"
#include "DropOutline.h"
#include "ElidedLabel.h"
#include "IconLabel.h"
#include "ModelBanner.h"
#include "SymbolIconEngine.h"
#include "ToolbarActions.h"
#include "editor/KestroModel.h"
#include "image/ImageCodec.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The item a drop or paste offers first, as the model takes it.
struct DroppedPhoto {
    std::optional<QString> path;
    std::optional<QByteArray> bytes;
};

// Desktops often offer a picture in several types at once: the best one the
// decoder reads, in its order; else (readableOnly false) the first image type.
std::optional<QString> firstImageFormat(const QMimeData& data, bool readableOnly)
{
    if (readableOnly) {
        const QStringList offered = data.formats();
        for (const QString& type : ImageCodec::readableMimeTypes())
            if (offered.contains(type))
                return type;
        return std::nullopt;
    }
    for (const QString& format : data.formats())
        if (format.startsWith(QLatin1String("image/")))
            return format;
    return std::nullopt;
}

std::optional<QByteArray> asPNG(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

std::optional<DroppedPhoto> droppedPhoto(const QMimeData& data)
{
    if (data.hasUrls() && !data.urls().isEmpty() && data.urls().constFirst().isLocalFile())
        return DroppedPhoto { data.urls().constFirst().toLocalFile(), std::nullopt };
    if (const std::optional<QString> format = firstImageFormat(data, true))
        return DroppedPhoto { std::nullopt, data.data(*format) };
    // Otherwise the toolkit's own decoding (which also reads what the clipboard
    // of this process holds), handed to the model as PNG bytes.
    if (data.hasImage())
        if (std::optional<QByteArray> bytes = asPNG(qvariant_cast<QImage>(data.imageData())))
            return DroppedPhoto { std::nullopt, *bytes };
    if (const std::optional<QString> format = firstImageFormat(data, false))
        return DroppedPhoto { std::nullopt, data.data(*format) };
    return std::nullopt;
}

// The photo as opened, which stays the same buffer until another photo opens.
QByteArray photoBytes(const KestroModel& model)
{
    return model.original() ? model.original()->data : QByteArray();
}

} // namespace

ContentView::ContentView(KestroModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("contentView"));
    m_toolbarActions = new ToolbarActions(model, this);
    connect(m_toolbarActions, &ToolbarActions::copyRequested, this, &ContentView::copyToClipboard);
    connect(m_toolbarActions, &ToolbarActions::undoRequested, this, &ContentView::undo);
    connect(m_toolbarActions, &ToolbarActions::redoRequested, this, &ContentView::redo);
    m_banner = new ModelBanner(model.lama(), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_banner);
    layout->addWidget(createCanvasArea(), 1);
    layout->addWidget(new Divider(this));
    m_bottomBar = new BottomBar(model, this);
    layout->addWidget(m_bottomBar);

    connect(&m_model, &KestroModel::changed, this, &ContentView::refresh);
    refresh();
    // The window's first keyboard place: the harmless way to a photo, not
    // the first button of the banner.
    m_placeholder->findChild<QPushButton*>(QStringLiteral("placeholderOpenButton"))->setFocus();
}

QString ContentView::sizeText(qint64 width, qint64 height, qint64 photoWidth, qint64 photoHeight)
{
    const QLocale locale;
    const QString working = tr("%1 × %2").arg(locale.toString(width), locale.toString(height));
    if (photoWidth <= width && photoHeight <= height)
        return working;
    return tr("%1 (photo %2 × %3)").arg(working, locale.toString(photoWidth), locale.toString(photoHeight));
}

QString ContentView::exportText(int phase, int pass, int passes, bool cancelling)
{
    if (cancelling)
        return tr("Cancelling the export…");
    switch (phase) {
    case PhotoExport::Progress::Reading:
        return tr("Exporting… reading the photo");
    case PhotoExport::Progress::Erasing:
        return tr("Exporting… pass %1 of %2").arg(pass).arg(passes);
    default:
        return tr("Exporting… writing the file");
    }
}

QWidget* ContentView::createCanvasArea()
{
    m_canvasArea = new QWidget(this);
    m_canvasArea->setObjectName(QStringLiteral("canvasArea"));
    m_canvasArea->setAcceptDrops(true);
    m_canvasArea->installEventFilter(this);
    m_canvasArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Small enough for the window to fit a 1024 × 600 screen; the toolbar
    // overflows into its menu before it widens the window.
    m_canvasArea->setMinimumSize(320, 200);

    auto* canvas = new CanvasView(m_model, m_canvasArea);
    canvas->setObjectName(QStringLiteral("canvas"));
    m_canvas = canvas;
    m_placeholder = createPlaceholder();
    m_busyPanel = new BusyPanel(m_canvasArea);
    m_busyPanel->setObjectName(QStringLiteral("busyPanel"));
    connect(m_busyPanel, &BusyPanel::cancelClicked, &m_model, &KestroModel::cancelExport);
    m_dropOutline = new DropOutline(m_canvasArea);
    m_dropOutline->setObjectName(QStringLiteral("dropOutline"));
    m_dropOutline->hide();

    // Layers in one cell, later ones drawn above earlier ones.
    auto* layers = new QGridLayout(m_canvasArea);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->addWidget(canvas, 0, 0);
    layers->addWidget(m_placeholder, 0, 0, Qt::AlignCenter);
    layers->addWidget(m_busyPanel, 0, 0, Qt::AlignCenter);
    layers->addWidget(m_dropOutline, 0, 0);
    for (QWidget* layer : { m_placeholder, static_cast<QWidget*>(m_busyPanel), static_cast<QWidget*>(m_dropOutline) })
        layer->raise();
    return m_canvasArea;
}

QWidget* ContentView::createPlaceholder()
{
    auto* placeholder = new QWidget(m_canvasArea);
    placeholder->setObjectName(QStringLiteral("placeholder"));

    auto* icon = new IconLabel(54, placeholder);
    icon->setObjectName(QStringLiteral("placeholderIcon"));
    icon->setIcon(SymbolIconEngine::icon(QString(), QStringLiteral("erase"), Tone::Secondary));
    auto* title = new ElidedLabel(tr("Drop a photo here"), Tone::Primary, placeholder);
    title->setFont(Appearance::title(font()));
    title->setAlignment(Qt::AlignCenter);
    auto* hint = new ElidedLabel(tr("or click Open to choose one"), Tone::Secondary, placeholder);
    hint->setAlignment(Qt::AlignCenter);
    auto* open = new QPushButton(tr("&Open…"), placeholder);
    open->setObjectName(QStringLiteral("placeholderOpenButton"));
    open->setFocusPolicy(Qt::TabFocus);
    // The large control size.
    open->setMinimumSize(open->sizeHint().width() + 24, open->sizeHint().height() + 8);
    connect(open, &QPushButton::clicked, &m_model, &KestroModel::openPanel);

    auto* layout = new QVBoxLayout(placeholder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addWidget(open, 0, Qt::AlignHCenter);
    return placeholder;
}

void ContentView::refresh()
{
    const bool busy = m_model.isBusy();
    const bool hasImage = m_model.hasImage();
    m_toolbarActions->refresh();

    // The busy panel alone while the first photo opens.
    m_placeholder->setVisible(!hasImage && !m_model.isOpening());
    const std::optional<PixelImage>& photo = m_model.current();
    const ImageCodec::PixelSize photoSize = m_model.photoSize();
    const QString size = photo ? sizeText(photo->width, photo->height, photoSize.width, photoSize.height) : QString();
    m_canvas->setAccessibleDescription(
        photo ? tr("%1 pixels. Paint over what to erase.").arg(size) : tr("No photo is open."));
    // The bracket keys and the canvas's other keys work at once, without a
    // click on the new photo first.
    if (const QByteArray photo = photoBytes(m_model); photo.constData() != m_shownPhoto.constData()) {
        m_shownPhoto = photo;
        if (!photo.isNull())
            m_canvas->setFocus(Qt::OtherFocusReason);
    }
    // An erase and an open never run together: each is refused while the
    // other runs.
    m_busyPanel->setOpening(!busy && m_model.isOpening());
    // A cancelled export goes from view at once; what it still finishes is
    // dropped when it ends.
    const bool exportShown = m_model.isExporting() && !m_model.exportCancelling();
    const bool panelHadFocus = m_busyPanel->isAncestorOf(QApplication::focusWidget());
    m_busyPanel->setVisible(busy || m_model.isOpening() || exportShown);
    if (panelHadFocus && !m_busyPanel->isVisible())
        m_canvas->setFocus(Qt::OtherFocusReason);
    // Opening has no measure of its own: its bar runs.
    m_busyPanel->setProgress(m_model.isOpening() ? 0 : m_model.progress());
    // An export counts its steps: reading the photo, each pass, writing.
    if (m_model.isExporting()) {
        const PhotoExport::Progress& step = m_model.exportProgress();
        const double done = step.phase == PhotoExport::Progress::Reading ? 0.25
            : step.phase == PhotoExport::Progress::Erasing               ? step.pass
                                                                         : step.passes + 1;
        m_busyPanel->setExporting(exportText(step.phase, step.pass, step.passes, m_model.exportCancelling()),
            done / (step.passes + 2), !m_model.exportCancelling() && step.phase != PhotoExport::Progress::Writing);
    }
    // The export is the one thing under way: Cancel takes the keyboard.
    if (exportShown && !m_exportShown)
        m_busyPanel->focusCancel();
    m_exportShown = exportShown;

    // Disabled controls drop the keyboard; the canvas keeps it.
    if (!(hasImage && !busy) && m_bottomBar->controlsHaveFocus())
        m_canvas->setFocus(Qt::OtherFocusReason);
    m_bottomBar->refresh(size);
}

void ContentView::setPhotoName(const QString& name)
{
    m_canvas->setPhotoName(name);
}

void ContentView::showNotice(const QString& notice)
{
    m_bottomBar->showNotice(notice);
    refresh();
}

QString ContentView::shownStatus() const
{
    return m_bottomBar->shownStatus();
}

void ContentView::showActualSize()
{
    const std::optional<PixelImage>& photo = m_model.current();
    if (!photo)
        return;
    const double fit = CanvasGeometry::fitScale(m_canvas->size(), QSizeF(double(photo->width), double(photo->height)));
    m_model.setZoom(CanvasGeometry::clampZoom(1.0 / (fit * m_canvas->devicePixelRatioF())));
    m_model.requestRedraw();
}

void ContentView::copyToClipboard()
{
    const QImage& image = m_model.currentImage();
    if (image.isNull())
        return;
    QGuiApplication::clipboard()->setImage(image);
}

void ContentView::undo()
{
    if (!m_model.canUndo() || m_model.isBusy())
        return;
    // The passes in the photo as it is, which undo and redo step through.
    const qsizetype passes = m_model.passMasks().size();
    m_model.undo();
    // Said as well as shown: undoing is otherwise silent to a screen reader.
    showNotice(m_model.passMasks().size() < passes ? tr("Undid erase pass %1").arg(QLocale().toString(qint64(passes)))
                                                   : tr("Undid the last stroke"));
}

void ContentView::redo()
{
    if (!m_model.canRedo() || m_model.isBusy())
        return;
    const qsizetype passes = m_model.passMasks().size();
    m_model.redo();
    showNotice(m_model.passMasks().size() > passes
            ? tr("Redid erase pass %1").arg(QLocale().toString(qint64(m_model.passMasks().size())))
            : tr("Redid the last stroke"));
}

bool ContentView::clipboardHoldsPhoto()
{
    // By the types offered alone: fetching the data would copy, or decode and
    // re-encode, the whole picture each time the clipboard changes.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && isAcceptable(*data);
}

void ContentView::pasteFromClipboard()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data && handleDrop(*data))
        return;
    // Paste is disabled without an image; this is one that went away (or
    // text) since, which says nothing about the photo.
    showNotice(tr("The clipboard holds no image."));
}

bool ContentView::handleDrop(const QMimeData& data)
{
    std::optional<DroppedPhoto> photo = droppedPhoto(data);
    if (!photo)
        return false;
    // Taken at once; the model opens the photo from the event loop.
    QMetaObject::invokeMethod(
        &m_model,
        [model = QPointer<KestroModel>(&m_model), view = QPointer<ContentView>(this), photo = *photo] {
            if (!model)
                return;
            if (view && view->m_photoGate && !view->m_photoGate(photo.path))
                return;
            if (photo.path)
                model->load(*photo.path);
            else
                model->loadData(*photo.bytes);
        },
        Qt::QueuedConnection);
    return true;
}

bool ContentView::isAcceptable(const QMimeData& data)
{
    return (data.hasUrls() && !data.urls().isEmpty() && data.urls().constFirst().isLocalFile())
        || firstImageFormat(data, false) || data.hasImage();
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_canvasArea)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const bool acceptable = drag->mimeData() && isAcceptable(*drag->mimeData());
        if (acceptable)
            drag->acceptProposedAction();
        else
            drag->ignore();
        setDropTargeted(acceptable);
        return true;
    }
    case QEvent::DragLeave:
        setDropTargeted(false);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        setDropTargeted(false);
        if (drop->mimeData() && handleDrop(*drop->mimeData()))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

bool ContentView::isOutOfReach(const QWidget* focus) const
{
    return focus && focus != m_canvas && isAncestorOf(focus) && (!focus->isVisible() || !focus->isEnabled())
        && m_canvas->isVisible();
}

// Qt hands the keyboard on to the next control in the Tab cycle when the one
// that has it is hidden or disabled, which may be a destructive button such
// as "Delete model". The canvas takes it instead.
bool ContentView::focusNextPrevChild(bool next)
{
    if (isOutOfReach(QApplication::focusWidget())) {
        m_canvas->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

bool ContentView::event(QEvent* event)
{
    // A window that gets its activation back (from the open dialog, or from
    // the program a photo was dragged from) gives the keyboard to the control
    // that had it. One hidden meanwhile, as the placeholder's Open is while
    // the photo is read, has Qt take the window's first control instead,
    // "Delete model". The canvas takes it before Qt looks.
    if (event->type() == QEvent::WindowActivate && isOutOfReach(window()->focusWidget()))
        m_canvas->setFocus(Qt::OtherFocusReason);
    return QWidget::event(event);
}

void ContentView::setDropTargeted(bool targeted)
{
    m_dropTargeted = targeted;
    m_dropOutline->setVisible(targeted);
}
