// The bfloat16 copy of a network: its convolutions and the maps between them
// in bfloat16, the transforms and the last convolution in 32-bit floats.

#include "network/LamaGraph.h"
#include "network/LamaGraphRewrites.h"

#include <torch/csrc/jit/passes/constant_pooling.h>
#include <torch/csrc/jit/passes/dead_code_elimination.h>
#include <torch/csrc/jit/passes/freeze_module.h>
#include <torch/csrc/jit/passes/frozen_graph_optimizations.h>

#include <vector>

namespace LamaGraph::rewrites {

namespace {

bool isConvolution(const Node* node)
{
    const c10::Symbol kind = node->kind();
    return kind == aten::conv2d || kind == aten::conv1d || kind == aten::conv3d || kind == aten::_convolution
        || kind == aten::convolution || kind == aten::slow_conv_transpose2d;
}

// Operations that only exist for 32-bit floats here: real-input transforms
// and the complex numbers the spectral blocks build from real planes.
bool needsFloats(const Node* node)
{
    const c10::Symbol kind = node->kind();
    return kind == aten::fft_rfft || kind == aten::fft_rfft2 || kind == aten::fft_rfftn || kind == aten::view_as_complex
        || kind == aten::complex;
}

// Whether the module holds its weights in its graph alone: no tensor or
// submodule is left among its attributes.
bool isFrozen(const torch::jit::Module& module)
{
    for (const torch::jit::NameValue& attribute : module.named_attributes()) {
        if (attribute.value.isTensor() || attribute.value.isModule())
            return false;
    }
    return true;
}

void castInput(Graph& graph, Node* node, size_t index, at::ScalarType type)
{
    const torch::jit::WithInsertPoint insertion(node);
    node->replaceInput(index, graph.insert(aten::to, { node->input(index), type }));
}

// libtorch 1.13 sends a bfloat16 transposed convolution to its ordinary
// oneDNN convolution, which rejects the transposed weight; its slow kernel,
// which LamaKernels replaces with phase convolutions, takes bfloat16. Returns
// the node that now computes the output.
Node* directTransposed(Graph& graph, Node* node)
{
    if (node->kind() != aten::conv_transpose2d || node->inputs().size() != 8)
        return node;
    const c10::optional<at::Tensor> weight = constantTensor(node->input(1));
    const c10::optional<c10::IValue> groups = torch::jit::toIValue(node->input(6));
    if (!weight || weight->dim() != 4 || !groups || !groups->isInt() || groups->toInt() != 1)
        return node;
    const torch::jit::WithInsertPoint insertion(node);
    const std::vector<int64_t> kernelSize { weight->size(2), weight->size(3) };
    // slow_conv_transpose2d(input, weight, kernel_size, bias, stride, padding, output_padding, dilation)
    Value* output = graph.insert(aten::slow_conv_transpose2d,
        { node->input(0), node->input(1), kernelSize, node->input(2), node->input(3), node->input(4), node->input(5),
            node->input(7) });
    node->output()->replaceAllUsesWith(output);
    node->destroy();
    return output->node();
}

// The index of a convolution node's bias input.
size_t biasIndex(const Node* node)
{
    return node->kind() == aten::slow_conv_transpose2d ? 3 : 2;
}

// The bfloat16 convolutions run on channels-last maps. A plain weight lets
// the runtime take plain maps too, which it then reorders for every
// convolution, to channels-last and back: with channels-last weights the maps
// stay channels-last from one convolution to the next, and a forward on 8
// threads took 0.50–0.63 s instead of 0.70–0.83 s. A transposed convolution's
// weight stays as it is: its phase kernels are cut from it.
void reduceConvolution(Graph& graph, Node* node)
{
    for (const size_t index : { size_t(1), biasIndex(node) }) {
        const c10::optional<at::Tensor> parameter = constantTensor(node->input(index));
        if (parameter && parameter->scalar_type() == at::kFloat) {
            const bool channelsLast
                = index == 1 && parameter->dim() == 4 && node->kind() != aten::slow_conv_transpose2d;
            const torch::jit::WithInsertPoint insertion(node);
            node->replaceInput(index,
                graph.insertConstant(parameter->to(at::kBFloat16, false, false,
                    channelsLast ? at::MemoryFormat::ChannelsLast : at::MemoryFormat::Preserve)));
        }
    }
    // A Fourier unit's way in writes the convolution's bfloat16 channels-last
    // planes itself, in the one pass it makes anyway.
    Node* producer = node->input(0)->node();
    if (producer->kind() == planesOfSpectrum() && soleUser(node->input(0)) == node
        && node->kind() != aten::slow_conv_transpose2d) {
        const torch::jit::WithInsertPoint insertion(producer);
        producer->replaceInput(2, graph.insertConstant(int64_t(at::kBFloat16)));
        producer->replaceInput(3, graph.insertConstant(true));
        return;
    }
    castInput(graph, node, 0, at::kBFloat16);
}

// Whether only convolutions that compute in bfloat16 read `value`.
bool onlyConvolutionsRead(const Value* value, const Node* last)
{
    for (const torch::jit::Use& use : value->uses()) {
        if (!isConvolution(use.user) || use.user == last || use.offset != 0)
            return false;
    }
    return !value->uses().empty();
}

void reduceBlock(Graph& graph, torch::jit::Block* block, bool outermost)
{
    std::vector<Node*> nodes(block->nodes().begin(), block->nodes().end());
    for (Node*& node : nodes) {
        for (torch::jit::Block* inner : node->blocks())
            reduceBlock(graph, inner, false);
        node = directTransposed(graph, node);
    }
    Node* last = nullptr;
    for (Node* node : nodes) {
        if (isConvolution(node))
            last = node;
    }
    for (Node* node : nodes) {
        if (outermost && node == last) {
            castInput(graph, node, 0, at::kFloat);
        } else if (isConvolution(node)) {
            reduceConvolution(graph, node);
        } else if (node->kind() == spectrumOfPlanes() && onlyConvolutionsRead(node->output(), last)) {
            // The convolutions would convert it to bfloat16 channels-last;
            // the way out writes that in the pass it makes anyway. Its sum
            // with a bfloat16 map (the unit's input) is made in floats as
            // before, and rounded once, but a mixed sum of bfloat16 and
            // floats took the runtime 35 times as long as one of two
            // bfloat16 maps (2.3 ms against 0.07 ms for a spectral map on 8
            // threads).
            const torch::jit::WithInsertPoint insertion(node);
            node->replaceInput(5, graph.insertConstant(int64_t(at::kBFloat16)));
            node->replaceInput(6, graph.insertConstant(true));
        } else if (needsFloats(node)) {
            for (size_t index = 0; index < node->inputs().size(); ++index) {
                if (node->input(index)->type()->cast<c10::TensorType>())
                    castInput(graph, node, index, at::kFloat);
            }
        }
    }
}

} // namespace

} // namespace LamaGraph::rewrites

namespace LamaGraph {

torch::jit::Module reducedPrecision(const torch::jit::Module& module)
{
    // The rewrite works on a copy (the original keeps its 32-bit weights)
    // whose weights are constants of the graph. An installed network is
    // frozen already, and a copy of its graph is all it takes; freezing it
    // again took 0.11 of the 0.45 s from launch to ready. Any other network
    // is frozen, which copies it too.
    const bool frozenHere = !rewrites::isFrozen(module);
    torch::jit::Module reduced = frozenHere ? torch::jit::freeze(module) : module.clone();
    const std::shared_ptr<torch::jit::Graph> graph = reduced.get_method("forward").graph();
    // Loading streamlined the network, but only freezing makes its weights
    // constants that the norms can be folded into; an installed network was
    // streamlined frozen.
    if (frozenHere)
        rewrites::streamlineGraph(graph);
    rewrites::reduceBlock(*graph, graph->block(), true);
    torch::jit::EliminateDeadCode(graph);
    torch::jit::ConstantPooling(graph);
    return reduced;
}

} // namespace LamaGraph
