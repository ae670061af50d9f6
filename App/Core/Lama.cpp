#include "Lama.h"

#include "FreeCores.h"
#include "LamaGraph.h"
#include "LamaKernels.h"

#include <ATen/Parallel.h>
#include <torch/csrc/jit/runtime/graph_executor.h>
#include <torch/csrc/jit/serialization/export.h>
#include <torch/script.h>

#include <omp.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Pixel formats of image features, as 32-bit codes.
constexpr quint32 FormatRGBA = 0x52474241;
constexpr quint32 FormatARGB = 0x00000020;
constexpr quint32 FormatBGRA = 0x42475241;
constexpr quint32 FormatGray = 0x4C303038;

// The name of the archive entry that describes the network's inputs and outputs.
constexpr const char* DescriptionFile = "lama_io.json";

// The working size assumed for a network described only by its forward schema.
constexpr int DefaultSize = 512;

enum class FeatureKind { None, Image, MultiArray };

struct FeatureDescription {
    FeatureKind kind = FeatureKind::None;
    quint32 pixelFormat = 0;
    qint64 pixelsHigh = 0;
    std::vector<qint64> shape;
};

// Maps keep names sorted, which gives discovery a stable visiting order.
using FeatureMap = std::map<QString, FeatureDescription>;

struct NetworkDescription {
    FeatureMap inputs;
    FeatureMap outputs;
};

} // namespace

class LamaNetwork {
public:
    torch::jit::Module module;
    NetworkDescription description;
    // The runtime is not asked to run two predictions of one module at once.
    mutable std::mutex mutex;
    // The bfloat16 copy, made at its first use; none after it failed once.
    mutable std::optional<torch::jit::Module> reduced;
    mutable bool reducedFailed = false;
};

namespace {

// `message` is marked with QT_TRANSLATE_NOOP where it is written.
[[noreturn]] void fail(const char* message)
{
    throw LamaError { QCoreApplication::translate("Kestro", message) };
}

// The runtime's description of a failure, as one sentence. A failure inside
// the TorchScript interpreter comes with both tracebacks; its last line says
// what went wrong, and that is what fits the editor's one-line message. The
// runtime often leaves off the full stop, and callers write more sentences
// after the description.
QString describe(const char* text)
{
    QString description = QString::fromUtf8(text).trimmed();
    if (description.startsWith(QLatin1String("The following operation failed in the TorchScript interpreter")))
        description = description.section(QLatin1Char('\n'), -1).trimmed();
    if (!description.isEmpty() && !QStringLiteral(".!?").contains(description.back()))
        description += QLatin1Char('.');
    return description;
}

// Runs `body` and turns every runtime failure into a LamaError carrying the
// runtime's own description, so nothing torch-typed reaches callers.
template <typename Body> auto guarded(Body body) -> decltype(body())
{
    try {
        return body();
    } catch (const LamaError&) {
        throw;
    } catch (const c10::Error& error) {
        throw LamaError { describe(error.what_without_backtrace()) };
    } catch (const std::exception& error) {
        throw LamaError { describe(error.what()) };
    }
}

// ---- Threads -------------------------------------------------------------

// The most threads a forward may use: the process's cores, or fewer when the
// environment sets an OpenMP limit (the test runner does).
int threadLimit()
{
    static const int limit = [] {
        int count = FreeCores::available();
        if (const char* value = std::getenv("OMP_NUM_THREADS")) {
            const int requested = std::atoi(value);
            if (requested > 0)
                count = std::min(count, requested);
        }
        return count;
    }();
    return limit;
}

// Sets the calling thread's count of threads for the runtime's kernels.
// at::set_num_threads would also make it a process-wide default: every
// OpenMP thread that then runs its first tensor operation (in a forward, the
// spread FFTs) sets that default again, and each time the runtime starts its
// second thread pool anew, under one lock, while the new threads spin beside
// the forward's. That cost the first forward at 8 threads about 0.3 s. The
// networks use no kernel that runs on that pool.
void setThreads(int count)
{
    at::get_num_threads(); // the runtime's own first set-up of this thread, which would undo the count
    omp_set_num_threads(count);
}

FreeCores& freeCores()
{
    static FreeCores cores;
    return cores;
}

// Sets the threads of the next forward: as many as the cores other programs
// leave free, up to the limit, held steady while the estimate wavers,
// because a new count makes the runtime build its kernels again. The OpenMP
// thread count is a per-thread setting, so every run sets it for the thread
// it runs on (in the editor, always the network thread).
void useNetworkThreads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            // The networks use no inter-op parallelism; a pool per core would
            // only compete with the intra-op threads.
            at::set_num_interop_threads(1);
        } catch (const c10::Error&) {
            // Already started by an earlier user of the runtime: keep its pool.
        }
    });
    thread_local int chosen = 0;
    chosen = FreeCores::steadyCount(chosen, std::min(threadLimit(), freeCores().estimate()), threadLimit());
    const int threads = chosen;
    if (at::get_num_threads() != threads)
        setThreads(threads);
}

