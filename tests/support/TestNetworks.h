#pragma once

// Small TorchScript networks that the tests build and save, so the real
// loading and prediction code runs on them. Only TestNetworks.cpp sees torch.

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TestNetworks {

// Saves a module whose `forward` is the given TorchScript source to
// directory/fileName and returns the path. With `ioJson`, the archive carries
// it as its lama_io.json description.
QString save(const QString& directory, const QString& fileName, const QString& forwardSource,
    const std::optional<QByteArray>& ioJson = std::nullopt);

// forward(image [1,3,512,512], mask [1,1,512,512]) -> image: returns the
// picture unchanged, so only our own work around the network shows.
QString passThrough(const QString& directory, const QString& fileName = QStringLiteral("pass.pt"));

// Returns the picture unchanged like passThrough, but carries `weightBytes` of
// weights that freezing keeps, so its archive is about that large.
QString weightyPassThrough(
    const QString& directory, qint64 weightBytes, const QString& fileName = QStringLiteral("weighty.pt"));

// Returns a picture filled with one colour (r, g, b in 0–1) everywhere.
QString constantColour(
    const QString& directory, double r, double g, double b, const QString& fileName = QStringLiteral("constant.pt"));

// Raises an exception with `message` when run.
QString failing(
    const QString& directory, const QString& message, const QString& fileName = QStringLiteral("failing.pt"));

// Returns the picture unchanged, but loading it takes long (tens of seconds):
// restoring its state runs `steps` passes over a 512 × 512 plane.
QString slowToLoad(const QString& directory, int steps = 200'000, const QString& fileName = QStringLiteral("slow.pt"));

// Returns the picture unchanged after `steps` passes over it, each a padded
// layer as a real network has them: a forward that takes long (over a
// minute at the default), while loading it is quick.
QString slowToRun(const QString& directory, int steps = 100'000, const QString& fileName = QStringLiteral("slow-run.pt"));

// Two 3 × 3 convolutions, each after a replication padding, which the
// runtime computes for 32-bit floats alone: its bfloat16 copy is made, but
// fails at the second padding, whose input is a convolution's bfloat16
// output. Its answer depends on the picture and the mask.
QString withoutBFloat16(const QString& directory, const QString& fileName = QStringLiteral("no-bf16.pt"));

// A network whose inputs cannot be matched (two pictures, no mask).
QString unmatchedInputs(const QString& directory, const QString& fileName = QStringLiteral("unmatched.pt"));

// A 3 × 3 convolution of the masked picture and the mask to 3 channels, a
// batch norm in inference mode and a sigmoid, with random parameters.
QString convolutionWithNorm(const QString& directory, const QString& fileName = QStringLiteral("norm.pt"));

// A network of Big LaMa's size and shape with random weights (about 51 M
// parameters): the FFC ResNet generator, 7 × 7 convolution 4 → 64 on the masked
// picture and the mask, three stride-2 down-samplings to 512 channels, 18
// residual blocks of two fast Fourier convolutions with 75 % of the channels
// global, three transposed convolutions back to 64 channels and a 7 × 7
// convolution to 3 with a sigmoid. Its batch norms are calibrated so that
// activations stay in range, as in a trained network, and its pixels span the
// whole of [0, 1]. forward(image, mask) -> image, as the public big-lama.pt.
// Used by the benchmarks.
QString bigLamaShaped(const QString& directory, const QString& fileName = QStringLiteral("big-lama-shaped.pt"));

// The same generator at a size for tests: 8 channels after the stem, two
// down-samplings to 32 and one residual block (about 50 k parameters).
QString smallGenerator(const QString& directory, const QString& fileName = QStringLiteral("small-generator.pt"));

// The same generator with 64 channels after the stem, three down-samplings
// to 512 and one residual block (about 5.8 M parameters): weights of
// megabytes each, as in the real network, that show in the process's memory.
QString mediumGenerator(const QString& directory, const QString& fileName = QStringLiteral("medium-generator.pt"));

// The generator as the downloadable network file holds it: traced with
// torch.jit.trace from a PyTorch model of Big LaMa's structure (every
// convolution an aten::_convolution, aten::batch_norm, aten::pad and
// aten::reflection_pad2d, Fourier units of fft_rfftn … fft_irfftn), without a
// lama_io.json. This one has 8 channels after the stem, two down-samplings to
// 32 and one residual block. Made by the build (traced_generator.py); read only.
QString tracedSmallGenerator();

// The number of parameters of a saved network.
qint64 parameterCount(const QString& path);

// Runs a saved network the way a plain libtorch program would: load it, then
// call forward `runs` times on a random 512 × 512 picture and mask with the
// runtime's default settings (its default thread count, as it was when this
// was first called). With `frozen`, the module is frozen and optimised for
// inference first. Returns the seconds of each call.
std::vector<double> plainForwardSeconds(const QString& path, int runs, bool frozen = false);

// The network's output for a fixed random 512 × 512 picture and mask, as
// floats, with whatever kernels the runtime has at the time; `streamlined`,
// with its graph rewritten as Kestro runs it.
std::vector<float> forwardOutput(const QString& path, bool streamlined = false);

// One forward of a saved network as Kestro runs it (streamlined, with the
// kernels installed at the time, the executor's optimising passes off), on a
// fixed random 512 × 512 picture and mask, at `threads` threads whatever the
// load: for benchmarks that compare the operators of a forward. With
// `bfloat16`, its bfloat16 copy runs, whatever the CPU.
std::function<void()> steadyForward(const QString& path, int threads, bool bfloat16 = false);

// One Fourier unit of the benchmark network's spectral transforms in the
// form a traced network has it (fft_rfftn, stack, permute, contiguous, view,
// a ReLU in place of the convolution, view, permute, contiguous, selects,
// complex, fft_irfftn, the sum with its input) on a random [1, 192, 64, 64]
// map, at `threads` threads; `streamlined`, with its graph rewritten as
// Kestro runs it. Returns the seconds of each of `runs` calls.
std::vector<double> fourierUnitSeconds(bool streamlined, int threads, int runs);

// The seconds that the operators `body` calls on this thread take, by
// operator name (aten::conv2d, kestro::…), each counted where the graph calls
// it: an operator that another one calls inside counts for its caller.
std::map<std::string, double> operatorSeconds(const std::function<void()>& body);

// The runtime's thread and library settings, as it reports them.
QString runtimeInfo();

} // namespace TestNetworks
