// A network library of another build, for LamaLibraryTest: its table says a
// version that this one does not have, and nothing else in it may be read.

#include "network/LamaFunctions.h"

extern "C" __attribute__((visibility("default"))) const LamaFunctions* kestro_lama_functions()
{
    static const LamaFunctions table { LamaFunctions::currentAbiVersion + 1, int(sizeof(LamaFunctions)), nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    return &table;
}
