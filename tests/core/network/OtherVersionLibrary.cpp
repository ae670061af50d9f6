// Network libraries of other builds, for LamaLibraryTest, one for each
// KESTRO_LIBRARY_KIND it is built with:
//  1: its table says a version that this one does not have, and nothing
//     else in it may be read;
//  2: the same version with a table of another layout, which must be
//     refused as well;
//  3: a table this program accepts, with nothing in it but what records the
//     cores reserved, which kestro_test_reserved_cores tells.

#include "network/LamaFunctions.h"

#include <atomic>

namespace {

#if KESTRO_LIBRARY_KIND == 2
struct LongerTable : LamaFunctions {
    void (*later)();
};
#endif

std::atomic<int> reserved { -1 };

void recordReserved(int count)
{
    reserved = count;
}

void keepNothing()
{ }

} // namespace

extern "C" __attribute__((visibility("default"))) int kestro_test_reserved_cores()
{
    return reserved;
}

extern "C" __attribute__((visibility("default"))) const LamaFunctions* kestro_lama_functions()
{
#if KESTRO_LIBRARY_KIND == 1
    static const LamaFunctions table { LamaFunctions::currentAbiVersion + 1, int(sizeof(LamaFunctions)), nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    return &table;
#elif KESTRO_LIBRARY_KIND == 2
    static const LongerTable table { { LamaFunctions::currentAbiVersion, int(sizeof(LongerTable)), nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr },
        nullptr };
    return &table;
#else
    static const LamaFunctions table { LamaFunctions::currentAbiVersion, int(sizeof(LamaFunctions)), nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, &keepNothing, &recordReserved };
    return &table;
#endif
}
