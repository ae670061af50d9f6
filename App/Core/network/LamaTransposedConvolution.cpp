// The transposed convolution that replaces the runtime's slow im2col one:
// one ordinary convolution per output phase, in 32-bit floats where the
// runtime would sum bfloat16 in bfloat16.

#include "network/LamaKernelsShared.h"

#include <algorithm>
#include <vector>

namespace {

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

} // namespace

namespace LamaKernels::kernels {

torch::CppFunction transposedConvolutionKernel()
{
    return torch::CppFunction(TORCH_FN(transposedConvolution));
}

} // namespace LamaKernels::kernels
