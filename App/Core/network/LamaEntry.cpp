// The one function that the network library exports to kestro_core: its
// table of entry points (LamaFunctions.h).

#include "network/LamaFunctions.h"
#include "network/LamaKernels.h"
#include "network/LamaNetwork.h"
#include "network/LamaThreads.h"

extern "C" __attribute__((visibility("default"))) const LamaFunctions* kestro_lama_functions()
{
    static const LamaFunctions table {
        LamaFunctions::currentAbiVersion,
        int(sizeof(LamaFunctions)),
        &LamaRuntime::load,
        &LamaRuntime::compile,
        &LamaRuntime::discover,
        &LamaRuntime::predict,
        &LamaRuntime::fullPrecisionReason,
        &LamaRuntime::makeBFloat16Copy,
        &LamaRuntime::warmUp,
        &LamaKernels::releaseKeptMemory,
        &LamaThreads::reserveCores,
    };
    return &table;
}
