#pragma once

#include "CommandLine.h"

#include <QString>

#include <optional>
#include <vector>

// One photo of a run: where its mask is read and its result written.
struct EraseTask {
    QString photo;
    QString mask;
    QString output;
    QString problem; // why it cannot be erased, known before reading it; empty otherwise
    QString skipped; // why it is left as it is (its output exists); empty otherwise

    bool needsNetwork() const { return problem.isEmpty() && skipped.isEmpty(); }
};

struct ErasePlanResult {
    std::vector<EraseTask> tasks;
    QString failure; // the run cannot start (its list of photos can't be read); empty otherwise
    QStringList leftOut; // files of the folders given not taken as photos, and why: for --verbose
};

namespace ErasePlan {

// The photos of a request in the order given, a folder standing for its image
// files in name order. In a batch, a photo's mask is the file of its name
// before the extension (and --mask-suffix) in the masks folder, or the one
// mask; its output keeps that name in the output folder, under the subfolder
// it had below a folder given. The output and masks folders named as photos
// are not read for photos: each is a failure that says so. Files named as
// images that are none are left out, and said in `leftOut`.
ErasePlanResult make(const EraseRequest& request);

// What a file, or a link, already at a task's output means for the task: a
// skip with --skip-existing, else a failure; nothing with --overwrite or when
// there is none. Asked when planning and again before reading the photo, since
// another run writing to the same folder may have made it meanwhile.
struct ExistingOutput {
    bool skipped = false;
    QString message;
};
std::optional<ExistingOutput> existingOutput(const EraseTask& task, bool overwrite, bool skipExisting);

// Why a photo or mask named can't be found, a dangling link named as one.
QString missingPhoto(const QString& photo);
QString missingMask(const QString& mask);

} // namespace ErasePlan
