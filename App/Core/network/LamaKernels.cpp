// The faster CPU kernels registered in place of the runtime's own.

#include "network/LamaKernels.h"

#include <ATen/ATen.h>
#include <ATen/InferSize.h>
#include <ATen/Parallel.h>
#include <ATen/ThreadLocalState.h>
#include <ATen/ops/_fft_c2r_native.h>
#include <ATen/ops/_fft_r2c_native.h>
#include <ATen/ops/reflection_pad2d_native.h>
#include <c10/core/CPUAllocator.h>
#include <c10/core/impl/alloc_cpu.h>
#include <torch/library.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <malloc.h>

namespace LamaKernels {

namespace {
thread_local Interruption* currentInterruption = nullptr;
}

Interruption::Interruption(std::function<bool()> requested)
    : m_requested(std::move(requested))
    , m_outer(currentInterruption)
{
    currentInterruption = this;
}

Interruption::~Interruption()
{
    currentInterruption = m_outer;
}

bool Interruption::happenedOnThisThread()
{
    return currentInterruption && currentInterruption->m_happened;
}

// Throws when the thread's Interruption asks for it; the kernels call it.
void checkInterruption()
{
    Interruption* interruption = currentInterruption;
    if (!interruption || interruption->m_happened || !interruption->m_requested())
        return;
    interruption->m_happened = true;
    TORCH_CHECK(false, "the run was interrupted");
}

} // namespace LamaKernels

namespace {

// ---- Transposed convolution ---------------------------------------------------

// One spatial axis of a transposed convolution.
struct Axis {
    int64_t input = 0;
    int64_t kernel = 0;
    int64_t stride = 1;
    int64_t padding = 0;
    int64_t outputPadding = 0;
    int64_t dilation = 1;

    int64_t output() const { return (input - 1) * stride - 2 * padding + dilation * (kernel - 1) + outputPadding + 1; }

