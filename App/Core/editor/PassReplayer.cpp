// The open photo's passes as an erase recipe and replayed on other photos:
// the recipe's sizes and network, saving it, choosing the photos and asking
// before scaling passes or replacing outputs, and running the apply on the
// network thread with its progress and counts handed back to the model.

#include "editor/PassReplayer.h"

#include "editor/BesidePhoto.h"
#include "editor/KestroModel.h"
#include "image/ImageCodec.h"
#include "network/NetworkThread.h"
#include "platform/GuiThread.h"
#include "provisioning/ModelManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <tuple>
#include <utility>

// Lower case, because digests are compared byte for byte.
PassReplayer::PassReplayer(KestroModel& model, QByteArray pinnedDigest)
    : m_model(model)
    , m_pinnedDigest(pinnedDigest.toLower())
{ }

// Empty for a custom network, so a pass recorded with the pinned digest counts as another
// network's once a custom one is chosen.
QByteArray PassReplayer::networkDigest() const
{
    return m_model.m_lama->isCustomNetwork() ? QByteArray() : m_pinnedDigest;
}

// Asks only when at least one pass was made by a network other than the present one; without
// passes there is nothing to ask. Without a file chooser nobody can agree, so the answer is then
// no.
bool PassReplayer::mayReplayPasses()
{
    const QByteArray now = networkDigest();
    const QList<EraseReplay::KeptMask>& passes = m_model.m_passMasks;
    const bool other = std::any_of(
        passes.cbegin(), passes.cend(), [&now](const EraseReplay::KeptMask& pass) { return pass.network != now; });
    return !other || (m_model.m_fileChooser && m_model.m_fileChooser->askToReplayWithOtherNetwork());
}

EraseRecipe PassReplayer::recipe() const
{
    const PhotoSource& source = m_model.m_source;
    const QList<EraseReplay::KeptMask>& passes = m_model.m_passMasks;
    EraseRecipe recipe;
    // The passes lie in the grid the file stores, so the size is turned back to that grid and the
    // orientation is kept beside it.
    std::tie(recipe.width, recipe.height) = EraseRecipe::storedSize(source.size);
    recipe.orientation = source.size.orientation;
    // The network that made the passes, when one made them all.
    recipe.network = networkDigest();
    // Passes made by A and A name A, even if B is in use now; passes made by A and B name the
    // present network, as does an empty list.
    if (!passes.isEmpty() && std::all_of(passes.cbegin(), passes.cend(), [&passes](const EraseReplay::KeptMask& pass) {
            return pass.network == passes.first().network;
        }))
        recipe.network = passes.first().network;
    recipe.passes = passes;
    return recipe;
}

void PassReplayer::saveRecipe()
{
    if (!m_model.m_hasImage || !m_model.m_fileChooser || m_model.m_passMasks.isEmpty())
        return;
    // Taken by value before the chooser opens, so the file holds the passes as they were when the
    // command was given.
    const EraseRecipe taken = recipe();
    const std::optional<QString> path = m_model.m_fileChooser->chooseRecipeDestination(
        besidePhoto(m_model.m_source, QStringLiteral(".kestro-recipe")));
    if (!path)
        return;
    if (const std::optional<QString> failure = taken.write(*path)) {
        m_model.setMessage(*failure);
        return;
    }
    Q_EMIT m_model.recipeSaved(*path);
}

// Checks only what makes choosing photos pointless. Whether an erase or export runs and the
// network is ready is checked in applyToPhotos(), after the choice.
void PassReplayer::applyToOtherPhotos()
{
    if (!m_model.m_hasImage || !m_model.m_fileChooser || m_model.m_passMasks.isEmpty() || m_model.m_isApplying)
        return;
    if (const std::optional<FileChooser::PhotosToApply> chosen = m_model.m_fileChooser->choosePhotosToApply())
        applyToPhotos(*chosen);
}

namespace {

// The photos chosen, a folder standing for the image files in it by name,
// without the results of an earlier apply and without the open photo itself.
QStringList photosOf(const QStringList& chosen, const std::optional<QString>& openPhoto)
{
    QStringList photos;
    const auto add = [&](const QFileInfo& file) {
        // Compared as absolute paths, so a relative name of the open photo is recognised too.
        if (openPhoto && file.absoluteFilePath() == QFileInfo(*openPhoto).absoluteFilePath())
            return;
        photos += file.absoluteFilePath();
    };
    for (const QString& name : chosen) {
        const QFileInfo info(name);
        // A name that is no folder is kept as it is, even if no such file exists.
        if (!info.isDir()) {
            add(info);
            continue;
        }
        const QFileInfoList files
            = QDir(name).entryInfoList(ImageCodec::openFilePatterns(), QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& file : files) {
            // Only files found in a folder are filtered by name; a photo ending in "-erased" that
            // was chosen itself stays in. Subfolders are not entered.
            if (!file.completeBaseName().endsWith(QLatin1String("-erased")))
                add(file);
        }
    }
    return photos;
}

} // namespace

