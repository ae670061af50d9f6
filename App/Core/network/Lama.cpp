// The network's run: loading a file, turning the editor's bytes into the
// network's inputs and its output back into bytes, and the forward at the
// precision asked for, with the preparation and warm-up around it. Part of
// the network library (kestro_lama); kestro_core reaches it through
// LamaLibrary. The compile step is LamaCompile.cpp's, the description
// LamaDescription's, the thread counts LamaThreads'.

#include "network/LamaGraph.h"
#include "network/LamaKernels.h"
#include "network/LamaNetwork.h"
#include "network/LamaThreads.h"
#include "platform/FreeCores.h"

#include <torch/csrc/jit/runtime/graph_executor.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace LamaDescription;
using namespace LamaThreads;

namespace LamaRuntime {

// A failure inside the TorchScript interpreter comes with both tracebacks; its
// last line says what went wrong, and that is what fits the editor's one-line
// message. The runtime often leaves off the full stop, and callers write more
// sentences after the description.
QString runtimeSentence(const char* text)
{
    QString description = QString::fromUtf8(text).trimmed();
    if (description.startsWith(QLatin1String("The following operation failed in the TorchScript interpreter")))
        description = description.section(QLatin1Char('\n'), -1);
    // The runtime's notes to its own developers: where a check failed, and
    // an invitation to report its wording.
    static const QRegularExpression enforcePlace(QStringLiteral("^\\[enforce fail at [^\\]]*\\][ .]*"));
    static const QRegularExpression improvementNote(
        QStringLiteral("\\s*\\(?Could this error message be improved\\?.*$"),
        QRegularExpression::DotMatchesEverythingOption);
    description.remove(enforcePlace);
    description.remove(improvementNote);
    return LamaMessages::sentence(description.simplified());
}

} // namespace LamaRuntime

using namespace LamaRuntime;

namespace {

// A network without a description file, such as the public big-lama.pt: every
// tensor argument of forward is a [1, C, 512, 512] array (C = 1 for a mask),
// and its one result is the picture.
NetworkDescription describeFromSchema(const torch::jit::Module& module)
{
    NetworkDescription description;
    const c10::FunctionSchema& schema = module.get_method("forward").function().getSchema();
    for (const c10::Argument& argument : schema.arguments()) {
        if (argument.name() == "self")
            continue;
        const QString name = QString::fromStdString(argument.name());
        FeatureDescription feature;
        if (argument.type()->kind() == c10::TypeKind::TensorType) {
            const qint64 channels = name.toLower().contains(QLatin1String("mask")) ? 1 : 3;
            feature.kind = FeatureKind::MultiArray;
            feature.shape = { 1, channels, DefaultSize, DefaultSize };
        }
        description.inputs[name] = feature;
    }
    FeatureDescription output;
    output.kind = FeatureKind::MultiArray;
    output.shape = { 1, 3, DefaultSize, DefaultSize };
    description.outputs[QStringLiteral("output")] = output;
    return description;
}

} // namespace

LoadedNetwork LamaRuntime::loadModule(const QString& path)
{
    // A file that cannot be opened is not damaged: the system says why.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw LamaError { QCoreApplication::translate("Kestro", "Couldn't read the network file %1: %2")
                              .arg(path, LamaMessages::sentence(file.errorString())) };
    file.close();
    torch::jit::ExtraFilesMap extraFiles { { DescriptionFile, std::string() } };
    torch::jit::Module module;
    try {
        module = torch::jit::load(path.toStdString(), torch::kCPU, extraFiles);
    } catch (const c10::Error& error) {
        // What the runtime says here is about its archive reader; the user
        // needs to hear what that means for the file first. The file read
        // may be a copy or a download's temporary one, which the caller
        // replaces with the name the user knows.
        throw LamaError { QCoreApplication::translate(
            "Kestro", "%1 isn't a network file (damaged, or not TorchScript): %2")
                              .arg(path, runtimeSentence(error.what_without_backtrace())) };
    }
    module.eval();
    const std::string& json = extraFiles[DescriptionFile];
    NetworkDescription description = json.empty() ? describeFromSchema(module) : parseDescription(json);
    return { std::move(module), std::move(description) };
}