// Loading, freezing and saving run on one thread. They start the runtime's
// threads for many small pieces of work, and each piece waits for all of its
// threads: on a busy machine a load that takes 0.4 s on one thread took
// 46–57 s on eight.
class OneThread {
public:
    OneThread()
        : m_previous(at::get_num_threads())
    {
        if (m_previous != 1)
            setThreads(1);
    }
    ~OneThread()
    {
        if (m_previous != 1)
            setThreads(m_previous);
    }
    OneThread(const OneThread&) = delete;
    OneThread& operator=(const OneThread&) = delete;

private:
    int m_previous;
};

// ---- The description --------------------------------------------------------

QString formatName(quint32 code)
{
    switch (code) {
    case FormatRGBA:
        return QStringLiteral("RGBA");
    case FormatARGB:
        return QStringLiteral("ARGB");
    case FormatBGRA:
        return QStringLiteral("BGRA");
    case FormatGray:
        return QStringLiteral("L008");
    }
    QString name;
    for (int shift = 24; shift >= 0; shift -= 8)
        name += QChar(char((code >> shift) & 0xff));
    return name;
}

quint32 formatCode(const QString& name)
{
    if (name == QLatin1String("ARGB"))
        return FormatARGB;
    // Every other name is taken as its four-character code, like the known ones.
    const QByteArray bytes = name.toLatin1().leftJustified(4, ' ', true);
    return quint32(uchar(bytes[0])) << 24 | quint32(uchar(bytes[1])) << 16 | quint32(uchar(bytes[2])) << 8
        | quint32(uchar(bytes[3]));
}

[[noreturn]] void invalidDescription()
{
    fail(QT_TRANSLATE_NOOP("Kestro", "The model's description (lama_io.json) isn't valid."));
}

FeatureDescription parseFeature(const QJsonValue& value)
{
    if (!value.isObject())
        invalidDescription();
    const QJsonObject object = value.toObject();
    FeatureDescription feature;
    if (object.contains(QLatin1String("image"))) {
        const QJsonObject image = object.value(QLatin1String("image")).toObject();
        if (!image.value(QLatin1String("format")).isString() || !image.value(QLatin1String("size")).isDouble())
            invalidDescription();
        feature.kind = FeatureKind::Image;
        feature.pixelFormat = formatCode(image.value(QLatin1String("format")).toString());
        feature.pixelsHigh = image.value(QLatin1String("size")).toInteger();
    } else if (object.contains(QLatin1String("multiArray"))) {
        const QJsonValue shape = object.value(QLatin1String("multiArray"));
        if (!shape.isArray())
            invalidDescription();
        feature.kind = FeatureKind::MultiArray;
        for (const QJsonValue& dimension : shape.toArray()) {
            if (!dimension.isDouble())
                invalidDescription();
            feature.shape.push_back(dimension.toInteger());
        }
    }
    return feature;
}

FeatureMap parseFeatures(const QJsonValue& value)
{
    if (!value.isObject())
        invalidDescription();
    FeatureMap features;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        features[it.key()] = parseFeature(it.value());
    return features;
}

