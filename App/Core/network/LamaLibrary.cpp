// The forwarding side of Lama.h: kestro_core opens the network library at
// run time and calls it through its table, so that neither program links
// libtorch. Loading it before main() took 0.5–0.97 s, the same for
// `kestro-erase --version` as for the editor's first frame.
//
// What the process decides stays here, not in the library: the precision
// set, and the class of CPU it is checked against.

#include "network/LamaLibrary.h"
#include "network/LamaLibraryState.h"

#include "network/LamaFunctions.h"
#include "network/LamaKernels.h"
#include "network/LamaMessages.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <dlfcn.h>

namespace LamaLibraryState {

Library& library()
{
    static Library instance;
    return instance;
}

} // namespace LamaLibraryState

namespace {

using LamaLibraryState::Library;
using LamaLibraryState::library;
using LamaLibraryState::Opened;

std::atomic<LamaPrecision> requestedPrecision { LamaPrecision::Full };
std::atomic<int> reservedCores { 0 };

QString failure(const QString& reason)
{
    return QCoreApplication::translate("Kestro", "The inpainting code could not be loaded: %1")
        .arg(LamaMessages::sentence(reason));
}

// A program of the build tree runs the library built with it; an installed
// one, the installed library: never one that a variable or the working
// folder names.
QString builtPlace()
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString buildTree = QFileInfo(QStringLiteral(KESTRO_BUILD_TREE)).canonicalFilePath();
    if (!buildTree.isEmpty() && program.startsWith(buildTree + QLatin1Char('/')))
        return QStringLiteral(KESTRO_LAMA_BUILT);
    return QStringLiteral(KESTRO_LAMA_INSTALLED);
}

Opened open(const QString& path)
{
    // Local: the library's symbols (libtorch's among them) stay out of the
    // way of later lookups; nothing but its table is looked up in it.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return { nullptr, failure(QString::fromLocal8Bit(::dlerror())) };
    using Entry = const LamaFunctions* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, LamaFunctionsEntry));
    if (!entry)
        return { nullptr,
            failure(QCoreApplication::translate("Kestro", "%1 has no function %2")
                        .arg(path, QString::fromLatin1(LamaFunctionsEntry))) };
    const LamaFunctions* functions = entry();
    if (!functions || functions->abiVersion != LamaFunctions::currentAbiVersion)
        return { nullptr,
            failure(QCoreApplication::translate("Kestro", "%1 is of version %2, and this program needs version %3")
                        .arg(path)
                        .arg(functions ? functions->abiVersion : 0)
                        .arg(LamaFunctions::currentAbiVersion)) };
    // The same version with another layout: a build that changed the table
    // without counting up.
    if (functions->tableSize != int(sizeof(LamaFunctions)))
        return { nullptr,
            failure(QCoreApplication::translate("Kestro", "%1 is of another build of version %2")
                        .arg(path)
                        .arg(LamaFunctions::currentAbiVersion)) };
    // Never closed: networks, their deleters and the runtime's threads live in it.
    return { functions, {} };
}

const Opened& opened()
{
    Library& state = library();
    std::unique_lock lock(state.mutex);
    if (!state.opened)
        state.released.wait(lock, [&] { return !state.heldBack; });
    if (!state.opened) {
        const Opened* outcome = new Opened(open(state.testPath.value_or(builtPlace())));
        state.opened = outcome;
        state.functions = outcome->functions;
        // After the table is published: a count set from now on is handed
        // over by reserveCores itself.
        if (outcome->functions)
            outcome->functions->reserveCores(reservedCores.load());
        const std::lock_guard problemLock(state.problemMutex);
        if (!outcome->functions)
            state.problem = outcome->problem;
    }
    return *state.opened;
}

const LamaFunctions& functions()
{
    const Opened& library = opened();
    if (!library.functions)
        throw LamaError { library.problem };
    return *library.functions;
}

bool reduced()
{
    return requestedPrecision.load() == LamaPrecision::BFloat16 && Lama::hasNativeBFloat16();
}

LamaError writeFailure(const QString& reason)
{
    return LamaError { QCoreApplication::translate("Kestro", "Couldn't write the network: %1.").arg(reason) };
}

} // namespace

namespace LamaLibrary {

std::optional<QString> problem()
{
    const Opened& library = opened();
    if (library.functions)
        return std::nullopt;
    return library.problem;
}

std::optional<QString> knownProblem()
{
    Library& state = library();
    const std::lock_guard lock(state.problemMutex);
    return state.problem;
}

bool isOpen()
{
    return library().functions.load() != nullptr;
}

void holdBack()
{
    const std::lock_guard lock(library().mutex);
    library().heldBack = true;
}

void release()
{
    {
        const std::lock_guard lock(library().mutex);
        library().heldBack = false;
    }
    library().released.notify_all();
}

} // namespace LamaLibrary

LamaIO LamaIO::discover(const LamaNetwork& network)
{
    return functions().discover(network);
}

namespace Lama {

std::shared_ptr<LamaNetwork> load(const QString& path)
{
    return functions().load(path);
}

QByteArray predict(const LamaNetwork& network, const QByteArray& rgba, const QByteArray& mask)
{
    return functions().predict(network, rgba, mask, reduced());
}

std::shared_ptr<LamaNetwork> compile(const QString& source, QIODevice& destination)
{
    return functions().compile(source, destination);
}

std::shared_ptr<LamaNetwork> compile(const QString& source, const QString& destination)
{
    const LamaFunctions& library = functions();
    QFile file(destination);
    if (!file.open(QIODevice::WriteOnly))
        throw writeFailure(file.errorString());
    std::shared_ptr<LamaNetwork> network = library.compile(source, file);
    if (!file.flush())
        throw writeFailure(file.errorString());
    return network;
}

void setPrecision(LamaPrecision precision)
{
    requestedPrecision = precision;
}

LamaPrecision precision()
{
    return requestedPrecision;
}

void reserveCores(int count)
{
    reservedCores = count;
    // Not opened for this: the count goes with the opening.
    if (const LamaFunctions* open = library().functions.load())
        open->reserveCores(count);
}

std::optional<QString> fullPrecisionReason(const LamaNetwork& network)
{
    return functions().fullPrecisionReason(network);
}

void makeBFloat16Copy(const LamaNetwork& network)
{
    // A network exists, so the library is open: nothing here throws.
    functions().makeBFloat16Copy(network, reduced());
}

void warmUp(const LamaNetwork& network)
{
    warmUp(network, [] { return false; });
}

bool warmUp(const LamaNetwork& network, const std::function<bool()>& stopRequested)
{
    return functions().warmUp(network, stopRequested, reduced());
}

} // namespace Lama

namespace LamaKernels {

// Only memory that the library kept: it is not opened for this.
void releaseKeptMemory()
{
    if (const LamaFunctions* open = library().functions.load())
        open->releaseKeptMemory();
}

} // namespace LamaKernels
