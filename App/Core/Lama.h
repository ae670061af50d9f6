#pragma once

// The only door to the inpainting network. The runtime (libtorch) stays behind
// the opaque LamaNetwork; callers pass plain byte buffers.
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
// the process's cores (or OMP_NUM_THREADS, when set).

#include <QByteArray>
#include <QString>

class QIODevice;

#include <memory>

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
void compile(const QString& source, QIODevice& destination);
// The same, into a new file at `destination`.
void compile(const QString& source, const QString& destination);

// Runs the network on a blank input, so the user's first erase is as fast as
// the later ones. Never throws: a network that fails here fails again, with
// its message, on the first erase.
void warmUp(const LamaNetwork& network);

} // namespace Lama