    bool isValid() const
    {
        return kernel >= 1 && stride >= 1 && dilation >= 1 && padding >= 0 && outputPadding >= 0
            && outputPadding < std::max(stride, dilation) && output() > 0;
    }
};

// One kernel tap of one output phase along one axis: the tap's index in the
// transposed kernel and the input offset it reads, relative to the phase's
// output position.
struct Tap {
    int64_t index;
    int64_t offset;
};

// How one phase maps onto an ordinary convolution along one axis: its kernel
// spans the taps' offsets, and a symmetric padding makes every output the
// phase needs exist; the phase's outputs then start at `first`.
struct Phase {
    std::vector<Tap> taps;
    int64_t lowest = 0;
    int64_t kernel = 0;
    int64_t padding = 0;
    int64_t first = 0;
    int64_t count = 0;
};

// Output o = s·i − p + k·d takes input i through tap k. For the outputs
// o = s·q + a of phase a that is input q + (a + p − k·d) / s, for the taps
// where the division is exact.
Phase phaseOf(const Axis& axis, int64_t a)
{
    Phase phase;
    phase.count = (axis.output() - a + axis.stride - 1) / axis.stride;
    for (int64_t k = 0; k < axis.kernel; ++k) {
        const int64_t shift = a + axis.padding - k * axis.dilation;
        if (shift % axis.stride == 0)
            phase.taps.push_back({ k, shift / axis.stride });
    }
    if (phase.taps.empty())
        return phase;
    const auto [low, high] = std::minmax_element(phase.taps.begin(), phase.taps.end(),
        [](const Tap& left, const Tap& right) { return left.offset < right.offset; });
    phase.lowest = low->offset;
    phase.kernel = high->offset - low->offset + 1;
    // Output t of the convolution reads inputs t − P … t − P + K − 1, so phase
    // output q is t = q + lowest + P; all of 0 … count − 1 must exist.
    phase.padding = std::max({ int64_t(0), -phase.lowest, phase.count + high->offset - axis.input });
    phase.first = phase.lowest + phase.padding;
    return phase;
}

// The convolution that computes one phase, with the taps of `kernel`
// ([in, out, h, w]) moved to the offsets they read.
at::Tensor phaseKernel(const at::Tensor& kernel, const Phase& rows, const Phase& columns)
{
    at::Tensor result = at::zeros({ kernel.size(1), kernel.size(0), rows.kernel, columns.kernel }, kernel.options());
    for (const Tap& row : rows.taps) {
        for (const Tap& column : columns.taps)
            result.select(3, column.offset - columns.lowest)
                .select(2, row.offset - rows.lowest)
                .copy_(kernel.select(3, column.index).select(2, row.index).t());
    }
    return result;
}

at::Tensor transposedConvolution(const at::Tensor& input, const at::Tensor& weight, at::IntArrayRef kernelSize,
    const c10::optional<at::Tensor>& bias, at::IntArrayRef stride, at::IntArrayRef padding,
    at::IntArrayRef outputPadding, at::IntArrayRef dilation)
{
    LamaKernels::checkInterruption();
    const bool plain = input.layout() == at::kStrided && weight.layout() == at::kStrided && input.dim() == 4
        && weight.dim() == 4 && (input.scalar_type() == at::kFloat || input.scalar_type() == at::kBFloat16)
        && weight.scalar_type() == input.scalar_type() && input.size(1) == weight.size(0) && input.numel() > 0
        && kernelSize.size() == 2 && stride.size() == 2 && padding.size() == 2 && outputPadding.size() == 2
        && dilation.size() == 2 && kernelSize.vec() == weight.sizes().slice(2).vec()
        && (!bias || !bias->defined() || (bias->dim() == 1 && bias->size(0) == weight.size(1)));
    Axis axes[2];
    for (int i = 0; plain && i < 2; ++i)
        axes[i] = { input.size(2 + i), kernelSize[i], stride[i], padding[i], outputPadding[i], dilation[i] };
    if (!plain || !axes[0].isValid() || !axes[1].isValid()) {
        // The out= form keeps the runtime's own kernel, with its checks and messages.
        at::Tensor output = at::empty({ 0 }, input.options());
        return at::slow_conv_transpose2d_out(
            output, input, weight, kernelSize, bias, stride, padding, outputPadding, dilation);
    }

    const Axis& height = axes[0];
    const Axis& width = axes[1];
    const int64_t channels = weight.size(1);
    at::Tensor output = at::empty({ input.size(0), channels, height.output(), width.output() },
        input.options().memory_format(input.suggest_memory_format()));
    // Where the runtime would sum bfloat16 in bfloat16, the phases are computed
    // in 32-bit floats and rounded once, into the output.
    const bool widen = input.scalar_type() == at::kBFloat16 && !LamaKernels::bfloat16SumsInFloats();
    const at::Tensor source = widen ? input.to(at::kFloat) : input;
    const at::Tensor kernel = widen ? weight.to(at::kFloat) : weight;
    at::Tensor biasOrNone;
    if (bias && bias->defined())
        biasOrNone = widen ? bias->to(at::kFloat) : *bias;
    for (int64_t a = 0; a < std::min(height.stride, height.output()); ++a) {
        const Phase rows = phaseOf(height, a);
        for (int64_t b = 0; b < std::min(width.stride, width.output()); ++b) {
            const Phase columns = phaseOf(width, b);
            at::Tensor target = output.slice(2, a, c10::nullopt, height.stride).slice(3, b, c10::nullopt, width.stride);
            if (rows.taps.empty() || columns.taps.empty()) {
                // No tap reaches these outputs: they are the bias alone.
                if (biasOrNone.defined())
                    target.copy_(biasOrNone.view({ 1, channels, 1, 1 }).expand_as(target));
                else
                    target.zero_();
                continue;
            }
            const at::Tensor result = at::conv2d(
                source, phaseKernel(kernel, rows, columns), biasOrNone, { 1, 1 }, { rows.padding, columns.padding });
            target.copy_(result.slice(2, rows.first, rows.first + rows.count)
                             .slice(3, columns.first, columns.first + columns.count));
        }
    }
    return output;
}

// ---- Reflection padding in bfloat16 ------------------------------------------------

// The index that reflection padding reads for output index `o` of an axis
// padded by `before` in front of `size` elements.
int64_t reflected(int64_t o, int64_t before, int64_t size)
{
    int64_t i = o - before;
    if (i < 0)
        i = -i;
    if (i >= size)
        i = 2 * (size - 1) - i;
    return i;
}

// libtorch 1.13 has no bfloat16 reflection padding, and networks pad before
// most of their convolutions. Padding only moves elements, so rows are copied
// as they are, plane by plane on the runtime's threads.
at::Tensor reflectionPad(const at::Tensor& self, at::IntArrayRef padding)
{
    LamaKernels::checkInterruption();
    const bool own = self.scalar_type() == at::kBFloat16 && self.layout() == at::kStrided
        && (self.dim() == 3 || self.dim() == 4) && padding.size() == 4 && self.numel() > 0;
    const int64_t height = own ? self.size(-2) : 0, width = own ? self.size(-1) : 0;
    if (!own || padding[0] < 0 || padding[1] < 0 || padding[2] < 0 || padding[3] < 0 || padding[0] >= width
        || padding[1] >= width || padding[2] >= height || padding[3] >= height)
        return at::native::reflection_pad2d_cpu(self, padding);

    const int64_t left = padding[0], top = padding[2];
    const int64_t outHeight = height + top + padding[3], outWidth = width + left + padding[1];
    std::vector<int64_t> shape = self.sizes().vec();
    shape[shape.size() - 2] = outHeight;
    shape.back() = outWidth;
    // A pixel is one element of a plane, or all the channels of a
    // channels-last map (what the convolutions make), which is padded as it
    // is: making it plain and then channels-last again for the next
    // convolution took two copies of the map.
    const bool channelsLast = self.dim() == 4 && self.size(1) > 1 && self.is_contiguous(at::MemoryFormat::ChannelsLast);
    const at::Tensor input = channelsLast ? self : self.contiguous();
    at::Tensor output = at::empty(shape,
        self.options().memory_format(channelsLast ? at::MemoryFormat::ChannelsLast : at::MemoryFormat::Contiguous));
    const int64_t pixel = channelsLast ? self.size(1) : 1; // elements
    const size_t pixelBytes = size_t(pixel) * sizeof(uint16_t);
    // The planes of a plain map, the images of a channels-last one.
    const int64_t images = input.numel() / (height * width * pixel);
    const auto* in = reinterpret_cast<const uint16_t*>(input.data_ptr());
    auto* out = reinterpret_cast<uint16_t*>(output.data_ptr());
    at::parallel_for(0, images * outHeight, 8, [&](int64_t begin, int64_t end) {
        for (int64_t row = begin; row < end; ++row) {
            const int64_t image = row / outHeight;
            const uint16_t* source = in + (image * height + reflected(row % outHeight, top, height)) * width * pixel;
            uint16_t* target = out + row * outWidth * pixel;
            for (int64_t x = 0; x < left; ++x)
                std::memcpy(target + x * pixel, source + reflected(x, left, width) * pixel, pixelBytes);
            std::memcpy(target + left * pixel, source, size_t(width) * pixelBytes);
            for (int64_t x = left + width; x < outWidth; ++x)
                std::memcpy(target + x * pixel, source + reflected(x, left, width) * pixel, pixelBytes);
        }
    });
    return output;
}

// ---- Real FFTs ------------------------------------------------------------------

// The batch the planes of an FFT over `dims` form, when the dims are the
// trailing ones in order; 0 when they are not.
int64_t trailingBatch(const at::Tensor& tensor, at::IntArrayRef dims)
{
    const int64_t leading = tensor.dim() - int64_t(dims.size());
    if (leading < 1)
        return 0;
    for (size_t i = 0; i < dims.size(); ++i) {
        if (dims[i] != leading + int64_t(i))
            return 0;
    }
    int64_t batch = 1;
    for (int64_t i = 0; i < leading; ++i)
        batch *= tensor.size(i);
    return batch;
}

// Runs `transform(input planes, output planes)` over slices of the batch on
// the runtime's threads, with the caller's thread-local runtime state. The
// output has the input's shape but for its last size and element type.
template <typename Transform>
at::Tensor spread(const at::Tensor& self, int64_t batch, size_t planeRank, int64_t lastSize, c10::ScalarType outputType,
    Transform transform)
{
    const int64_t leading = self.dim() - int64_t(planeRank);
    std::vector<int64_t> planes { batch };
    planes.insert(planes.end(), self.sizes().begin() + leading, self.sizes().end());
    std::vector<int64_t> outputPlanes = planes;
    outputPlanes.back() = lastSize;
    std::vector<int64_t> shape = self.sizes().vec();
    shape.back() = lastSize;

    const at::Tensor input = self.contiguous().view(planes);
    const at::Tensor output = at::empty(outputPlanes, self.options().dtype(outputType));
    std::vector<int64_t> dims(planeRank);
    for (size_t i = 0; i < planeRank; ++i)
        dims[i] = int64_t(i) + 1;
    const at::ThreadLocalState state;
    at::parallel_for(0, batch, 1, [&](int64_t begin, int64_t end) {
        const at::ThreadLocalStateGuard guard(state);
        at::Tensor part = output.slice(0, begin, end);
        transform(input.slice(0, begin, end), dims, part);
    });
    return output.view(shape);
}

bool worthSpreading(const at::Tensor& tensor, int64_t batch)
{
    return batch > 1 && at::get_num_threads() > 1 && tensor.layout() == at::kStrided && tensor.device().is_cpu();
}

at::Tensor realToComplex(const at::Tensor& self, at::IntArrayRef dims, int64_t normalization, bool onesided)
{
    const int64_t batch = trailingBatch(self, dims);
    if (!worthSpreading(self, batch))
        return at::native::_fft_r2c_mkl(self, dims, normalization, onesided);
    const int64_t lastSize = onesided ? self.size(-1) / 2 + 1 : self.size(-1);
    return spread(self, batch, dims.size(), lastSize, c10::toComplexType(self.scalar_type()),
        [&](const at::Tensor& in, at::IntArrayRef planeDims, at::Tensor& out) {
            at::native::_fft_r2c_mkl_out(in, planeDims, normalization, onesided, out);
        });
}

at::Tensor complexToReal(const at::Tensor& self, at::IntArrayRef dims, int64_t normalization, int64_t lastDimSize)
{
    const int64_t batch = trailingBatch(self, dims);
    if (!worthSpreading(self, batch) || lastDimSize < 1)
        return at::native::_fft_c2r_mkl(self, dims, normalization, lastDimSize);
    return spread(self, batch, dims.size(), lastDimSize, c10::toRealValueType(self.scalar_type()),
        [&](const at::Tensor& in, at::IntArrayRef planeDims, at::Tensor& out) {
            at::native::_fft_c2r_mkl_out(in, planeDims, normalization, lastDimSize, out);
        });
}

// ---- Spectral blocks --------------------------------------------------------------

// A Fourier unit turns the spectrum of each plane into two planes of real
// numbers for its 1 × 1 convolution, the real and the imaginary parts side by
// side (channel 2k and 2k + 1 from plane k), and back again. As a graph that
// is a copy for the transforms' threads, a stack, a reordering and in
// bfloat16 a conversion on the way in, a reordering, a complex and a copy on
// the way out: five and four passes over the spectrum. These two operators do
// each way in one, plane by plane on the threads that transform them.

// The runtime's fft_norm_mode for a norm argument: none, by_root_n or by_n.
int64_t normalisation(const c10::optional<c10::string_view>& norm, bool forward)
{
    if (!norm || *norm == "backward")
        return forward ? 0 : 2;
    if (*norm == "ortho")
        return 1;
    TORCH_CHECK(*norm == "forward", "Invalid normalization mode: ", std::string(*norm));
    return forward ? 2 : 0;
}

bool takesPlanes(const at::Tensor& tensor)
{
    return tensor.dim() == 4 && tensor.layout() == at::kStrided && tensor.device().is_cpu() && tensor.numel() > 0
        && (tensor.scalar_type() == at::kFloat || tensor.scalar_type() == at::kBFloat16);
}

// Runs `work(batch, first plane, count)` over the planes of a [batch, planes,
// …] map on the runtime's threads, in runs that never cross a batch, with the
// caller's thread-local runtime state.
template <typename Work> void overPlanes(int64_t batch, int64_t planes, Work work)
{
    const at::ThreadLocalState state;
    at::parallel_for(0, batch * planes, 1, [&](int64_t begin, int64_t end) {
        const at::ThreadLocalStateGuard guard(state);
        for (int64_t first = begin; first < end;) {
            const int64_t image = first / planes, plane = first % planes;
            const int64_t count = std::min(end - first, planes - plane);
            work(image, plane, count);
            first += count;
        }
    });
}

// Writes the spectra of planes first … first + count − 1 of `image`
// (complex [count, h, w], contiguous) into their channels of a plain
// [batch, 2 · planes, h, w] map.
template <typename T> void writePlainPlanes(const at::Tensor& spectra, at::Tensor& output, int64_t image, int64_t first)
{
    const int64_t pixels = spectra.size(1) * spectra.size(2);
    const auto* in = static_cast<const float*>(spectra.data_ptr());
    T* out = static_cast<T*>(output.data_ptr()) + (image * output.size(1) + 2 * first) * pixels;
    for (int64_t plane = 0; plane < spectra.size(0); ++plane, in += 2 * pixels, out += 2 * pixels) {
        for (int64_t i = 0; i < pixels; ++i) {
            out[i] = T(in[2 * i]);
            out[pixels + i] = T(in[2 * i + 1]);
        }
    }
}

// A map added to what a way out writes, read where it lies: float or
// bfloat16, plain or channels-last ([batch, channels, h, w], whose pixels
// are evenly spaced).
struct Addend {
    const void* data = nullptr;
    bool bfloat16 = false;
    int64_t imageStride = 0, channelStride = 0, pixelStride = 0;

