#pragma once

// The table of functions through which kestro_core reaches the network's own
// code, the library kestro_lama: the one part of Kestro that links libtorch.
// The library is opened at run time (LamaLibrary), so that neither program
// waits for libtorch, and the libraries it brings, before its main().
//
// The library hands the table out through one C function; both sides are
// built from one tree with one compiler, so the entries take and return the
// C++ types of Lama.h and throw LamaError as Lama.h says. abiVersion goes up
// whenever an entry, its arguments or the types they take change, so that a
// library of another build is refused instead of called.

#include "network/Lama.h"

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

struct LamaFunctions {
    static constexpr int currentAbiVersion = 2;

    // Read first, before anything else in the table.
    int abiVersion;
    // The size of the table as the library was built, a second check of its layout.
    int tableSize;

    std::shared_ptr<LamaNetwork> (*load)(const QString& path);
    std::shared_ptr<LamaNetwork> (*compile)(const QString& source, QIODevice& destination);
    LamaIO (*discover)(const LamaNetwork& network);
    // `reduced`: whether bfloat16 is set and the CPU computes it natively,
    // which kestro_core knows and keeps (the precision setting, a class of
    // CPU forced for tests).
    QByteArray (*predict)(const LamaNetwork& network, const QByteArray& rgba, const QByteArray& mask, bool reduced);
    std::optional<QString> (*fullPrecisionReason)(const LamaNetwork& network);
    void (*makeBFloat16Copy)(const LamaNetwork& network, bool reduced);
    bool (*warmUp)(const LamaNetwork& network, const std::function<bool()>& stopRequested, bool reduced);
    void (*releaseKeptMemory)();
    void (*reserveCores)(int count);
};

// The name of the library's one exported function, for dlsym.
inline constexpr const char* LamaFunctionsEntry = "kestro_lama_functions";

extern "C" {
// The library's table, which lives as long as the process.
const LamaFunctions* kestro_lama_functions();
}
