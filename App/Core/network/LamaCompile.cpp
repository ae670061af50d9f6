// The compile step of an install: a downloaded or chosen network file loaded,
// checked, frozen and streamlined, and saved with its description, so that
// every later load has nothing left to fold.

#include "network/LamaGraph.h"
#include "network/LamaKernels.h"
#include "network/LamaNetwork.h"
#include "network/LamaThreads.h"

#include <torch/csrc/jit/serialization/export.h>

#include <QCoreApplication>
#include <QIODevice>

#include <algorithm>

using namespace LamaDescription;
using namespace LamaRuntime;
using namespace LamaThreads;

namespace {

LamaError writeFailure(const QString& reason)
{
    return LamaError { QCoreApplication::translate("Kestro", "Couldn't write the network: %1.").arg(reason) };
}

// The network with its weights made constants, so that the runtime folds each
// batch norm into the convolution before it; or the network as it is, where
// freezing fails.
torch::jit::Module frozen(const torch::jit::Module& module)
{
    try {
        return torch::jit::freeze(module);
    } catch (const std::exception&) {
        return module;
    }
}

} // namespace

namespace LamaRuntime {

std::shared_ptr<LamaNetwork> compile(const QString& source, QIODevice& destination)
{
    return guarded([&] {
        LamaKernels::install();
        const OneThread oneThread;
        c10::InferenceMode inference;
        LoadedNetwork loaded = loadModule(source);
        discoverIn(loaded.description);
        const torch::jit::ExtraFilesMap extraFiles { { DescriptionFile, descriptionJson(loaded.description) } };
        // The runtime's archive writer throws from its destructor once a write
        // came up short, which ends the process. So every write reports success
        // to it, and the first failure is kept here and reported after it is done.
        // A short write is tried again for the rest, which gives the reason.
        bool failed = false;
        const auto write = [&](const void* data, size_t size) -> size_t {
            const char* bytes = static_cast<const char*>(data);
            for (qint64 left = qint64(size); !failed && left > 0;) {
                const qint64 written = destination.write(bytes, left);
                failed = written <= 0;
                bytes += std::max<qint64>(written, 0);
                left -= std::max<qint64>(written, 0);
            }
            return size;
        };
        auto network = std::make_shared<LamaNetwork>();
        network->module = frozen(loaded.module);
        // Saved streamlined, so that loading it has nothing left to fold:
        // that took 0.2 of the 0.5 s from launch to ready.
        LamaGraph::streamline(network->module);
        torch::jit::ExportModule(network->module, write, extraFiles);
        if (failed) {
            const QString reason = destination.errorString();
            throw writeFailure(reason);
        }
        network->description = std::move(loaded.description);
        LamaKernels::releaseKeptMemory();
        return network;
    });
}

} // namespace LamaRuntime
