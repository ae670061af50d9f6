#pragma once

// What the kernel files of the network library share: each family's kernels
// (LamaTransposedConvolution.cpp, LamaReflectionPad.cpp,
// LamaSpectralKernels.cpp), handed to LamaKernels.cpp for registration, and
// the check that lets a run be given up. Private to those files: it needs
// torch.

#include "network/LamaKernels.h"

#include <ATen/ATen.h>
#include <torch/library.h>

namespace LamaKernels {

// Throws when the thread's Interruption asks for it; the padding and
// transposed-convolution kernels call it first.
void checkInterruption();

// Hidden: the library exports its table alone, and these stay out of it.
#pragma GCC visibility push(hidden)
namespace kernels {

// Each kernel is made into a registrable function in its own file, where it
// is defined: taking the address of a kernel defined elsewhere is not a
// constant expression in a sanitizer build.
torch::CppFunction transposedConvolutionKernel(); // aten::slow_conv_transpose2d
torch::CppFunction reflectionPadKernel(); // aten::reflection_pad2d
torch::CppFunction realToComplexKernel(); // aten::_fft_r2c
torch::CppFunction complexToRealKernel(); // aten::_fft_c2r
torch::CppFunction realToPlanesKernel(); // kestro::rfft_planes
torch::CppFunction planesToRealKernel(); // kestro::irfft_planes

} // namespace kernels
#pragma GCC visibility pop

} // namespace LamaKernels
