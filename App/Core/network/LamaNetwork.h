#pragma once

// The network as the runtime holds it, the guard that turns the runtime's
// failures into LamaErrors, and the library's own entry points behind
// Lama.h: shared by the network library's files (kestro_lama: Lama.cpp,
// LamaCompile.cpp, LamaEntry.cpp), the only ones with LamaGraph, LamaKernels
// and LamaThreads that include torch headers.

#include "network/Lama.h"
#include "network/LamaDescription.h"
#include "network/LamaMessages.h"

#include <torch/script.h>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

class LamaNetwork {
public:
    torch::jit::Module module;
    LamaDescription::NetworkDescription description;
    // The runtime is not asked to run two predictions of one module at once.
    mutable std::mutex mutex;
    // The bfloat16 copy, made at its first use; none after it failed once.
    mutable std::optional<torch::jit::Module> reduced;
    // Why it failed, which keeps the network at full precision from then on:
    // under a lock of its own, so that Lama::fullPrecisionReason never waits
    // for a forward.
    mutable std::mutex failureMutex;
    mutable std::optional<QString> reducedFailure;
    // Whether the full-precision run right after that failed as well: then
    // the failure was the network's own, which the prediction reports, and
    // there is no fallback to tell of.
    mutable bool fullFailedToo = false;

    bool reducedFailed() const
    {
        const std::lock_guard lock(failureMutex);
        return reducedFailure.has_value();
    }
};

namespace LamaRuntime {

using LamaMessages::fail;

// The runtime's text of a failure as one sentence: the last line of an
// interpreter failure, which says what went wrong.
QString runtimeSentence(const char* text);

// Runs `body` and turns every failure into a LamaError carrying the runtime's
// own description, so that nothing torch-typed, and no exception at all but
// a LamaError, crosses the library's C boundary.
template <typename Body> auto guarded(Body body) -> decltype(body())
{
    try {
        return body();
    } catch (const LamaError&) {
        throw;
    } catch (const c10::Error& error) {
        throw LamaError { runtimeSentence(error.what_without_backtrace()) };
    } catch (const std::bad_alloc&) {
        throw LamaError { LamaMessages::outOfMemory() };
    } catch (const std::exception& error) {
        throw LamaError { runtimeSentence(error.what()) };
    } catch (...) {
        throw LamaError { LamaMessages::unknownFailure() };
    }
}

struct LoadedNetwork {
    torch::jit::Module module;
    LamaDescription::NetworkDescription description;
};

// Loads a TorchScript file on the CPU with its description: the one it
// carries, else one made from its forward schema.
LoadedNetwork loadModule(const QString& path);

// What Lama.h promises, as the table of LamaFunctions.h hands it to
// kestro_core; `reduced` says whether bfloat16 is set and the CPU computes it.
std::shared_ptr<LamaNetwork> load(const QString& path);
std::shared_ptr<LamaNetwork> compile(const QString& source, QIODevice& destination);
LamaIO discover(const LamaNetwork& network);
QByteArray predict(const LamaNetwork& network, const QByteArray& rgba, const QByteArray& mask, bool reduced);
std::optional<QString> fullPrecisionReason(const LamaNetwork& network);
void makeBFloat16Copy(const LamaNetwork& network, bool reduced);
bool warmUp(const LamaNetwork& network, const std::function<bool()>& stopRequested, bool reduced);

} // namespace LamaRuntime