    static bool takes(const at::Tensor& tensor, at::IntArrayRef sizes)
    {
        return tensor.sizes() == sizes && tensor.layout() == at::kStrided && tensor.device().is_cpu()
            && (tensor.scalar_type() == at::kFloat || tensor.scalar_type() == at::kBFloat16)
            && tensor.stride(2) == tensor.size(3) * tensor.stride(3);
    }

    explicit Addend(const at::Tensor& tensor)
    {
        if (!tensor.defined())
            return;
        data = tensor.data_ptr();
        bfloat16 = tensor.scalar_type() == at::kBFloat16;
        imageStride = tensor.stride(0), channelStride = tensor.stride(1), pixelStride = tensor.stride(3);
    }

    float plus(float value, int64_t image, int64_t channel, int64_t pixel) const
    {
        if (!data)
            return value;
        const int64_t offset = image * imageStride + channel * channelStride + pixel * pixelStride;
        return value
            + (bfloat16 ? float(static_cast<const c10::BFloat16*>(data)[offset])
                        : static_cast<const float*>(data)[offset]);
    }
};

// Planes a thread made, kept until every thread's are made: `values`
// (float [count, h, w, group], contiguous) go to channels firstChannel …
// firstChannel + count · group − 1 of `image`.
struct MadePlanes {
    int64_t image;
    int64_t firstChannel;
    at::Tensor values;
};

template <typename T>
void writeChannelsLast(
    const MadePlanes& made, int64_t group, const Addend& addend, at::Tensor& output, int64_t begin, int64_t end)
{
    const int64_t channels = output.size(1), pixels = output.size(2) * output.size(3);
    const int64_t count = made.values.size(0);
    const auto* in = static_cast<const float*>(made.values.data_ptr());
    T* out = static_cast<T*>(output.data_ptr()) + made.image * pixels * channels + made.firstChannel;
    for (int64_t i = begin; i < end; ++i) {
        T* pixel = out + i * channels;
        for (int64_t plane = 0; plane < count; ++plane) {
            for (int64_t j = 0; j < group; ++j) {
                const int64_t channel = plane * group + j;
                pixel[channel]
                    = T(addend.plus(in[(plane * pixels + i) * group + j], made.image, made.firstChannel + channel, i));
            }
        }
    }
}

// Writes the planes into a channels-last map pixel by pixel: written by the
// threads that made them, runs of channels of different threads would share
// cache lines at every pixel.
void writeChannelsLast(const std::vector<MadePlanes>& made, int64_t group, const Addend& addend, at::Tensor& output)
{
    const int64_t pixels = output.size(2) * output.size(3);
    at::parallel_for(0, output.size(0) * pixels, 256, [&](int64_t begin, int64_t end) {
        for (const MadePlanes& planes : made) {
            const int64_t from = std::max(begin, planes.image * pixels) - planes.image * pixels;
            const int64_t to = std::min(end, (planes.image + 1) * pixels) - planes.image * pixels;
            if (from >= to)
                continue;
            if (output.scalar_type() == at::kFloat)
                writeChannelsLast<float>(planes, group, addend, output, from, to);
            else
                writeChannelsLast<c10::BFloat16>(planes, group, addend, output, from, to);
        }
    });
}

// Writes planes first … first + count − 1 of `image` (float [count, h, w],
// contiguous) into a plain map, each plus its addend.
template <typename T>
void writePlainReal(const at::Tensor& real, const Addend& addend, at::Tensor& output, int64_t image, int64_t first)
{
    const int64_t pixels = real.size(1) * real.size(2);
    const auto* in = static_cast<const float*>(real.data_ptr());
    T* out = static_cast<T*>(output.data_ptr()) + (image * output.size(1) + first) * pixels;
    for (int64_t plane = 0; plane < real.size(0); ++plane, in += pixels, out += pixels) {
        for (int64_t i = 0; i < pixels; ++i)
            out[i] = T(addend.plus(in[i], image, first + plane, i));
    }
}

// kestro::rfft_planes(x, norm, dtype, channels_last): what
// fft_rfftn(x, None, [-2, -1], norm), stacked real and imaginary parts,
// permuted to [b, c, 2, h, w'], made contiguous and viewed as [b, 2c, h, w']
// give, in `dtype` (the spectrum's own type when none) and laid out
// channels-last where asked. x may be bfloat16: each plane is transformed in
// 32-bit floats, as the graph converts it first.
at::Tensor realToPlanes(
    const at::Tensor& x, c10::optional<c10::string_view> norm, c10::optional<c10::ScalarType> dtype, bool channelsLast)
{
    const c10::ScalarType type = dtype.value_or(at::kFloat);
    const at::MemoryFormat format = channelsLast ? at::MemoryFormat::ChannelsLast : at::MemoryFormat::Contiguous;
    if (!takesPlanes(x) || (type != at::kFloat && type != at::kBFloat16)) {
        const at::Tensor input = x.scalar_type() == at::kBFloat16 ? x.to(at::kFloat) : x;
        const at::Tensor spectrum = at::fft_rfftn(input, c10::nullopt, at::IntArrayRef { -2, -1 }, norm);
        const at::Tensor planes = at::stack({ at::real(spectrum), at::imag(spectrum) }, -1)
                                      .permute({ 0, 1, 4, 2, 3 })
                                      .reshape({ x.size(0), -1, spectrum.size(2), spectrum.size(3) });
        return planes.to(dtype.value_or(planes.scalar_type()), false, false, format);
    }
    const int64_t batch = x.size(0), planes = x.size(1), height = x.size(2), width = x.size(3) / 2 + 1;
    const int64_t mode = normalisation(norm, true);
    at::Tensor output = at::empty({ batch, 2 * planes, height, width }, x.options().dtype(type).memory_format(format));
    // A plain map takes each run's planes where they were transformed, a
    // channels-last one once all are.
    std::mutex madeMutex;
    std::vector<MadePlanes> made;
    overPlanes(batch, planes, [&](int64_t image, int64_t first, int64_t count) {
        const at::Tensor input = x.select(0, image)
                                     .slice(0, first, first + count)
                                     .to(at::kFloat, false, false, at::MemoryFormat::Contiguous);
        at::Tensor spectra = at::native::_fft_r2c_mkl(input, { 1, 2 }, mode, true);
        if (channelsLast) {
            const std::lock_guard lock(madeMutex);
            made.push_back({ image, 2 * first, at::view_as_real(spectra) });
        } else if (type == at::kFloat) {
            writePlainPlanes<float>(spectra, output, image, first);
        } else {
            writePlainPlanes<c10::BFloat16>(spectra, output, image, first);
        }
    });
    if (channelsLast)
        writeChannelsLast(made, 2, Addend(at::Tensor()), output);
    return output;
}

// Gathers planes first … first + count − 1 of `image` of a [batch, 2c, h, w']
// map (channel 2k real, 2k + 1 imaginary) into complex [count, h, w'].
template <typename T> void gatherSpectra(const at::Tensor& planes, int64_t image, int64_t first, at::Tensor& spectra)
{
    const int64_t count = spectra.size(0), pixels = planes.size(2) * planes.size(3);
    const int64_t channelStride = planes.stride(1), pixelStride = planes.stride(3);
    const T* in = static_cast<const T*>(planes.data_ptr()) + image * planes.stride(0) + 2 * first * channelStride;
    auto* out = static_cast<float*>(spectra.data_ptr());
    if (channelStride == 1) {
        // Channels-last: a pixel's channels are neighbours.
        for (int64_t i = 0; i < pixels; ++i) {
            const T* pixel = in + i * pixelStride;
            for (int64_t plane = 0; plane < count; ++plane) {
                out[2 * (plane * pixels + i)] = float(pixel[2 * plane]);
                out[2 * (plane * pixels + i) + 1] = float(pixel[2 * plane + 1]);
            }
        }
        return;
    }
    for (int64_t plane = 0; plane < count; ++plane, out += 2 * pixels) {
        const T* real = in + 2 * plane * channelStride;
        const T* imaginary = real + channelStride;
        for (int64_t i = 0; i < pixels; ++i) {
            out[2 * i] = float(real[i * pixelStride]);
            out[2 * i + 1] = float(imaginary[i * pixelStride]);
        }
    }
}

// kestro::irfft_planes(planes, view, s, norm, addend, dtype, channels_last):
// what viewing the planes as `view` ([b, c, 2, h, w']), permuting to
// [b, c, h, w', 2], making them contiguous, taking the complex numbers of
// their two halves (in 32-bit floats), fft_irfftn(…, s, [-2, -1], norm) and
// adding `addend` (where given) give, in `dtype` (32-bit floats when none)
// and channels-last where asked. The sum is made in 32-bit floats and
// rounded once.
at::Tensor planesToReal(const at::Tensor& planes, at::IntArrayRef view, at::OptionalIntArrayRef s,
    c10::optional<c10::string_view> norm, const c10::optional<at::Tensor>& addend, c10::optional<c10::ScalarType> dtype,
    bool channelsLast)
{
    const c10::ScalarType type = dtype.value_or(at::kFloat);
    const at::MemoryFormat format = channelsLast ? at::MemoryFormat::ChannelsLast : at::MemoryFormat::Contiguous;
    bool own = takesPlanes(planes) && planes.size(1) % 2 == 0 && planes.stride(2) == planes.size(3) * planes.stride(3)
        && (planes.stride(1) == 1 || planes.stride(3) == 1) && (type == at::kFloat || type == at::kBFloat16);
    const int64_t batch = own ? planes.size(0) : 0, count = own ? planes.size(1) / 2 : 0;
    const int64_t height = own ? planes.size(2) : 0, width = own ? planes.size(3) : 0;
    int64_t last = 2 * (width - 1);
    if (own) {
        own = at::infer_size(view, planes.numel()) == std::vector<int64_t> { batch, count, 2, height, width };
        if (s) {
            own = own && s->size() == 2 && (*s)[0] == height && (*s)[1] > 0 && (*s)[1] / 2 + 1 == width;
            last = own ? (*s)[1] : last;
        }
        own = own && last >= 1
            && (!addend || !addend->defined() || Addend::takes(*addend, { batch, count, height, last }));
    }
    if (!own) {
        const at::Tensor parts = planes.view(view).permute({ 0, 1, 3, 4, 2 }).contiguous();
        const auto part = [&](int64_t index) {
            const at::Tensor selected = parts.select(-1, index);
            return selected.scalar_type() == at::kBFloat16 ? selected.to(at::kFloat) : selected;
        };
        at::Tensor real = at::fft_irfftn(at::complex(part(0), part(1)), s, at::IntArrayRef { -2, -1 }, norm);
        if (addend && addend->defined())
            real = *addend + real;
        return real.to(dtype.value_or(real.scalar_type()), false, false, format);
    }
    const int64_t mode = normalisation(norm, false);
    const Addend sum(addend ? *addend : at::Tensor());
    at::Tensor output = at::empty({ batch, count, height, last }, planes.options().dtype(type).memory_format(format));
    std::mutex madeMutex;
    std::vector<MadePlanes> made;
    overPlanes(batch, count, [&](int64_t image, int64_t first, int64_t run) {
        at::Tensor spectra = at::empty({ run, height, width }, planes.options().dtype(at::kComplexFloat));
        if (planes.scalar_type() == at::kFloat)
            gatherSpectra<float>(planes, image, first, spectra);
        else
            gatherSpectra<c10::BFloat16>(planes, image, first, spectra);
        at::Tensor real = at::native::_fft_c2r_mkl(spectra, { 1, 2 }, mode, last);
        if (channelsLast) {
            const std::lock_guard lock(madeMutex);
            made.push_back({ image, first, real.unsqueeze(-1) });
        } else if (type == at::kFloat) {
            writePlainReal<float>(real, sum, output, image, first);
        } else {
            writePlainReal<c10::BFloat16>(real, sum, output, image, first);
        }
    });
    if (channelsLast)
        writeChannelsLast(made, 1, sum, output);
    return output;
}

// ---- Memory ---------------------------------------------------------------------

// A forward allocates about a gigabyte of maps that it frees again, and the C
// library hands most of it back to the system and gets it anew, which makes
// the kernel clear every page on first touch: a quarter of a million page
// faults per forward, which scale badly over threads (measured: 15 % of a
// 15-thread forward; on a virtual machine whose host takes freed memory back,
// 15-thread forwards that fault took 6–11 s now and then, where forwards
// that reuse their memory took 0.3–0.4 s). The maps of one network have the
// same few sizes every forward, so freed blocks of at least `Cached` bytes
// are kept, up to `KeptLimit` bytes in all, for a later request of at least
// half their size. Measured on the benchmark network at 8 threads: 12 %
// faster, peak memory 0.11 GB higher, and 0.27 GB more kept between
// forwards.
constexpr size_t Cached = size_t(1) << 20;
constexpr size_t KeptLimit = size_t(512) << 20;
// Each block starts with its size; the data follows at the runtime's alignment.
constexpr size_t Header = c10::gAlignment;

class CachingAllocator final : public c10::Allocator {
public:
    c10::DataPtr allocate(size_t bytes) const override
    {
        void* block = take(bytes);
        if (!block) {
            block = c10::alloc_cpu(bytes + Header);
            *static_cast<size_t*>(block) = bytes;
        }
        void* data = static_cast<char*>(block) + Header;
        return { data, data, &release, c10::Device(c10::DeviceType::CPU) };
    }

