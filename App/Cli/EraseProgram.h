#pragma once

#include "provisioning/LamaSource.h"

#include <QString>
#include <QStringList>

// The whole of kestro-erase after its application object exists: reads the
// arguments, provides the network, erases the photos and returns the exit
// status (0 every photo written, 1 some failed, 2 bad usage).
namespace EraseProgram {

int run(const QStringList& arguments, const LamaSource& source, const QString& dataFolder);

} // namespace EraseProgram
