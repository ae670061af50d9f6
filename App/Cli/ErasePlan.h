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
};

namespace ErasePlan {

// The photos of a request in the order given. In a batch, a photo's mask is
// the file in the masks folder with its name before the extension, and its
// output keeps that name in the output folder.
std::vector<EraseTask> make(const EraseRequest& request);

} // namespace ErasePlan
