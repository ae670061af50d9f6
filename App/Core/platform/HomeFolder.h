#pragma once

#include <QString>

#include <optional>

// The user's home folder, which Qt takes from HOME alone: without it, the
// settings and the data folder would land at the root of the file system.
namespace HomeFolder {

// Points an unset, empty or relative HOME at the home folder the password
// database gives the user. Call it at start, before any folder is looked up.
// Returns false when no home folder is known (none there, or the root).
bool settle();

// Why the program stops when settle() found no home folder; translated.
QString missingText();

} // namespace HomeFolder