    c10::DeleterFnPtr raw_deleter() const override { return &release; }

    // Frees every kept block.
    static void releaseKept()
    {
        std::multimap<size_t, void*> blocks;
        {
            Kept& kept = CachingAllocator::kept();
            const std::lock_guard lock(kept.mutex);
            blocks.swap(kept.blocks);
            kept.bytes = 0;
        }
        for (const auto& [bytes, block] : blocks)
            c10::free_cpu(block);
    }

private:
    // Never destroyed: tensors that other static objects hold, and threads
    // still running at exit, free their blocks after static destruction
    // began.
    struct Kept {
        std::mutex mutex;
        std::multimap<size_t, void*> blocks;
        size_t bytes = 0;
    };
    static Kept& kept()
    {
        static Kept* const instance = new Kept;
        return *instance;
    }

    static void* take(size_t bytes)
    {
        if (bytes < Cached)
            return nullptr;
        Kept& kept = CachingAllocator::kept();
        const std::lock_guard lock(kept.mutex);
        // The smallest kept block that holds the request, unless it is more
        // than twice as large.
        const auto found = kept.blocks.lower_bound(bytes);
        if (found == kept.blocks.end() || found->first / 2 > bytes)
            return nullptr;
        void* block = found->second;
        kept.bytes -= found->first;
        kept.blocks.erase(found);
        return block;
    }

