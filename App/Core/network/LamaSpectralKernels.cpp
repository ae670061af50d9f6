// The spectral kernels: the runtime's real FFTs spread over its threads, and
// our own kestro::rfft_planes and kestro::irfft_planes, which transform a
// Fourier unit's planes and write its convolution's map from them (plain or
// channels-last) in one pass each way.

#include "network/LamaKernelsShared.h"

#include <ATen/InferSize.h>
#include <ATen/Parallel.h>
#include <ATen/ThreadLocalState.h>
#include <ATen/ops/_fft_c2r_native.h>
#include <ATen/ops/_fft_r2c_native.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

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

// c10::BFloat16's rounding (to nearest, ties to even; any NaN to its quiet
// NaN) as a select rather than a branch, so that loops of it vectorise.
inline uint16_t roundToBFloat16(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t rounded = (bits + 0x7FFFu + ((bits >> 16) & 1u)) >> 16;
    return value != value ? uint16_t(0x7FC0) : uint16_t(rounded);
}

inline float fromBFloat16(uint16_t value)
{
    const uint32_t bits = uint32_t(value) << 16;
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

// The tile a thread transposes at a time: small enough to stay in the first
// level cache with the runs of planes it is read from.
constexpr int64_t TilePixels = 32, TileChannels = 64;

// Adds a pixel's addend to its `n` channels in `row` (from channel `first` of
// `image`) and stores them at `out` as floats or bfloat16. Built for the
// widest vectors the CPU has; the branches are the same for a whole row.
__attribute__((target_clones("avx512f", "avx2", "default"))) void finishRow(float* row, int64_t n, const Addend& addend,
    int64_t image, int64_t first, int64_t pixel, void* out, bool toBFloat16)
{
    if (addend.data) {
        const int64_t offset = image * addend.imageStride + first * addend.channelStride + pixel * addend.pixelStride;
        const int64_t stride = addend.channelStride;
        if (addend.bfloat16) {
            const auto* values = static_cast<const uint16_t*>(addend.data) + offset;
            if (stride == 1) {
                for (int64_t c = 0; c < n; ++c)
                    row[c] = row[c] + fromBFloat16(values[c]);
            } else {
                for (int64_t c = 0; c < n; ++c)
                    row[c] = row[c] + fromBFloat16(values[c * stride]);
            }
        } else {
            const auto* values = static_cast<const float*>(addend.data) + offset;
            if (stride == 1) {
                for (int64_t c = 0; c < n; ++c)
                    row[c] = row[c] + values[c];
            } else {
                for (int64_t c = 0; c < n; ++c)
                    row[c] = row[c] + values[c * stride];
            }
        }
    }
    if (toBFloat16) {
        auto* values = static_cast<uint16_t*>(out);
        for (int64_t c = 0; c < n; ++c)
            values[c] = roundToBFloat16(row[c]);
    } else {
        std::memcpy(out, row, size_t(n) * sizeof(float));
    }
}

// Writes pixels begin … end − 1 of the planes into their channels, a tile of
// pixels and channels at a time: the planes are read in runs, the tile is
// turned round in the cache and each pixel's run of channels is finished and
// stored in one go.
void writeChannelsLast(
    const MadePlanes& made, int64_t group, const Addend& addend, at::Tensor& output, int64_t begin, int64_t end)
{
    const int64_t channels = output.size(1), pixels = output.size(2) * output.size(3);
    const int64_t madeChannels = made.values.size(0) * group;
    const bool toBFloat16 = output.scalar_type() == at::kBFloat16;
    const size_t elementSize = toBFloat16 ? sizeof(uint16_t) : sizeof(float);
    const auto* in = static_cast<const float*>(made.values.data_ptr());
    auto* out
        = static_cast<char*>(output.data_ptr()) + (made.image * pixels * channels + made.firstChannel) * elementSize;
    alignas(64) float tile[TilePixels * TileChannels];
    // Whole planes per tile, so that a plane's real and imaginary parts stay
    // together.
    const int64_t tilePlanes = std::max<int64_t>(1, TileChannels / group);
    for (int64_t firstPixel = begin; firstPixel < end; firstPixel += TilePixels) {
        const int64_t tilePixels = std::min(TilePixels, end - firstPixel);
        for (int64_t firstPlane = 0; firstPlane * group < madeChannels; firstPlane += tilePlanes) {
            const int64_t planes = std::min(tilePlanes, madeChannels / group - firstPlane);
            const int64_t width = planes * group;
            for (int64_t plane = 0; plane < planes; ++plane) {
                const float* run = in + ((firstPlane + plane) * pixels + firstPixel) * group;
                float* column = tile + plane * group;
                if (group == 2) {
                    for (int64_t p = 0; p < tilePixels; ++p) {
                        column[p * width] = run[2 * p];
                        column[p * width + 1] = run[2 * p + 1];
                    }
                } else {
                    for (int64_t p = 0; p < tilePixels; ++p) {
                        for (int64_t j = 0; j < group; ++j)
                            column[p * width + j] = run[p * group + j];
                    }
                }
            }
            const int64_t firstChannel = firstPlane * group;
            for (int64_t p = 0; p < tilePixels; ++p) {
                const int64_t pixel = firstPixel + p;
                finishRow(tile + p * width, width, addend, made.image, made.firstChannel + firstChannel, pixel,
                    out + (pixel * channels + firstChannel) * elementSize, toBFloat16);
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
            if (from < to)
                writeChannelsLast(planes, group, addend, output, from, to);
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

} // namespace

namespace LamaKernels::kernels {

torch::CppFunction realToComplexKernel()
{
    return torch::CppFunction(TORCH_FN(realToComplex));
}

torch::CppFunction complexToRealKernel()
{
    return torch::CppFunction(TORCH_FN(complexToReal));
}

torch::CppFunction realToPlanesKernel()
{
    return torch::CppFunction(TORCH_FN(realToPlanes));
}

torch::CppFunction planesToRealKernel()
{
    return torch::CppFunction(TORCH_FN(planesToReal));
}

} // namespace LamaKernels::kernels
