/*
 * Shows the model manager's state as one row of icon or progress, text and buttons, and passes the
 * user's clicks back to the manager. The manager's changed signal leads to rebuild(), which reads
 * the state afresh and sets the widgets from it; the button handlers touch no widget of the row
 * themselves. The row's own memory is the count of tries: retry() raises a flag that rebuild()
 * turns into an attempt number, and a fresh start clears it. A file the manager reports as custom
 * goes through a question and back to the manager with the user's consent.
 */
#include "ModelBanner.h"

#include "Appearance.h"
#include "DialogFileChooser.h"
#include "Divider.h"
#include "ElidedLabel.h"
#include "IconLabel.h"
#include "Spinner.h"
#include "SymbolIconEngine.h"
#include "provisioning/ModelManager.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// QProgressBar counts in whole numbers, so the bar runs in thousandths, finer than its 220 pixels.
constexpr int progressSteps = 1000;
constexpr int iconSize = 16;
} // namespace

// Members initialise in the header's order, so m_row must stay declared ahead of the widgets that
// take it as their parent.
ModelBanner::ModelBanner(ModelManager& manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_row(new QWidget(this))
    , m_icon(new IconLabel(iconSize, m_row))
    , m_progress(new QProgressBar(m_row))
    , m_spinner(new Spinner(iconSize, m_row))
    , m_text(new ElidedLabel(m_row))
{
    m_text->setAnnounces(true);
    setObjectName(QStringLiteral("modelBanner"));
    // Creates the buttons too, so it has to run before the first rebuild(), which shows and hides
    // them.
    layOutRow();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_row);
    layout->addWidget(new Divider(this));

    connect(&m_manager, &ModelManager::changed, this, &ModelBanner::rebuild);
    // Queued: the question waits in its own event loop, never inside the manager's call.
    connect(&m_manager, &ModelManager::customFileChosen, this, &ModelBanner::confirmCustomFile, Qt::QueuedConnection);
    // No signal announces the state the manager is already in, so the first look is set by hand.
    rebuild();
}

void ModelBanner::layOutRow()
{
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
    m_text->setAccessibleDescription(tr("Inpainting model"));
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
    // addButton() appends to the layout, so the order of these calls is the order in the row.
    // After a failure, Try again, Install and Delete can show together; their Alt letters T, N and
    // L must stay distinct.
    m_download = addButton(QStringLiteral("downloadButton"), tr("&Download model"), &ModelBanner::download);
    m_retry = addButton(QStringLiteral("retryButton"), tr("&Try again"), &ModelBanner::retry);
    m_installFromFile
        = addButton(QStringLiteral("installFromFileButton"), tr("I&nstall from file…"), &ModelBanner::installFromFile);
    m_cancel
        = addButton(QStringLiteral("cancelButton"), tr("&Cancel", "stops the download"), &ModelBanner::cancelDownload);
    m_delete = addButton(QStringLiteral("deleteButton"), tr("De&lete model"), &ModelBanner::deleteModel);

    // Rows without a button stay as tall as those with one, so the canvas never jumps.
    m_row->setMinimumHeight(
        m_download->sizeHint().height() + row->contentsMargins().top() + row->contentsMargins().bottom());
}

QString ModelBanner::progressText(double fraction)
{
    // Cut off rather than rounded: 0.999 gives 99, so 100% appears only when the fraction reaches
    // 1.
    const auto percent = static_cast<qint64>(std::trunc(fraction * 100.0));
    return tr("Downloading model… %1%").arg(QLocale().toString(percent));
}

// Needs the layout of m_row to exist already. The handler is a member function of the banner, so
// the connection ends with the banner.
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

// The icon and text of the row for the manager's state.
struct ModelBanner::RowLook {
    QString icon; // empty: none
    Tone iconTone = Tone::Primary;
    QString text;
    Tone textTone = Tone::Primary;
};

