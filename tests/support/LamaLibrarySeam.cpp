// The tests' way to open another network library than the build's: kept
// out of the shipped programs, which only ever open their own.

#include "LamaLibrarySeam.h"

#include "network/LamaLibraryState.h"

namespace LamaLibrary {

void openForTests(std::optional<QString> path)
{
    LamaLibraryState::Library& library = LamaLibraryState::library();
    const std::lock_guard lock(library.mutex);
    library.testPath = std::move(path);
    library.opened = nullptr; // the earlier outcome stays for whoever holds it
    library.functions = nullptr;
    const std::lock_guard problemLock(library.problemMutex);
    library.problem.reset();
}

} // namespace LamaLibrary
