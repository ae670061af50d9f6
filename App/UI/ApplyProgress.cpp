// The progress dialog and the closing summary of applying the erases to other photos.

#include "ApplyProgress.h"

#include "Mnemonics.h"
#include "editor/KestroModel.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

// Shows a running apply and its outcome, driven by two signals of the model. Each change signal
// runs follow(), which creates the dialog when an apply is running, updates it, and drops it once
// none is. The finishing signal runs showSummary(), which drops any dialog still there and opens a
// message box built from the static summary() and details().
ApplyProgress::ApplyProgress(KestroModel& model, QWidget* parent)
    : QObject(parent)
    , m_model(model)
    , m_parent(parent)
{
    connect(&m_model, &KestroModel::changed, this, &ApplyProgress::follow);
    connect(&m_model, &KestroModel::appliedToPhotos, this, &ApplyProgress::showSummary);
}

void ApplyProgress::follow()
{
    if (!m_model.isApplying()) {
        if (m_dialog)
            m_dialog->deleteLater();
        // Cleared at once, because deleteLater() leaves the old dialog alive until the event loop
        // runs, and a new apply must not pick it up.
        m_dialog = nullptr;
        return;
    }
    if (!m_dialog) {
        m_dialog = new QProgressDialog(m_parent);
        m_dialog->setObjectName(QStringLiteral("applyProgress"));
        m_dialog->setWindowTitle(tr("Applying Erases"));
        // Not modal: a modal progress dialog handles events inside setValue,
        // where the apply's next step could end it. The menus that could
        // start anything else are disabled while it runs.
        m_dialog->setWindowModality(Qt::NonModal);
        // Without this, Qt holds the dialog back for a few seconds.
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        auto* cancel = new QPushButton(tr("&Cancel"), m_dialog);
        cancel->setAccessibleName(tr("Cancel applying the erases"));
        m_dialog->setCancelButton(cancel);
        connect(m_dialog, &QProgressDialog::canceled, &m_model, &KestroModel::cancelApply);
        m_dialog->show();
    }
    const KestroModel::ApplyProgress step = m_model.applyProgress();
    m_dialog->setLabelText(m_model.applyCancelling()
            ? tr("Cancelling…")
            : tr("Photo %1 of %2").arg(std::max(1, step.photo)).arg(step.photos));
    // At least 1, since a range of 0 to 0 would turn the bar into a busy indicator.
    m_dialog->setMaximum(std::max(1, step.photos));
    // Counts finished photos, not the current one: at photo 3 of 40 the bar stands at 2, and it
    // isn't full while the last is in progress.
    m_dialog->setValue(std::max(0, step.photo - 1));
}

QString ApplyProgress::summary(const std::vector<ApplyToPhotos::Result>& results, bool cancelled)
{
    int written = 0, skipped = 0, failed = 0;
    for (const ApplyToPhotos::Result& result : results) {
        // Each comparison adds 1 or 0, so written, written, skipped gives 2, 1 and 0.
        written += result.status == ApplyToPhotos::Result::Written;
        skipped += result.status == ApplyToPhotos::Result::Skipped;
        failed += result.status == ApplyToPhotos::Result::Failed;
    }
    const QString counts = tr("Written: %1. Skipped: %2. Failed: %3.").arg(written).arg(skipped).arg(failed);
    return cancelled ? tr("Cancelled. %1").arg(counts) : counts;
}

QString ApplyProgress::details(const std::vector<ApplyToPhotos::Result>& results)
{
    QStringList lines;
    for (const ApplyToPhotos::Result& result : results) {
        // Passed to arg() together with the reason, so a "%2" within a file name isn't taken for a
        // placeholder.
        const QString name = QFileInfo(result.photo).fileName();
        if (result.status == ApplyToPhotos::Result::Skipped)
            lines += tr("%1: skipped, %2").arg(name, result.reason);
        else if (result.status == ApplyToPhotos::Result::Failed)
            lines += tr("%1: failed, %2").arg(name, result.reason);
    }
    // Empty when no photo was skipped or failed.
    return lines.join(QLatin1Char('\n'));
}

void ApplyProgress::showSummary(const std::vector<ApplyToPhotos::Result>& results, bool cancelled)
{
    if (m_dialog)
        m_dialog->deleteLater();
    m_dialog = nullptr;
    auto* box = new QMessageBox(QMessageBox::Information, tr("Apply Erases to Other Photos"),
        summary(results, cancelled), QMessageBox::Ok, m_parent);
    box->setObjectName(QStringLiteral("applySummary"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    Mnemonics::setDetailedText(*box, details(results));
    box->button(QMessageBox::Ok)->setText(tr("&OK"));
    // Returns immediately, so the box has to delete itself on closing.
    box->open();
}