    static void release(void* data)
    {
        if (!data)
            return;
        void* block = static_cast<char*>(data) - Header;
        const size_t bytes = *static_cast<const size_t*>(block);
        if (bytes >= Cached) {
            Kept& kept = CachingAllocator::kept();
            const std::lock_guard lock(kept.mutex);
            if (kept.bytes + bytes <= KeptLimit) {
                kept.blocks.emplace(bytes, block);
                kept.bytes += bytes;
                return;
            }
        }
        c10::free_cpu(block);
    }
};

// Blocks it handed out are released through it even after it was replaced,
// so it lives as long as the process.
CachingAllocator& cachingAllocator()
{
    static CachingAllocator* const instance = new CachingAllocator;
    return *instance;
}

// ---- Registration ---------------------------------------------------------------

// Replacing a kernel is what these registrations are for; the runtime's
// warning about it would only reach the terminal.
class SilentWarnings : public c10::WarningHandler {
public:
    void process(const c10::SourceLocation&, const std::string&, const bool) override { }
};

std::mutex registrationMutex;
std::optional<torch::Library> registration;
// Our own operators stay defined once made: installed networks' graphs call
// them, and a module loaded while Kestro's kernels were in place keeps
// calling them after remove().
std::optional<torch::Library> ownOperators;
c10::Allocator* runtimeAllocator = nullptr;
// Above the runtime's own registration, so that it stays in place.
constexpr uint8_t AllocatorPriority = 1;

} // namespace

