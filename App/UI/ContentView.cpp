#include "ContentView.h"

#include "Appearance.h"
#include "BusyPanel.h"
#include "CanvasGeometry.h"
#include "CanvasView.h"
#include "Divider.h"
#include "DropOutline.h"
#include "ElidedLabel.h"
#include "IconLabel.h"
#include "ModelBanner.h"
#include "Shortcuts.h"
#include "SymbolIconEngine.h"
#include "editor/KestroModel.h"
#include "image/ImageCodec.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// The sliders count in the units their labels show, so a screen reader reads
// the same value: pixels, and percent of the brush's radius.
constexpr double brushSteps = 1; // per pixel
constexpr double featherSteps = 100; // per whole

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

QString truncatedNumber(double value)
{
    return QLocale().toString(static_cast<qint64>(std::trunc(value)));
}

} // namespace

ContentView::ContentView(KestroModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("contentView"));
    createToolbar();
    m_banner = new ModelBanner(model.lama(), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_banner);
    layout->addWidget(createCanvasArea(), 1);
    layout->addWidget(new Divider(this));
    layout->addWidget(createBottomBar());

    connect(&m_model, &KestroModel::changed, this, &ContentView::refresh);
    refresh();
    // The window's first keyboard place: the harmless way to a photo, not
    // the first button of the banner.
    m_placeholder->findChild<QPushButton*>(QStringLiteral("placeholderOpenButton"))->setFocus();
}

ContentView::~ContentView()
{
    // Until a window adopts the toolbar, this view owns it.
    if (m_toolbar && !m_toolbar->parent())
        delete m_toolbar;
}

