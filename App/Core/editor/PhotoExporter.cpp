// The editor's export on the network thread: posting the job, relaying its
// progress and outcome to the GUI thread, and cancelling it.

#include "editor/PhotoExporter.h"

#include "editor/TaskBarrier.h"
#include "network/NetworkThread.h"
#include "platform/GuiThread.h"

#include <QCoreApplication>

#include <utility>

PhotoExporter::PhotoExporter(QObject* owner, Callbacks callbacks, Run run)
    : m_owner(owner)
    , m_callbacks(std::move(callbacks))
    , m_run(std::move(run))
{ }

void PhotoExporter::start(PhotoExport::Job job)
{
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    // Behind an erase or a warm-up already posted; the network's own thread
    // keeps its kernels, as for an erase. The owner holds this object, so
    // while the owner is there when a step arrives, so is `this`.
    NetworkThread::instance().post([owner = m_owner, this, run = m_run, job = std::move(job), cancelled = m_cancelled] {
        PhotoExport::Watch watch;
        watch.cancelled = [cancelled] { return cancelled->load(); };
        watch.progress = [owner, this](const PhotoExport::Progress& progress) {
            postToGuiThread(owner, [this, progress](QObject&) {
                if (running())
                    m_callbacks.progress(progress);
            });
        };
        PhotoExport::Outcome outcome = TaskBarrier::run([&] { return run(job, watch); },
            [](const QString& reason) -> PhotoExport::Outcome {
                return QCoreApplication::translate("Kestro", "Exporting failed: %1.").arg(reason);
            });
        postToGuiThread(
            owner, [this, outcome = std::move(outcome), path = job.destination](QObject&) { finish(outcome, path); });
    });
}

bool PhotoExporter::cancel()
{
    if (!m_cancelled)
        return false;
    m_cancelled->store(true);
    return true;
}

void PhotoExporter::finish(const PhotoExport::Outcome& outcome, const QString& path)
{
    m_cancelled.reset();
    m_callbacks.finished(outcome, path);
}
