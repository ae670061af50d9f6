#pragma once

// What LamaLibrary.cpp keeps of the network library's opening, shared only
// with the tests' seam (tests/support/LamaLibrarySeam.cpp), which points the
// next opening at another library: the shipped programs never change where
// the library comes from.

#include "network/LamaFunctions.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace LamaLibraryState {

struct Opened {
    const LamaFunctions* functions = nullptr;
    QString problem;
};

struct Library {
    std::mutex mutex;
    std::condition_variable released;
    bool heldBack = false;
    // The outcome of opening, made once and never changed or freed: callers
    // read it without the lock, and a test that opens another library only
    // points this at a new one.
    const Opened* opened = nullptr;
    // Set by the tests' seam alone.
    std::optional<QString> testPath;
    // Set once the table is known, read without the lock by releaseKeptMemory.
    std::atomic<const LamaFunctions*> functions { nullptr };
    // Why it could not be opened, under a lock of its own: `mutex` is held
    // for as long as the opening takes.
    std::mutex problemMutex;
    std::optional<QString> problem;
};

Library& library();

} // namespace LamaLibraryState