namespace LamaKernels {

// On a CPU without AVX-512 the runtime's bfloat16 convolution takes an
// im2col and a plain matrix product that adds each product to a bfloat16 sum,
// whose error grows with the number of terms (measured on a 3 × 3 layer of 32
// channels: 2.4 % of the largest output instead of 0.2 %). Asked of the
// runtime itself, with a sum that bfloat16 sums cannot reach: ones add up to
// 256 and then stop growing.
bool bfloat16SumsInFloats()
{
    static const bool inFloats = [] {
        constexpr int64_t Terms = 4096;
        const at::Tensor ones = at::ones({ 1, Terms, 1, 1 }, at::kBFloat16);
        return at::conv2d(ones, ones).item<float>() == float(Terms);
    }();
    return inFloats;
}

void install()
{
    const std::lock_guard lock(registrationMutex);
    if (registration)
        return;
    SilentWarnings silent;
    const c10::Warning::WarningHandlerGuard quiet(&silent);
    registration.emplace(torch::Library::IMPL, "aten", c10::DispatchKey::CPU, __FILE__, __LINE__);
    registration->impl("slow_conv_transpose2d", TORCH_FN(transposedConvolution));
    registration->impl("_fft_r2c", TORCH_FN(realToComplex));
    registration->impl("_fft_c2r", TORCH_FN(complexToReal));
    registration->impl("reflection_pad2d", TORCH_FN(reflectionPad));
    if (!ownOperators) {
        ownOperators.emplace(torch::Library::DEF, "kestro", c10::nullopt, __FILE__, __LINE__);
        ownOperators->def("rfft_planes(Tensor x, str? norm, ScalarType? dtype, bool channels_last) -> Tensor",
            TORCH_FN(realToPlanes));
        ownOperators->def("irfft_planes(Tensor planes, int[] view, int[]? s, str? norm, Tensor? addend, "
                          "ScalarType? dtype, bool channels_last) -> Tensor",
            TORCH_FN(planesToReal));
    }
    runtimeAllocator = c10::GetCPUAllocator();
    c10::SetCPUAllocator(&cachingAllocator(), AllocatorPriority);
}

void remove()
{
    const std::lock_guard lock(registrationMutex);
    if (!registration)
        return;
    registration.reset();
    // The blocks kept stay for the next install: a benchmark that compares
    // in turns then times the forward as it runs in the editor.
    c10::SetCPUAllocator(runtimeAllocator, AllocatorPriority);
}

void releaseKeptMemory()
{
    CachingAllocator::releaseKept();
    malloc_trim(0);
}

} // namespace LamaKernels
