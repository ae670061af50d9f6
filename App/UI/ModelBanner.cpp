#include "ModelBanner.h"

#include "Appearance.h"
#include "Divider.h"
#include "ElidedLabel.h"
#include "IconLabel.h"
#include "ModelManager.h"
#include "Spinner.h"
#include "SymbolIconEngine.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr int progressSteps = 1000;
constexpr int iconSize = 16;
} // namespace

ModelBanner::ModelBanner(ModelManager& manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_row(new QWidget(this))
    , m_icon(new IconLabel(iconSize, m_row))
    , m_progress(new QProgressBar(m_row))
    , m_spinner(new Spinner(iconSize, m_row))
    , m_text(new ElidedLabel(m_row))
{
    setObjectName(QStringLiteral("modelBanner"));
    m_row->setObjectName(QStringLiteral("bannerRow"));
    m_row->setAutoFillBackground(true);
    m_row->setBackgroundRole(QPalette::Window);
    m_icon->setObjectName(QStringLiteral("bannerIcon"));
    m_progress->setObjectName(QStringLiteral("bannerProgress"));
    m_progress->setRange(0, progressSteps);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(220);
    m_spinner->setObjectName(QStringLiteral("bannerSpinner"));
    m_text->setObjectName(QStringLiteral("bannerText"));
    m_text->setMaximumLines(3);
    m_text->setFont(Appearance::callout(font()));

    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(14, 7, 14, 7);
    row->setSpacing(10);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_progress, 0, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    row->addStretch(0);
    m_download = addButton(QStringLiteral("downloadButton"), tr("Download model"), &ModelBanner::download);
    m_retry = addButton(QStringLiteral("retryButton"), tr("Try again"), &ModelBanner::download);
    m_installFromFile
        = addButton(QStringLiteral("installFromFileButton"), tr("Install from file…"), &ModelBanner::installFromFile);
    m_cancel = addButton(QStringLiteral("cancelButton"), tr("Cancel"), &ModelBanner::cancelDownload);
    m_delete = addButton(QStringLiteral("deleteButton"), tr("Delete model"), &ModelBanner::deleteModel);

    // Rows without a button stay as tall as those with one, so the canvas never jumps.
    m_row->setMinimumHeight(
        m_download->sizeHint().height() + row->contentsMargins().top() + row->contentsMargins().bottom());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_row);
    layout->addWidget(new Divider(this));

    connect(&m_manager, &ModelManager::changed, this, &ModelBanner::rebuild);
    rebuild();
}

QString ModelBanner::progressText(double fraction)
{
    const auto percent = static_cast<qint64>(std::trunc(fraction * 100.0));
    return tr("Downloading model… ") + QString::number(percent) + QStringLiteral("%");
}

QPushButton* ModelBanner::addButton(const QString& objectName, const QString& text, void (ModelBanner::*action)())
{
    auto* button = new QPushButton(text, m_row);
    button->setObjectName(objectName);
    // A click leaves the keyboard with the canvas.
    button->setFocusPolicy(Qt::TabFocus);
    connect(button, &QPushButton::clicked, this, action);
    m_row->layout()->addWidget(button);
    m_row->layout()->setAlignment(button, Qt::AlignVCenter);
    return button;
}

void ModelBanner::rebuild()
{
    const ModelManager::State state = m_manager.state();
    const bool failed = state.kind == ModelManager::State::Failed;
    QString icon;
    Tone iconTone = Tone::Primary;
    QString text;
    Tone textTone = Tone::Primary;
    switch (state.kind) {
    case ModelManager::State::NotDownloaded:
        icon = QStringLiteral("download");
        text = tr("Erasing needs the LaMa inpainting model (downloaded once, then works offline).");
        break;
    case ModelManager::State::Downloading:
        text = progressText(m_manager.downloadProgress());
        break;
    case ModelManager::State::Loading:
        text = tr("Preparing model…");
        break;
    case ModelManager::State::Ready:
        icon = QStringLiteral("ready");
        iconTone = Tone::Success;
        text = tr("Inpainting model ready (offline).");
        textTone = Tone::Secondary;
        break;
    case ModelManager::State::Failed:
        icon = QStringLiteral("warning");
        iconTone = textTone = Tone::Error;
        text = state.failure;
        break;
    }

    m_icon->setVisible(!icon.isEmpty());
    if (!icon.isEmpty())
        m_icon->setIcon(SymbolIconEngine::icon(QString(), icon, iconTone));
    m_progress->setVisible(state.kind == ModelManager::State::Downloading);
    m_progress->setValue(int(std::lround(std::clamp(m_manager.downloadProgress(), 0.0, 1.0) * progressSteps)));
    m_spinner->setVisible(state.kind == ModelManager::State::Loading);
    m_text->setText(text);
    m_text->setTone(textTone);
    m_text->setToolTip(failed ? text : QString());

    m_download->setVisible(state.kind == ModelManager::State::NotDownloaded);
    m_retry->setVisible(failed);
    m_installFromFile->setVisible(state.kind == ModelManager::State::NotDownloaded || failed);
    m_cancel->setVisible(state.kind == ModelManager::State::Downloading);
    // Only a copy that is really installed can be deleted after a failure.
    m_delete->setVisible(state.kind == ModelManager::State::Ready || (failed && m_manager.hasInstalledModel()));
}

void ModelBanner::download()
{
    m_manager.download();
}

void ModelBanner::cancelDownload()
{
    m_manager.cancelDownload();
}

void ModelBanner::deleteModel()
{
    m_manager.deleteModel();
}

void ModelBanner::installFromFile()
{
    if (const std::optional<QString> path = askForNetworkFile())
        m_manager.installFromFile(*path);
}

std::optional<QString> ModelBanner::askForNetworkFile()
{
    if (m_chooseNetworkFile)
        return m_chooseNetworkFile();
    const QString path = QFileDialog::getOpenFileName(window(), tr("Install Model from File"),
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
        tr("TorchScript model (*.pt *.pth);;All files (*)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