NetworkDescription parseDescription(const std::string& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        invalidDescription();
    return { parseFeatures(document.object().value(QLatin1String("inputs"))),
        parseFeatures(document.object().value(QLatin1String("outputs"))) };
}

QJsonObject featureJson(const FeatureDescription& feature)
{
    QJsonObject object;
    if (feature.kind == FeatureKind::Image) {
        object.insert(QLatin1String("image"),
            QJsonObject { { QLatin1String("format"), formatName(feature.pixelFormat) },
                { QLatin1String("size"), feature.pixelsHigh } });
    } else if (feature.kind == FeatureKind::MultiArray) {
        QJsonArray shape;
        for (qint64 dimension : feature.shape)
            shape.append(dimension);
        object.insert(QLatin1String("multiArray"), shape);
    }
    return object;
}

std::string descriptionJson(const NetworkDescription& description)
{
    QJsonObject inputs, outputs;
    for (const auto& [name, feature] : description.inputs)
        inputs.insert(name, featureJson(feature));
    for (const auto& [name, feature] : description.outputs)
        outputs.insert(name, featureJson(feature));
    const QJsonObject root { { QLatin1String("inputs"), inputs }, { QLatin1String("outputs"), outputs } };
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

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

struct LoadedNetwork {
    torch::jit::Module module;
    NetworkDescription description;
};

LoadedNetwork loadModule(const QString& path)
{
    torch::jit::ExtraFilesMap extraFiles { { DescriptionFile, std::string() } };
    torch::jit::Module module = torch::jit::load(path.toStdString(), torch::kCPU, extraFiles);
    module.eval();
    const std::string& json = extraFiles[DescriptionFile];
    NetworkDescription description = json.empty() ? describeFromSchema(module) : parseDescription(json);
    return { std::move(module), std::move(description) };
}

// ---- Discovery ----------------------------------------------------------------

LamaIO discoverIn(const NetworkDescription& description)
{
    LamaIO io;
    io.size = DefaultSize;
    QString imageName, maskName;
    for (const auto& [name, feature] : description.inputs) {
        bool gray = false;
        if (feature.kind == FeatureKind::Image) {
            io.size = int(feature.pixelsHigh);
            gray = feature.pixelFormat == FormatGray;
        } else if (feature.kind == FeatureKind::MultiArray) {
            const auto count = feature.shape.size();
            if (count < 3)
                continue;
            io.size = int(feature.shape[count - 1]);
            gray = feature.shape[count - 3] == 1;
        } else {
            continue;
        }
        if (name.toLower().contains(QLatin1String("mask")) || gray)
            maskName = name;
        else
            imageName = name;
    }
    if (imageName.isNull() || maskName.isNull())
        fail(QT_TRANSLATE_NOOP("Kestro", "Unexpected model inputs (need an image and a mask)."));
    if (description.outputs.empty())
        fail(QT_TRANSLATE_NOOP("Kestro", "The model has no outputs."));
    io.imageName = imageName;
    io.maskName = maskName;
    io.outputName = description.outputs.begin()->first;
    return io;
}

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

std::atomic<LamaPrecision> requestedPrecision { LamaPrecision::Full };

// The module of the precision set: the bfloat16 copy where the CPU computes
// it natively and the network can be made to run in it. Called under the
// network's lock.
const torch::jit::Module* reducedModule(const LamaNetwork& network)
{
    if (requestedPrecision.load() != LamaPrecision::BFloat16 || !Lama::hasNativeBFloat16() || network.reducedFailed)
        return nullptr;
    if (!network.reduced) {
        try {
            network.reduced = LamaGraph::reducedPrecision(network.module);
        } catch (const std::exception&) {
            network.reducedFailed = true;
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
c10::IValue forwardAtPrecision(const LamaNetwork& network, const torch::jit::Kwargs& inputs)
{
    if (const torch::jit::Module* reduced = reducedModule(network)) {
        try {
            return forward(*reduced, inputs);
        } catch (const std::exception&) {
            // A run given up part-way says nothing about the copy.
            if (LamaKernels::Interruption::happenedOnThisThread())
                throw;
            network.reducedFailed = true;
            network.reduced.reset();
        }
    }
    return forward(network.module, inputs);
}

QByteArray runNetwork(const LamaNetwork& network, const QByteArray& rgba, const QByteArray& mask)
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
        result = forwardAtPrecision(network, inputs);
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

LamaIO LamaIO::discover(const LamaNetwork& network)
{
    return discoverIn(network.description);
}

namespace Lama {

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

QByteArray predict(const LamaNetwork& network, const QByteArray& rgba, const QByteArray& mask)
{
    return guarded([&] { return runNetwork(network, rgba, mask); });
}

namespace {

LamaError writeFailure(const QString& reason)
{
    return LamaError { QCoreApplication::translate("Kestro", "Couldn't write the network: %1.").arg(reason) };
}

} // namespace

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

std::shared_ptr<LamaNetwork> compile(const QString& source, const QString& destination)
{
    QFile file(destination);
    if (!file.open(QIODevice::WriteOnly))
        throw writeFailure(file.errorString());
    std::shared_ptr<LamaNetwork> network = compile(source, file);
    if (!file.flush())
        throw writeFailure(file.errorString());
    return network;
}

BFloat16Support bfloat16Support(const QByteArray& cpuInfo)
{
    int processors = 0;
    bool matrix = true;
    for (const QByteArray& line : cpuInfo.split('\n')) {
        if (!line.startsWith("flags") || !line.contains(':'))
            continue;
        const QList<QByteArray> flags = line.mid(line.indexOf(':') + 1).simplified().split(' ');
        const bool hasMatrix = flags.contains("amx_bf16") && flags.contains("amx_tile");
        if (!hasMatrix && !flags.contains("avx512_bf16"))
            return BFloat16Support::None;
        matrix = matrix && hasMatrix;
        ++processors;
    }
    if (processors == 0)
        return BFloat16Support::None;
    return matrix ? BFloat16Support::Matrix : BFloat16Support::Vector;
}

BFloat16Support bfloat16Support()
{
    static const BFloat16Support support = [] {
        QFile file(QStringLiteral("/proc/cpuinfo"));
        return file.open(QIODevice::ReadOnly) ? bfloat16Support(file.readAll()) : BFloat16Support::None;
    }();
    return support;
}

bool hasNativeBFloat16()
{
    return bfloat16Support() != BFloat16Support::None;
}

LamaPrecision precisionFor(std::optional<bool> fullPrecision, BFloat16Support support)
{
    if (support == BFloat16Support::None)
        return LamaPrecision::Full;
    const bool full = fullPrecision.value_or(support != BFloat16Support::Matrix);
    return full ? LamaPrecision::Full : LamaPrecision::BFloat16;
}

void setPrecision(LamaPrecision precision)
{
    requestedPrecision = precision;
}

LamaPrecision precision()
{
    return requestedPrecision;
}

void prepare(const LamaNetwork& network)
{
    try {
        // Freezing and converting the weights is loading work, on one thread
        // for the same reason: on a busy machine, with a thread per core, it
        // took 80 s instead of well under one.
        const OneThread oneThread;
        c10::InferenceMode inference;
        std::lock_guard lock(network.mutex);
        if (!network.reduced && reducedModule(network))
            LamaKernels::releaseKeptMemory();
    } catch (const std::exception&) {
        // The first prediction tries again and reports what fails.
    }
}

void warmUp(const LamaNetwork& network)
{
    warmUp(network, [] { return false; });
}

bool warmUp(const LamaNetwork& network, const std::function<bool()>& stopRequested)
{
    // A network loaded at full precision gets its bfloat16 copy here, on one
    // thread, once that precision is asked for.
    prepare(network);
    const LamaKernels::Interruption interruption(stopRequested);
    try {
        const int n = DefaultSize; // the inpainter only ever runs the network at this size
        predict(network, QByteArray(qsizetype(n) * n * 4, char(255)), QByteArray(qsizetype(n) * n, '\0'));
        return true;
    } catch (const LamaError&) {
        // A network that fails here fails again, with its message, on its
        // next prediction.
        return false;
    }
}

} // namespace Lama
