#pragma once

#include "editor/KestroModel.h"

#include <QTest>

// Opening decodes on a worker thread: waits until the open under way, if
// any, has completed on the GUI thread. False when it did not in time.
[[nodiscard]] inline bool waitForOpen(KestroModel& model, int milliseconds = 30000)
{
    return QTest::qWaitFor([&model] { return !model.isOpening(); }, milliseconds);
}