QString ContentView::statusText(const std::optional<QString>& message, qint64 passes)
{
    if (message)
        return *message;
    if (passes < 1)
        return QString();
    return tr("%Ln erase pass(es)", nullptr, int(std::min<qint64>(passes, std::numeric_limits<int>::max())));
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

QString ContentView::brushSizeText(double brushSize)
{
    return tr("%1 px").arg(truncatedNumber(brushSize));
}

QString ContentView::featherText(double feather)
{
    // The percent sign's place and spacing differ between languages.
    return tr("%1%").arg(truncatedNumber(feather * 100));
}

// A toolbar item: one of the program's own symbols, so the toolbar looks the
// same under every icon theme. Its help names the item's key as the menus
// have it.
struct ContentView::ToolbarItem {
    QAction* ContentView::*action;
    const char* objectName;
    const char* label;
    const char* symbol;
    const char* help;
    QList<QKeySequence> (*keys)();
};

void ContentView::createToolbar()
{
    static const ToolbarItem items[] = {
        { &ContentView::m_open, "openAction", QT_TR_NOOP("Open"), "open", QT_TR_NOOP("Open an image"),
            &Shortcuts::open },
        { &ContentView::m_undo, "undoAction", QT_TR_NOOP("Undo"), "undo", QT_TR_NOOP("Undo"), &Shortcuts::undo },
        { &ContentView::m_redo, "redoAction", QT_TR_NOOP("Redo"), "redo", QT_TR_NOOP("Redo"), &Shortcuts::redo },
        { &ContentView::m_compare, "compareAction", QT_TR_NOOP("Compare"), "compare",
            QT_TR_NOOP("Before / after comparison"), &Shortcuts::compare },
        { &ContentView::m_zoomOut, "zoomOutAction", QT_TR_NOOP("Zoom Out"), "zoom-out", QT_TR_NOOP("Zoom out"),
            &Shortcuts::zoomOut },
        { &ContentView::m_fit, "fitAction", QT_TR_NOOP("Fit"), "zoom-fit", QT_TR_NOOP("Fit to window"),
            &Shortcuts::fit },
        { &ContentView::m_zoomIn, "zoomInAction", QT_TR_NOOP("Zoom In"), "zoom-in", QT_TR_NOOP("Zoom in"),
            &Shortcuts::zoomIn },
        { &ContentView::m_savePNG, "savePNGAction", QT_TR_NOOP("Save PNG"), "save", QT_TR_NOOP("Save as PNG"),
            &Shortcuts::savePNG },
        { &ContentView::m_copy, "copyAction", QT_TR_NOOP("Copy"), "copy",
            QT_TR_NOOP("Copy the result to the clipboard"), &Shortcuts::copy },
        { &ContentView::m_erase, "eraseAction", QT_TR_NOOP("Erase"), "erase", QT_TR_NOOP("Erase the masked area"),
            &Shortcuts::erase },
    };

    m_toolbar = new QToolBar(tr("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->toggleViewAction()->setVisible(false);
    for (const ToolbarItem& item : items)
        this->*item.action = addToolbarAction(item);
    m_compare->setCheckable(true);
    connectToolbar();
}

QAction* ContentView::addToolbarAction(const ToolbarItem& item)
{
    auto* action = new QAction(SymbolIconEngine::icon(QString(), QLatin1String(item.symbol)), tr(item.label), this);
    action->setObjectName(QLatin1String(item.objectName));
    m_toolbar->addAction(action);
    action->setToolTip(Shortcuts::withKey(tr(item.help), item.keys()));
    return action;
}

void ContentView::connectToolbar()
{
    connect(m_open, &QAction::triggered, &m_model, &KestroModel::openPanel);
    connect(m_undo, &QAction::triggered, &m_model, &KestroModel::undo);
    connect(m_redo, &QAction::triggered, &m_model, &KestroModel::redo);
    connect(m_compare, &QAction::triggered, &m_model, &KestroModel::setCompare);
    connect(m_zoomOut, &QAction::triggered, &m_model, &KestroModel::zoomOut);
    connect(m_fit, &QAction::triggered, &m_model, &KestroModel::fitToWindow);
    connect(m_zoomIn, &QAction::triggered, &m_model, &KestroModel::zoomIn);
    connect(m_savePNG, &QAction::triggered, &m_model, &KestroModel::savePNG);
    connect(m_copy, &QAction::triggered, this, &ContentView::copyToClipboard);
    connect(m_erase, &QAction::triggered, &m_model, &KestroModel::erase);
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
    auto* open = new QPushButton(tr("Open…"), placeholder);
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

QWidget* ContentView::createBottomBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Window);

    // The status text stays readable while the controls are dimmed, so the
    // controls are disabled as one group beside it.
    m_controls = new QWidget(bar);
    m_controls->setObjectName(QStringLiteral("bottomControls"));
    m_clearMask
        = new QPushButton(SymbolIconEngine::icon(QString(), QStringLiteral("clear")), tr("Clear mask"), m_controls);
    m_clearMask->setObjectName(QStringLiteral("clearMaskButton"));
    m_clearMask->setFocusPolicy(Qt::TabFocus);
    connect(m_clearMask, &QPushButton::clicked, &m_model, &KestroModel::clearMask);
    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(18);
    controls->addWidget(createBrushGroup());
    controls->addWidget(createFeatherGroup());
    controls->addWidget(m_clearMask);

    m_status = new ElidedLabel(bar);
    m_status->setObjectName(QStringLiteral("statusText"));
    m_status->setFont(Appearance::callout(font()));
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A message wraps onto more lines before it is cut short: the bar grows
    // taller instead.
    m_status->setMaximumLines(3);
    m_status->setAccessibleDescription(tr("Status"));
    m_status->setAnnounces(true);
    m_status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_sizeLabel = new ElidedLabel(QString(), Tone::Secondary, bar);
    m_sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    m_sizeLabel->setFont(Appearance::caption(font()));
    m_sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_sizeLabel->setAccessibleDescription(tr("Photo size"));

    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(14, 9, 14, 9);
    layout->setSpacing(18);
    layout->addWidget(m_controls);
    // The status takes all the width the controls leave.
    layout->addWidget(m_status, 1);
    layout->addWidget(m_sizeLabel);
    return bar;
}

namespace {

// A label of at least `width` points that still fits its longest text.
ElidedLabel* fixedLabel(
    const QString& text, Tone tone, const QFont& font, int width, const QString& longest, QWidget* parent)
{
    auto* label = new ElidedLabel(text, tone, parent);
    label->setFont(font);
    label->setFixedWidth(std::max(width, QFontMetrics(font).horizontalAdvance(longest) + 2));
    return label;
}

// A row of widgets `spacing` apart, with no margins of its own.
QWidget* row(QWidget* parent, int spacing, std::initializer_list<QWidget*> widgets)
{
    auto* group = new QWidget(parent);
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    return group;
}

QSlider* makeSlider(int minimum, int maximum, int width, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(1);
    slider->setPageStep(10);
    slider->setFixedWidth(width);
    // Clicking a slider should not take the keyboard from the canvas.
    slider->setFocusPolicy(Qt::TabFocus);
    return slider;
}

} // namespace

QWidget* ContentView::createBrushGroup()
{
    auto* icon = new IconLabel(14, m_controls);
    icon->setIcon(SymbolIconEngine::icon(QString(), QStringLiteral("brush"), Tone::Secondary));
    auto* name = fixedLabel(tr("Brush"), Tone::Primary, font(), 38, tr("Brush"), m_controls);
    m_brushSlider = makeSlider(int(2 * brushSteps), int(400 * brushSteps), 150, m_controls);
    m_brushSlider->setObjectName(QStringLiteral("brushSlider"));
    m_brushSlider->setAccessibleName(tr("Brush size"));
    m_brushLabel
        = fixedLabel(QString(), Tone::Secondary, Appearance::caption(font()), 46, brushSizeText(400), m_controls);
    m_brushLabel->setObjectName(QStringLiteral("brushSizeLabel"));
    m_brushLabel->setAccessibleDescription(tr("Brush size"));
    connect(
        m_brushSlider, &QSlider::valueChanged, this, [this](int value) { m_model.setBrushSize(value / brushSteps); });
    return row(m_controls, 8, { icon, name, m_brushSlider, m_brushLabel });
}

QWidget* ContentView::createFeatherGroup()
{
    auto* name = fixedLabel(tr("Feather"), Tone::Primary, font(), 50, tr("Feather"), m_controls);
    m_featherSlider = makeSlider(0, int(featherSteps), 130, m_controls);
    m_featherSlider->setObjectName(QStringLiteral("featherSlider"));
    m_featherSlider->setAccessibleName(tr("Feather"));
    m_featherLabel
        = fixedLabel(QString(), Tone::Secondary, Appearance::caption(font()), 36, featherText(1), m_controls);
    m_featherLabel->setObjectName(QStringLiteral("featherLabel"));
    m_featherLabel->setAccessibleDescription(tr("Feather"));
    connect(
        m_featherSlider, &QSlider::valueChanged, this, [this](int value) { m_model.setFeather(value / featherSteps); });
    return row(m_controls, 8, { name, m_featherSlider, m_featherLabel });
}

void ContentView::refresh()
{
    const bool busy = m_model.isBusy();
    const bool hasImage = m_model.hasImage();
    m_undo->setEnabled(m_model.canUndo() && !busy);
    m_redo->setEnabled(m_model.canRedo() && !busy);
    m_compare->setEnabled(m_model.edited());
    m_compare->setChecked(m_model.compare());
    for (QAction* action : { m_zoomOut, m_fit, m_zoomIn, m_savePNG, m_copy })
        action->setEnabled(hasImage);
    m_erase->setEnabled(m_model.maskHasPaint() && !busy && !m_model.isOpening() && !m_model.isExporting());

    // The busy panel alone while the first photo opens.
    m_placeholder->setVisible(!hasImage && !m_model.isOpening());
    const std::optional<PixelImage>& photo = m_model.current();
    const ImageCodec::PixelSize photoSize = m_model.photoSize();
    const QString size = photo ? sizeText(photo->width, photo->height, photoSize.width, photoSize.height) : QString();
    m_canvas->setAccessibleDescription(
        photo ? tr("%1 pixels. Paint over what to erase.").arg(size) : tr("No photo is open."));
    m_sizeLabel->setText(size);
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
    m_busyPanel->setVisible(busy || m_model.isOpening() || m_model.isExporting());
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

    // Disabled controls drop the keyboard; the canvas keeps it.
    if (!(hasImage && !busy) && m_controls->isAncestorOf(QApplication::focusWidget()))
        m_canvas->setFocus(Qt::OtherFocusReason);
    m_controls->setEnabled(hasImage && !busy);
    m_clearMask->setEnabled(m_model.maskHasPaint());
    {
        const QSignalBlocker brushBlocker(m_brushSlider);
        const QSignalBlocker featherBlocker(m_featherSlider);
        m_brushSlider->setValue(int(std::lround(m_model.brushSize() * brushSteps)));
        m_featherSlider->setValue(int(std::lround(m_model.feather() * featherSteps)));
    }
    m_brushLabel->setText(brushSizeText(m_model.brushSize()));
    m_featherLabel->setText(featherText(m_model.feather()));
    // With its unit, which a slider's bare value lacks.
    if (m_brushSlider->accessibleDescription() != m_brushLabel->text())
        m_brushSlider->setAccessibleDescription(m_brushLabel->text());
    if (m_featherSlider->accessibleDescription() != m_featherLabel->text())
        m_featherSlider->setAccessibleDescription(m_featherLabel->text());
    if (m_notice
        && (m_notice->message != m_model.message() || m_notice->passes != m_model.passes()
            || m_notice->photo.constData() != photoBytes(m_model).constData()))
        m_notice.reset();
    const QString status = shownStatus();
    const bool news = status != m_status->text();
    m_status->setText(status, m_model.message() && !m_notice ? Tone::Error : Tone::Secondary);
    if (news)
        m_status->announce();
    m_status->setToolTip(m_notice ? QString() : m_model.message().value_or(QString()));
    // A message needs all the width it can get, and keeps a width where its
    // words still read; the size is shown again after it. Without one, the
    // size takes the room a message would.
    const bool showsMessage = m_model.message() && !m_notice;
    m_status->setMinimumWidth(showsMessage ? m_status->fontMetrics().averageCharWidth() * 34 : 0);
    m_sizeLabel->setVisible(!showsMessage);
}

void ContentView::setPhotoName(const QString& name)
{
    m_canvas->setPhotoName(name);
}

void ContentView::showNotice(const QString& notice)
{
    m_notice = Notice { notice, m_model.message(), m_model.passes(), photoBytes(m_model) };
    refresh();
}

QString ContentView::shownStatus() const
{
    return m_notice ? m_notice->text : statusText(m_model.message(), m_model.passes());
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

void ContentView::pasteFromClipboard()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data && handleDrop(*data))
        return;
    // Nothing that could be a photo: the model's own words say so.
    m_model.loadData(QByteArray());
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

// Qt hands the keyboard on to the next control in the Tab cycle when the one
// that has it is hidden or disabled, which may be a destructive button such
// as "Delete model". The canvas takes it instead.
bool ContentView::focusNextPrevChild(bool next)
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != m_canvas && isAncestorOf(focus) && (!focus->isVisible() || !focus->isEnabled())
        && m_canvas->isVisible()) {
        m_canvas->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void ContentView::setDropTargeted(bool targeted)
{
    m_dropTargeted = targeted;
    m_dropOutline->setVisible(targeted);
}
