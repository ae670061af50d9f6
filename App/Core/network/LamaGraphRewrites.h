#pragma once

// What the graph rewrite files of the network library share: the constants
// and uses they read off a graph, and each group's entry: one form for every
// convolution and ReLUs in place (LamaGraph.cpp, with the order of
// streamline's passes), the batch norms folded into convolutions
// (LamaGraphNorms.cpp), the spectral blocks' fusion (LamaGraphSpectral.cpp);
// the bfloat16 copy is LamaGraphPrecision.cpp. Private to those files.

#include <torch/csrc/jit/ir/ir.h>

#include <memory>

namespace LamaGraph {

// Hidden: the library exports its table alone, and these stay out of it.
#pragma GCC visibility push(hidden)
namespace rewrites {

using torch::jit::Graph;
using torch::jit::Node;
using torch::jit::Value;
namespace aten = c10::aten;

// A constant tensor input.
c10::optional<at::Tensor> constantTensor(const Value* value);
// A constant double or integer input.
c10::optional<double> constantNumber(const Value* value);
bool isNone(const Value* value);
// Whether `user` alone reads `value`.
bool onlyUse(const Value* value, const Node* user);
// The node that alone reads `value`, if one does.
Node* soleUser(const Value* value);

// Folds a batch norm into the convolutions before it; returns whether `norm`
// is gone (LamaGraphNorms.cpp).
bool foldNorm(Graph& graph, Node* norm);

// LamaKernels' operators for a Fourier unit's way into and out of its
// convolution (LamaSpectralKernels.cpp says what each computes).
c10::Symbol planesOfSpectrum();
c10::Symbol spectrumOfPlanes();
// Puts them in place of every traced Fourier unit's steps, where LamaKernels
// defined them (LamaGraphSpectral.cpp).
void fuseSpectralBlocks(Graph& graph);

// The passes of streamline on one graph (LamaGraph.cpp).
void streamlineGraph(const std::shared_ptr<Graph>& graph);

} // namespace rewrites
#pragma GCC visibility pop

} // namespace LamaGraph
