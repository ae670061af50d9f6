#include "LamaGraph.h"

#include <torch/csrc/jit/ir/ir.h>
#include <torch/csrc/jit/passes/constant_pooling.h>
#include <torch/csrc/jit/passes/dead_code_elimination.h>
#include <torch/csrc/jit/passes/freeze_module.h>
#include <torch/csrc/jit/passes/frozen_graph_optimizations.h>

#include <vector>

namespace {

using torch::jit::Graph;
using torch::jit::Node;
using torch::jit::Value;
namespace aten = c10::aten;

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

c10::optional<at::Tensor> constantTensor(const Value* value)
{
    const c10::optional<c10::IValue> constant = torch::jit::toIValue(value);
    if (!constant || !constant->isTensor())
        return c10::nullopt;
    return constant->toTensor();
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

void reduceConvolution(Graph& graph, Node* node)
{
    for (const size_t index : { size_t(1), biasIndex(node) }) {
        const c10::optional<at::Tensor> parameter = constantTensor(node->input(index));
        if (parameter && parameter->scalar_type() == at::kFloat) {
            const torch::jit::WithInsertPoint insertion(node);
            node->replaceInput(index, graph.insertConstant(parameter->to(at::kBFloat16)));
        }
    }
    castInput(graph, node, 0, at::kBFloat16);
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
        } else if (needsFloats(node)) {
            for (size_t index = 0; index < node->inputs().size(); ++index) {
                if (node->input(index)->type()->cast<c10::TensorType>())
                    castInput(graph, node, index, at::kFloat);
            }
        }
    }
}

} // namespace

namespace LamaGraph {

torch::jit::Module reducedPrecision(const torch::jit::Module& module)
{
    // Freezing copies the module (the original keeps its 32-bit weights) and
    // makes every weight a constant of the graph.
    torch::jit::Module reduced = torch::jit::freeze(module);
    const std::shared_ptr<Graph> graph = reduced.get_method("forward").graph();
    reduceBlock(*graph, graph->block(), true);
    torch::jit::EliminateDeadCode(graph);
    torch::jit::ConstantPooling(graph);
    return reduced;
}

} // namespace LamaGraph
