#pragma once

#include "CommandLine.h"

#include <QString>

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
};

namespace ErasePlan {

// The photos of a request in the order given, a folder standing for its image
// files in name order. In a batch, a photo's mask is the file of its name
// before the extension (and --mask-suffix) in the masks folder, or the one
// mask; its output keeps that name in the output folder, under the subfolder
// it had below a folder given.
ErasePlanResult make(const EraseRequest& request);

} // namespace ErasePlan