// Works out the look without changing anything; rebuild() must have updated m_retrying and
// m_attempt first, as the texts depend on them.
ModelBanner::RowLook ModelBanner::rowLook() const
{
    const ModelManager::State state = m_manager.state();
    switch (state.kind) {
    case ModelManager::State::NotDownloaded:
        return { QStringLiteral("download"), Tone::Primary,
            tr("Erasing needs the LaMa inpainting model (downloaded once, then works offline)."), Tone::Primary };
    case ModelManager::State::Downloading:
        // A try that fails at once would otherwise show nothing of itself.
        if (m_retrying && m_manager.downloadProgress() <= 0)
            return { QString(), Tone::Primary, tr("Trying again…"), Tone::Primary };
        return { QString(), Tone::Primary, progressText(m_manager.downloadProgress()), Tone::Primary };
    case ModelManager::State::Loading:
        return { QString(), Tone::Primary, tr("Preparing model…"), Tone::Primary };
    case ModelManager::State::Ready:
        return { QStringLiteral("ready"), Tone::Success,
            m_manager.isCustomNetwork() ? tr("Inpainting model ready (custom file, offline).")
                                        : tr("Inpainting model ready (offline)."),
            Tone::Secondary };
    // The attempt number is filled in before the failure text, so a "%1" inside that text is left
    // as it is.
    case ModelManager::State::Failed:
        // Each failed try reads as new text, or the same failure again would
        // look, and sound, as if nothing had been tried.
        if (m_retrying)
            return { QStringLiteral("warning"), Tone::Error,
                tr("Attempt %1 failed: %2").arg(m_attempt).arg(state.failure), Tone::Error };
        return { QStringLiteral("warning"), Tone::Error, state.failure, Tone::Error };
    }
    // The switch has no default, so compilers can warn when a new state lacks a look; this line
    // only satisfies the return type.
    return {};
}

// Runs on every change, progress steps included, so it must be cheap to repeat and must count or
// announce nothing twice.
void ModelBanner::rebuild()
{
    const ModelManager::State::Kind kind = m_manager.state().kind;
    const bool failed = kind == ModelManager::State::Failed;
    if (kind == ModelManager::State::NotDownloaded || kind == ModelManager::State::Ready)
        forgetTries();
    // A try counts once it is under way, not while the last failure shows.
    if (m_tryAsked && (kind == ModelManager::State::Downloading || kind == ModelManager::State::Loading)) {
        // Lowering the flag makes one press count once, however many changes the download reports.
        // The plain first try is number 1, so the first press makes it 2 and its failure reads
        // "Attempt 2 failed: …".
        m_tryAsked = false;
        m_retrying = true;
        ++m_attempt;
    }
    // The button the keyboard is on may go with the state; the keyboard then
    // moves to the button of the new state, not out of the row.
    QWidget* focused = QApplication::focusWidget();
    // Focus elsewhere, as on the canvas, is left alone; without any focus widget isAncestorOf() is
    // false too. This is read before the buttons change, because Qt moves the focus on when its
    // widget hides.
    if (!m_row->isAncestorOf(focused))
        focused = nullptr;
    const RowLook look = rowLook();
    m_icon->setVisible(!look.icon.isEmpty());
    if (!look.icon.isEmpty())
        m_icon->setIcon(SymbolIconEngine::icon(QString(), look.icon, look.iconTone));
    m_progress->setVisible(kind == ModelManager::State::Downloading);
    // A fraction of 0.25 sets the bar to 250; the clamp keeps a value outside 0 to 1 within the
    // bar's range.
    m_progress->setValue(int(std::lround(std::clamp(m_manager.downloadProgress(), 0.0, 1.0) * progressSteps)));
    m_spinner->setVisible(kind == ModelManager::State::Loading);
    // Each state is news, not each step of the download's progress.
    const bool news = kind != m_shownKind || (failed && look.text != m_text->text());
    // The old kind and text are overwritten from here on, so the comparison for news has to come
    // before.
    m_shownKind = kind;
    m_text->setText(look.text, look.textTone);
    m_text->setToolTip(failed ? look.text : QString());
    if (news)
        m_text->announce();

    // Not downloaded offers Download and Install; downloading only Cancel; loading nothing; ready
    // only Delete; failed Try again and Install, plus Delete if a copy is installed.
    m_download->setVisible(kind == ModelManager::State::NotDownloaded);
    m_retry->setVisible(failed);
    // With a retry file such as "models/lama.pt" the tip reads "Install lama.pt again"; an empty
    // one means the retry is a download.
    const QString retryFile = m_manager.retryFile();
    m_retry->setToolTip(retryFile.isEmpty() ? tr("Download the model again")
                                            : tr("Install %1 again").arg(QFileInfo(retryFile).fileName()));
    m_installFromFile->setVisible(kind == ModelManager::State::NotDownloaded || failed);
    m_cancel->setVisible(kind == ModelManager::State::Downloading);
    // Only a copy that is really installed can be deleted after a failure.
    m_delete->setVisible(kind == ModelManager::State::Ready || (failed && m_manager.hasInstalledModel()));

    // isHidden() asks about the button's own flag, so it also holds while the whole window is not
    // shown.
    if (focused && focused->isHidden()) {
        // Loading has no button, so the focus then stays where Qt put it.
        QPushButton* next = failed                       ? m_retry
            : kind == ModelManager::State::Downloading   ? m_cancel
            : kind == ModelManager::State::NotDownloaded ? m_download
            : kind == ModelManager::State::Ready         ? m_delete
                                                         : nullptr;
        if (next && !next->isHidden())
            next->setFocus(Qt::OtherFocusReason);
    }
}

