#pragma once

// The only door to the inpainting network. The runtime (libtorch) stays behind
// the opaque LamaNetwork; callers pass plain byte buffers. The network's code
// is a library of its own, opened at the first call that needs it
// (LamaLibrary.h); where it cannot be opened, those calls throw a LamaError
// that says why.
//
// Usage:
//     std::shared_ptr<LamaNetwork> network = Lama::load(path);   // throws LamaError
//     LamaIO io = LamaIO::discover(*network);                     // throws LamaError
//     QByteArray rgba = Lama::predict(*network, rgba512, mask512); // throws LamaError
//
// Threads: every function may be called from any thread. One network runs one
// prediction at a time (the editor allows one erase at a time); load, discover
// and compile share no state between calls. A prediction runs on as many of
// the runtime's threads as other programs leave cores free, never more than
// the process's cores (or OMP_NUM_THREADS, when set), a count held steady
// while the estimate wavers; loading and compiling run on one. The runtime
// keeps its kernels per thread, so the editor runs them all on one thread of
// its own (NetworkThread). The precision is one setting of the process, read
// by each prediction.

#include "network/CpuFeatures.h"

#include <QByteArray>
#include <QString>

class QIODevice;

#include <functional>
#include <memory>
#include <optional>

class LamaNetwork;

// An error with one user-visible message. Errors of the runtime itself reach
// callers as a LamaError carrying the runtime's own description, as one line
// that ends in a full stop (or its own ! or ?).
struct LamaError {
    QString message;
};

// The discovered picture input, mask input, output and working size.
struct LamaIO {
    QString imageName;
    QString maskName;
    QString outputName;
    int size = 512;

    static LamaIO discover(const LamaNetwork& network);
};

namespace Lama {

// Loads a network file on the CPU: a compiled file, or a plain TorchScript
// archive (described by its lama_io.json, else by its forward schema). The
// first load puts LamaKernels' faster kernels in place for the process.
std::shared_ptr<LamaNetwork> load(const QString& path);

// Runs one prediction: rgba is size × size × 4 bytes (R, G, B, A), mask is
// size × size bytes. Returns size × size × 4 RGBA bytes with A = 255.
QByteArray predict(const LamaNetwork& network, const QByteArray& rgba, const QByteArray& mask);

// Prepares a downloaded TorchScript file for installation: loads it on the CPU,
// discovers its inputs and outputs (a network whose inputs cannot be matched
// fails here) and saves it, frozen where freezing succeeds, with the
// description it used to `destination`, an open device. A write that fails
// (a full disk) ends the save with a LamaError; the device then keeps its
// error, which tells a fault of the destination from one of the source.
// Returns the network as saved, ready to run: loading the saved file again
// would only repeat the work.
std::shared_ptr<LamaNetwork> compile(const QString& source, QIODevice& destination);
// The same, into a new file at `destination`.
std::shared_ptr<LamaNetwork> compile(const QString& source, const QString& destination);

// The precision of later predictions, for the whole process; a change takes
// effect at the next prediction. BFloat16 runs at full precision on a CPU
// without native bfloat16, and on a network that cannot run in it (then
// fullPrecisionReason says why). Full by default.
void setPrecision(LamaPrecision precision);
LamaPrecision precision();

// Keeps `count` of the cores other programs leave free from later
// predictions, never more than half of them, for this process's own work
// beside the network (kestro-erase's readers and writers). None by default.
void reserveCores(int count);

// Why `network` runs at full precision although bfloat16 was asked for: the
// runtime's description of what failed when its bfloat16 copy was made or
// run, which keeps it at full precision from then on. None while nothing has
// failed, and where the CPU has no native bfloat16 (it is never tried).
std::optional<QString> fullPrecisionReason(const LamaNetwork& network);

// Makes the network's bfloat16 copy where that precision is set and the CPU
// computes it (nothing otherwise), so that the first prediction does not
// wait for it: about half a second for
// a network of Big LaMa's size. Never throws.
void makeBFloat16Copy(const LamaNetwork& network);

// Runs the network once on a blank picture, at the precision set, so that
// the runtime has made its kernels for this thread and thread count.
// Benchmarks that time steady forwards call it first. Never throws.
void warmUp(const LamaNetwork& network);

// The same, given up part-way (after at most a layer's work) once
// `stopRequested` answers true; returns whether it ran to the end. The editor
// warms up behind "ready" this way, and an erase asked for meanwhile stops it
// instead of waiting for it. Never throws.
bool warmUp(const LamaNetwork& network, const std::function<bool()>& stopRequested);

} // namespace Lama
