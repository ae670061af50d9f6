#pragma once

// Rewrites of a loaded network's TorchScript graph. Internal to the network's
// own files: only they see torch (App/Core/README.md).

#include <torch/script.h>

namespace LamaGraph {

// Rewrites a network's forward to do the same work in fewer passes over
// memory. A traced network's convolutions (aten::_convolution, plain or
// transposed) first become the conv2d and conv_transpose2d calls that
// TorchScript source gives, so that every rewrite meets both forms. Then
// batch norms that freezing leaves are folded into the convolutions
// before them (where their parameters are constants, as in a frozen network),
// ReLUs overwrite new tensors that nothing else reads, and a traced Fourier
// unit's steps around its convolution become LamaKernels' two spectral
// operators (once LamaKernels::install has defined them). The answer stays
// the same within float rounding.
void streamline(torch::jit::Module& module);

// A copy of `module`, frozen, whose convolutions compute in bfloat16 with
// bfloat16 weights; activations stay in bfloat16 between them, while the
// spectral transforms and the complex numbers around them stay in 32-bit
// floats (the runtime has no bfloat16 FFT, and its precision is what keeps
// a transform's sums exact enough); the spectral operators read and write the
// bfloat16 channels-last maps of the convolutions around them. The network's
// last convolution, which makes the pixels, stays in 32-bit floats as well.
// A module that is not frozen yet is frozen and streamlined first. Throws the runtime's errors
// where the module cannot be frozen.
torch::jit::Module reducedPrecision(const torch::jit::Module& module);

} // namespace LamaGraph
