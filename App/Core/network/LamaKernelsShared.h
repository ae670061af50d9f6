#pragma once

// What the kernel files of the network library share: the kernels that
// LamaKernels.cpp registers, one family a file (LamaTransposedConvolution.cpp,
// LamaReflectionPad.cpp, LamaSpectralKernels.cpp), and the check that lets a
// run be given up. Private to those files: it needs torch.

#include "network/LamaKernels.h"

#include <ATen/ATen.h>

namespace LamaKernels {

// Throws when the thread's Interruption asks for it; the padding and
// transposed-convolution kernels call it first.
void checkInterruption();

// Hidden: the library exports its table alone, and these stay out of it.
namespace kernels __attribute__((visibility("hidden")))
{

    // In place of aten::slow_conv_transpose2d (LamaTransposedConvolution.cpp).
    at::Tensor transposedConvolution(const at::Tensor& input, const at::Tensor& weight, at::IntArrayRef kernelSize,
        const c10::optional<at::Tensor>& bias, at::IntArrayRef stride, at::IntArrayRef padding,
        at::IntArrayRef outputPadding, at::IntArrayRef dilation);

    // In place of aten::reflection_pad2d (LamaReflectionPad.cpp).
    at::Tensor reflectionPad(const at::Tensor& self, at::IntArrayRef padding);

    // In place of aten::_fft_r2c and aten::_fft_c2r (LamaSpectralKernels.cpp).
    at::Tensor realToComplex(const at::Tensor& self, at::IntArrayRef dims, int64_t normalization, bool onesided);
    at::Tensor complexToReal(const at::Tensor& self, at::IntArrayRef dims, int64_t normalization, int64_t lastDimSize);

    // kestro::rfft_planes and kestro::irfft_planes (LamaSpectralKernels.cpp says
    // what each computes).
    at::Tensor realToPlanes(const at::Tensor& x, c10::optional<c10::string_view> norm,
        c10::optional<c10::ScalarType> dtype, bool channelsLast);
    at::Tensor planesToReal(const at::Tensor& planes, at::IntArrayRef view, at::OptionalIntArrayRef s,
        c10::optional<c10::string_view> norm, const c10::optional<at::Tensor>& addend,
        c10::optional<c10::ScalarType> dtype, bool channelsLast);

} // namespace )

} // namespace LamaKernels