// Runs in a fixed order: refusals, then the questions, then the observable state, and last the job
// on the network thread. Returning before the state is set leaves no apply to finish.
void PassReplayer::applyToPhotos(const FileChooser::PhotosToApply& chosen)
{
    KestroModel& model = m_model;
    if (!model.m_hasImage || model.m_passMasks.isEmpty() || model.m_isApplying || model.m_isBusy || model.m_isExporting)
        return;
    // The job captures this shared pointer, which keeps the network alive until the run ends even
    // if the manager lets go of it.
    const std::shared_ptr<LamaNetwork> network = model.m_lama->model();
    if (!network || model.m_lama->state().kind != ModelManager::State::Ready) {
        model.setNetworkMessage();
        return;
    }
    if (!mayReplayPasses())
        return;
    const EraseRecipe taken = recipe();
    const QStringList photos = photosOf(chosen.photos, model.m_source.path);
    ApplyToPhotos::Options options;
    options.folder = chosen.folder;
    // Asked before anything runs, so the run itself asks nothing.
    QStringList scalable;
    QStringList existing;
    for (const QString& photo : photos) {
        // A photo whose size can't be read raises no question about scaling but stays in the list,
        // so the run still deals with it.
        const std::optional<ImageCodec::PixelSize> size = ImageCodec::uprightSizeOfFile(photo);
        if (size && taken.fitOf(*size) == EraseRecipe::Fit::Scalable)
            scalable += QFileInfo(photo).fileName();
        const QString output = ApplyToPhotos::outputOf(photo, options.folder);
        if (QFileInfo::exists(output))
            existing += QFileInfo(output).fileName();
    }
    if (!scalable.isEmpty() && model.m_fileChooser)
        options.scale = model.m_fileChooser->askToScalePasses(scalable);
    if (!existing.isEmpty() && model.m_fileChooser)
        options.overwrite = model.m_fileChooser->askToReplaceOutputs(existing);

    // A new flag for each run, shared with the job: the GUI thread sets it while the network
    // thread reads it, hence atomic. The job's own reference keeps it valid after finishApply()
    // resets the member.
    m_applyCancelled = std::make_shared<std::atomic<bool>>(false);
    // Set before m_isApplying, as each assign() may refresh the window: whoever sees the apply
    // running already finds its total. Photo 0 means that none has started.
    model.assign(model.m_applyProgress, KestroModel::ApplyProgress { 0, int(photos.size()) });
    model.assign(model.m_applyCancelling, false);
    model.assign(model.m_isApplying, true);
    model.setMessage(std::nullopt);
    // The model holds this object, so while the model is there when a step
    // arrives, so is `this`.
    NetworkThread::instance().post(
        [owner = QPointer<KestroModel>(&model), this, taken, photos, options, network, cancelled = m_applyCancelled] {
            ApplyToPhotos::Watch watch;
            watch.cancelled = [cancelled] { return cancelled->load(); };
            watch.startingPhoto = [owner](int index, int count) {
                postToGuiThread(owner, [index, count](KestroModel& model) {
                    // A step that arrives when no apply runs is dropped. The index counts from 0
                    // and the progress from 1, so index 0 of 5 shows as photo 1 of 5.
                    if (model.m_isApplying)
                        model.assign(model.m_applyProgress, KestroModel::ApplyProgress { index + 1, count });
                });
            };
            std::vector<ApplyToPhotos::Result> results = ApplyToPhotos::run(taken, photos, options, *network, watch);
            postToGuiThread(owner, [this, results = std::move(results)](KestroModel&) { finishApply(results); });
        });
}

// Only raises the flag the job polls. m_isApplying stays true until finishApply(), so no second
// apply can start in between.
void PassReplayer::cancelApply()
{
    if (!m_model.m_isApplying || !m_applyCancelled)
        return;
    m_applyCancelled->store(true);
    m_model.assign(m_model.m_applyCancelling, true);
}

void PassReplayer::finishApply(const std::vector<ApplyToPhotos::Result>& results)
{
    // Read before the reset, since both the message and the signal below need it.
    const bool cancelled = m_applyCancelled && m_applyCancelled->load();
    m_applyCancelled.reset();
    m_model.assign(m_model.m_applyCancelling, false);
    m_model.assign(m_model.m_isApplying, false);
    int written = 0, skipped = 0, failed = 0;
    for (const ApplyToPhotos::Result& result : results) {
        // Each comparison adds 0 or 1: two written and one skipped give 2, 1, 0. After a cancel,
        // photos without a result are in none of the counts.
        written += result.status == ApplyToPhotos::Result::Written;
        skipped += result.status == ApplyToPhotos::Result::Skipped;
        failed += result.status == ApplyToPhotos::Result::Failed;
    }
    const QString counts
        = QCoreApplication::translate("Kestro", "Applied the erases: written %1, skipped %2, failed %3.")
              .arg(written)
              .arg(skipped)
              .arg(failed);
    m_model.setMessage(
        cancelled ? counts + QLatin1Char(' ') + QCoreApplication::translate("Kestro", "Cancelled.") : counts);
    // Emitted last, so receivers find the apply over and the counts already in the message.
    Q_EMIT m_model.appliedToPhotos(results, cancelled);
}