namespace {

// ---- Input conversion ---------------------------------------------------------

torch::Tensor allocate(c10::IntArrayRef shape, c10::ScalarType type)
{
    try {
        return torch::empty(shape, torch::TensorOptions().dtype(type));
    } catch (const c10::Error&) {
        fail(QT_TRANSLATE_NOOP("Kestro", "Couldn't allocate an input buffer."));
    }
}

// An image feature: a uint8 tensor [n, n, 4] in the declared byte order, or
// [n, n] for the one-component gray format.
torch::Tensor imageFeature(quint32 format, qint64 n, const uchar* rgba, const uchar* mask)
{
    const bool gray = format == FormatGray;
    if (mask && gray) {
        torch::Tensor tensor = allocate({ n, n }, torch::kUInt8);
        std::memcpy(tensor.data_ptr<uint8_t>(), mask, size_t(n * n));
        return tensor;
    }
    torch::Tensor tensor = allocate({ n, n, 4 }, torch::kUInt8);
    uint8_t* out = tensor.data_ptr<uint8_t>();
    for (qint64 k = 0; k < n * n; ++k, out += 4) {
        if (mask) {
            const uchar m = mask[k];
            out[0] = m, out[1] = m, out[2] = m, out[3] = 255;
            continue;
        }
        const uchar r = rgba[k * 4], g = rgba[k * 4 + 1], b = rgba[k * 4 + 2];
        if (format == FormatRGBA)
            out[0] = r, out[1] = g, out[2] = b, out[3] = 255;
        else if (format == FormatARGB)
            out[0] = 255, out[1] = r, out[2] = g, out[3] = b;
        else
            out[0] = b, out[1] = g, out[2] = r, out[3] = 255;
    }
    return tensor;
}

// A multi-array feature: float32 [1, channels, n, n], planes of R, G, B in
// [0, 1] for the picture, 1.0 where the mask is at least 128.
torch::Tensor arrayFeature(qint64 n, int channels, const uchar* rgba, const uchar* mask)
{
    // Every element is written below, so the tensor is not cleared first. A
    // failure to create it is the runtime's own and keeps its description.
    torch::Tensor tensor = torch::empty({ 1, channels, n, n }, torch::TensorOptions().dtype(torch::kFloat));
    float* out = tensor.data_ptr<float>();
    const qint64 plane = n * n;
    for (qint64 k = 0; k < plane; ++k) {
        if (mask) {
            out[k] = mask[k] >= 128 ? 1.0f : 0.0f;
        } else {
            out[k] = float(rgba[k * 4]) / 255.0f;
            out[plane + k] = float(rgba[k * 4 + 1]) / 255.0f;
            out[2 * plane + k] = float(rgba[k * 4 + 2]) / 255.0f;
        }
    }
    return tensor;
}

torch::Tensor feature(
    const FeatureDescription& description, qint64 n, int channels, const uchar* rgba, const uchar* mask)
{
    if (description.kind == FeatureKind::Image)
        return imageFeature(description.pixelFormat, n, rgba, mask);
    return arrayFeature(n, channels, rgba, mask);
}

// ---- Output conversion --------------------------------------------------------

QByteArray imageOutput(const torch::Tensor& value, quint32 format, qint64 n)
{
    if (value.dim() < 2 || value.size(0) != n || value.size(1) != n)
        fail(QT_TRANSLATE_NOOP("Kestro", "Unexpected output size."));
    if (format != FormatRGBA && format != FormatARGB && format != FormatBGRA)
        fail(QT_TRANSLATE_NOOP("Kestro", "Unsupported output pixel format."));
    if (value.scalar_type() != torch::kUInt8)
        fail(QT_TRANSLATE_NOOP("Kestro", "Unsupported output pixel format."));
    if (value.dim() != 3 || value.size(2) != 4)
        fail(QT_TRANSLATE_NOOP("Kestro", "Unexpected output size."));
    const torch::Tensor bytes = value.contiguous();
    const uint8_t* p = bytes.data_ptr<uint8_t>();
    const int r = format == FormatARGB ? 1 : format == FormatRGBA ? 0 : 2;
    const int g = format == FormatARGB ? 2 : 1;
    const int b = format == FormatARGB ? 3 : format == FormatRGBA ? 2 : 0;
    QByteArray result(qsizetype(n * n * 4), char(255));
    uchar* out = reinterpret_cast<uchar*>(result.data());
    for (qint64 k = 0; k < n * n; ++k, p += 4, out += 4)
        out[0] = p[r], out[1] = p[g], out[2] = p[b];
    return result;
}

uchar level(float value, float scale)
{
    const float v = value * scale;
    if (std::isnan(v))
        return 255;
    return uchar(std::clamp(v, 0.0f, 255.0f));
}

// Planar R, G, B, as fractions in [0, 1] or as levels in [0, 255]: the largest
// value tells which.
QByteArray arrayOutput(const torch::Tensor& value, qint64 n)
{
    const qint64 plane = n * n;
    if (value.numel() < 3 * plane)
        fail(QT_TRANSLATE_NOOP("Kestro", "Unsupported model output."));
    const torch::Tensor floats = value.to(torch::kFloat).contiguous();
    const float* v = floats.data_ptr<float>();
    float largest = -std::numeric_limits<float>::infinity();
    for (qint64 k = 0; k < 3 * plane; ++k)
        largest = v[k] > largest ? v[k] : largest;
    const float scale = largest > 1.5f ? 1.0f : 255.0f;
    QByteArray result(qsizetype(plane * 4), char(255));
    uchar* out = reinterpret_cast<uchar*>(result.data());
    for (qint64 k = 0; k < plane; ++k, out += 4) {
        out[0] = level(v[k], scale);
        out[1] = level(v[plane + k], scale);
        out[2] = level(v[2 * plane + k], scale);
    }
    return result;
}

// The value of `outputName` in what forward returned: one tensor, or a
// dictionary keyed by output name.
std::optional<c10::IValue> outputValue(const c10::IValue& result, const QString& outputName)
{
    if (result.isGenericDict()) {
        const std::string key = outputName.toStdString();
        for (const auto& entry : result.toGenericDict()) {
            if (entry.key().isString() && entry.key().toStringRef() == key)
                return entry.value();
        }
        return std::nullopt;
    }
    if (result.isNone())
        return std::nullopt;
    return result;
}

// Keeps the network at full precision from now on, and why.
void fallBack(const LamaNetwork& network, const std::exception& error)
{
    const auto* runtimeError = dynamic_cast<const c10::Error*>(&error);
    const QString reason = runtimeSentence(runtimeError ? runtimeError->what_without_backtrace() : error.what());
    network.reduced.reset();
    const std::lock_guard lock(network.failureMutex);
    network.reducedFailure = reason;
}

// The module to run: the bfloat16 copy where that is asked for (`reduced`:
// bfloat16 set, and the CPU computes it natively) and the network can be
// made to run in it. Called under the network's lock.
const torch::jit::Module* reducedModule(const LamaNetwork& network, bool reduced)
{
    if (!reduced || network.reducedFailed())
        return nullptr;
    if (!network.reduced) {
        try {
            network.reduced = LamaGraph::reducedPrecision(network.module);
        } catch (const std::exception& error) {
            fallBack(network, error);
            return nullptr;
        }
    }
    return &*network.reduced;
}

c10::IValue forward(const torch::jit::Module& module, const torch::jit::Kwargs& inputs)
{
    // Without its optimising passes the executor neither profiles the first
    // runs nor builds a second plan on the next: the first forward runs as
    // fast as the later ones (measured: within 7 % on 4 threads, where the
    // first two had taken 1.3 times as long), and nothing is lost, because
    // freezing has already folded what those passes would. The setting
    // belongs to the calling thread, and only to this call: the graphs that
    // reducing the precision rewrites must be made with it as it was.
    const torch::jit::GraphOptimizerEnabledGuard plainExecutor(false);
    torch::jit::Module copy = module;
    return copy.get_method("forward")(std::vector<c10::IValue>(), inputs);
}

// One forward at the precision set. A network that fails in bfloat16 (an
// operation the runtime has only for 32-bit floats) runs at full precision
// from then on; its own failures are reported by the full-precision run.
c10::IValue forwardAtPrecision(const LamaNetwork& network, const torch::jit::Kwargs& inputs, bool reduced)
{
    if (const torch::jit::Module* copy = reducedModule(network, reduced)) {
        try {
            return forward(*copy, inputs);
        } catch (const std::exception& error) {
            // A run given up part-way says nothing about the copy.
            if (LamaKernels::Interruption::happenedOnThisThread())
                throw;
            fallBack(network, error);
            try {
                return forward(network.module, inputs);
            } catch (...) {
                if (!LamaKernels::Interruption::happenedOnThisThread()) {
                    const std::lock_guard lock(network.failureMutex);
                    network.fullFailedToo = true;
                }
                throw;
            }
        }
    }
    return forward(network.module, inputs);
}

QByteArray runNetwork(const LamaNetwork& network, const QByteArray& rgba, const QByteArray& mask, bool reduced)
{
    c10::InferenceMode inference;
    useNetworkThreads();
    const LamaIO io = discoverIn(network.description);
    const qint64 n = io.size;
    if (n <= 0 || rgba.size() != n * n * 4 || mask.size() != n * n)
        fail(QT_TRANSLATE_NOOP("Kestro", "The model's working size doesn't match the picture."));

    const auto* rgbaBytes = reinterpret_cast<const uchar*>(rgba.constData());
    const auto* maskBytes = reinterpret_cast<const uchar*>(mask.constData());
    const FeatureDescription& imageInput = network.description.inputs.at(io.imageName);
    const FeatureDescription& maskInput = network.description.inputs.at(io.maskName);
    torch::jit::Kwargs inputs;
    inputs[io.imageName.toStdString()] = feature(imageInput, n, 3, rgbaBytes, nullptr);
    inputs[io.maskName.toStdString()] = feature(maskInput, n, 1, nullptr, maskBytes);

    c10::IValue result;
    {
        std::lock_guard lock(network.mutex);
        result = forwardAtPrecision(network, inputs, reduced);
        freeCores().markEnd();
    }

    const std::optional<c10::IValue> value = outputValue(result, io.outputName);
    if (!value)
        fail(QT_TRANSLATE_NOOP("Kestro", "The model returned no output."));
    if (!value->isTensor())
        fail(QT_TRANSLATE_NOOP("Kestro", "Unsupported model output."));
    const FeatureDescription& output = network.description.outputs.at(io.outputName);
    if (output.kind == FeatureKind::Image)
        return imageOutput(value->toTensor(), output.pixelFormat, n);
    if (output.kind == FeatureKind::MultiArray)
        return arrayOutput(value->toTensor(), n);
    fail(QT_TRANSLATE_NOOP("Kestro", "Unsupported model output."));
}

} // namespace

