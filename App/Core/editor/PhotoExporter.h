#pragma once

#include "editor/PhotoExport.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// Runs the editor's File ▸ Export: one PhotoExport job at a time on the
// network thread, its progress and outcome handed back to the GUI thread,
// and a cancel it asks between its steps. GUI thread only.
class PhotoExporter {
public:
    struct Callbacks {
        std::function<void(const PhotoExport::Progress&)> progress;
        // Last: the job's outcome and the file it was to write.
        std::function<void(const PhotoExport::Outcome&, const QString&)> finished;
    };

    // What runs the job; PhotoExport::run unless a test stands in for it.
    using Run = std::function<PhotoExport::Outcome(const PhotoExport::Job&, const PhotoExport::Watch&)>;

    // The callbacks run on the GUI thread, unless `owner` is gone by then.
    PhotoExporter(QObject* owner, Callbacks callbacks, Run run = &PhotoExport::run);
    PhotoExporter(const PhotoExporter&) = delete;
    PhotoExporter& operator=(const PhotoExporter&) = delete;

    // Whether a job started and has not finished.
    bool running() const { return bool(m_cancelled); }
    void start(PhotoExport::Job job);
    // Asks the running job to stop; false when there is none.
    bool cancel();

private:
    void finish(const PhotoExport::Outcome& outcome, const QString& path);

    QPointer<QObject> m_owner;
    Callbacks m_callbacks;
    Run m_run;
    // Shared with the running export, which asks it between its steps.
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};