// Back to a plain first try: the next failure shows its text without an attempt number.
void ModelBanner::forgetTries()
{
    m_tryAsked = false;
    m_retrying = false;
    m_attempt = 1;
}

void ModelBanner::download()
{
    // Cleared before the call, since a rebuild() during it would still speak of trying again.
    forgetTries();
    m_manager.download();
}

void ModelBanner::retry()
{
    // The try is counted only if the manager signals downloading or loading before retry()
    // returns.
    m_tryAsked = true;
    m_manager.retry();
    // If no try got under way, the request lapses here, or a later unrelated download would count
    // as a retry.
    m_tryAsked = false;
}

void ModelBanner::cancelDownload()
{
    // The row goes back to what was there before the try.
    forgetTries();
    m_manager.cancelDownload();
}

// Asks first, naming the file's size in decimal units with one decimal, such as "12.3 MB", and
// what getting a model back will take.
void ModelBanner::deleteModel()
{
    // The size of what is really installed: a network of the user's own may be any size.
    const QString size
        = QLocale().formattedDataSize(QFileInfo(m_manager.compiledPath()).size(), 1, QLocale::DataSizeSIFormat);
    const QString text = m_manager.isCustomNetwork()
        ? tr("Delete the inpainting model (your own file, %1)? Erasing will need a model installed again.").arg(size)
        : tr("Delete the inpainting model (%1)? Erasing will need it downloaded again.").arg(size);
    QMessageBox question(QMessageBox::Warning, tr("Delete Model"), text, QMessageBox::NoButton, window());
    question.setObjectName(QStringLiteral("deleteModelQuestion"));
    QPushButton* remove = question.addButton(tr("&Delete"), QMessageBox::DestructiveRole);
    QPushButton* keep = question.addButton(tr("&Cancel"), QMessageBox::RejectRole);
    // Getting it back costs a long download: only a deliberate click deletes.
    question.setDefaultButton(keep);
    question.setEscapeButton(keep);
    // exec() runs its own event loop, in which the banner may be destroyed; the pointer is then
    // null and m_manager must not be reached through it.
    const QPointer<ModelBanner> self(this);
    question.exec();
    if (self && question.clickedButton() == remove)
        m_manager.deleteModel();
}

// Cancelling the choice leaves the count of tries and the manager as they were.
void ModelBanner::installFromFile()
{
    if (const std::optional<QString> path = askForNetworkFile()) {
        forgetTries();
        m_manager.installFromFile(*path);
    }
}

// A chooser that was set replaces the dialog entirely. The dialog reports cancelling as an empty
// path, which becomes no value, so the caller has one case to test.
std::optional<QString> ModelBanner::askForNetworkFile()
{
    if (m_chooseNetworkFile)
        return m_chooseNetworkFile();
    const QString path = QFileDialog::getOpenFileName(window(), tr("Install Model from File"),
        DialogFileChooser::existingFolder(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)),
        tr("TorchScript model (*.pt *.pth);;All files (*)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void ModelBanner::confirmCustomFile(const QString& path)
{
    QMessageBox question(QMessageBox::Warning, tr("Install Model from File"),
        tr("This file isn't the published LaMa network (its SHA-256 differs). Only install networks from sources "
           "you trust."),
        QMessageBox::NoButton, window());
    question.setObjectName(QStringLiteral("customNetworkQuestion"));
    QPushButton* install = question.addButton(tr("&Install Anyway"), QMessageBox::AcceptRole);
    QPushButton* cancel = question.addButton(tr("&Cancel"), QMessageBox::RejectRole);
    // The file is code that will run: going ahead takes a deliberate click.
    question.setDefaultButton(cancel);
    question.setEscapeButton(cancel);
    const QPointer<ModelBanner> self(this);
    question.exec();
    // The same path goes to the manager again, now with consent to a custom file. Any other way
    // out of the question makes no call.
    if (self && question.clickedButton() == install)
        m_manager.installFromFile(path, ModelManager::CustomFile::Install);
}