namespace LamaRuntime {

LamaIO discover(const LamaNetwork& network)
{
    return discoverIn(network.description);
}

std::shared_ptr<LamaNetwork> load(const QString& path)
{
    return guarded([&] {
        LamaKernels::install();
        const OneThread oneThread;
        c10::InferenceMode inference;
        LoadedNetwork loaded = loadModule(path);
        auto network = std::make_shared<LamaNetwork>();
        network->module = std::move(loaded.module);
        LamaGraph::streamline(network->module);
        network->description = std::move(loaded.description);
        LamaKernels::releaseKeptMemory();
        return network;
    });
}

QByteArray predict(const LamaNetwork& network, const QByteArray& rgba, const QByteArray& mask, bool reduced)
{
    return guarded([&] { return runNetwork(network, rgba, mask, reduced); });
}

std::optional<QString> fullPrecisionReason(const LamaNetwork& network)
{
    const std::lock_guard lock(network.failureMutex);
    if (network.fullFailedToo)
        return std::nullopt;
    return network.reducedFailure;
}

void makeBFloat16Copy(const LamaNetwork& network, bool reduced)
{
    try {
        // Freezing and converting the weights is loading work, on one thread
        // for the same reason: on a busy machine, with a thread per core, it
        // took 80 s instead of well under one.
        const OneThread oneThread;
        c10::InferenceMode inference;
        std::lock_guard lock(network.mutex);
        if (!network.reduced && reducedModule(network, reduced))
            LamaKernels::releaseKeptMemory();
    } catch (const std::exception&) {
        // The first prediction tries again and reports what fails.
    }
}

bool warmUp(const LamaNetwork& network, const std::function<bool()>& stopRequested, bool reduced)
{
    // A network loaded at full precision gets its bfloat16 copy here, on one
    // thread, once that precision is asked for.
    makeBFloat16Copy(network, reduced);
    const LamaKernels::Interruption interruption(stopRequested);
    try {
        const int n = DefaultSize; // the inpainter only ever runs the network at this size
        predict(network, QByteArray(qsizetype(n) * n * 4, char(255)), QByteArray(qsizetype(n) * n, '\0'), reduced);
        return true;
    } catch (const LamaError&) {
        // A network that fails here fails again, with its message, on its
        // next prediction.
        return false;
    }
}

} // namespace LamaRuntime
