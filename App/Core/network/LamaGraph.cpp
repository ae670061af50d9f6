// Streamlining a loaded network's graph: the order of the passes, two of them
// (one form for every convolution, ReLUs in place), and the graph helpers
// that the rewrite files share. The answer stays the same.

#include "network/LamaGraph.h"
#include "network/LamaGraphRewrites.h"

#include <torch/csrc/jit/passes/constant_pooling.h>
#include <torch/csrc/jit/passes/dead_code_elimination.h>

#include <vector>

namespace LamaGraph::rewrites {

c10::optional<at::Tensor> constantTensor(const Value* value)
{
    const c10::optional<c10::IValue> constant = torch::jit::toIValue(value);
    if (!constant || !constant->isTensor())
        return c10::nullopt;
    return constant->toTensor();
}

// A constant double or integer input.
c10::optional<double> constantNumber(const Value* value)
{
    const c10::optional<c10::IValue> constant = torch::jit::toIValue(value);
    if (!constant || !(constant->isDouble() || constant->isInt()))
        return c10::nullopt;
    return constant->toScalar().toDouble();
}

bool isNone(const Value* value)
{
    return value->type()->kind() == c10::TypeKind::NoneType;
}

bool onlyUse(const Value* value, const Node* user)
{
    return value->uses().size() == 1 && value->uses()[0].user == user;
}

// The node that alone reads `value`, if one does.
Node* soleUser(const Value* value)
{
    return value->uses().size() == 1 ? value->uses()[0].user : nullptr;
}

namespace {

// ---- One form for every convolution -------------------------------------------

// The number of elements of an int-list input, where the graph fixes it.
c10::optional<size_t> listLength(const Value* value)
{
    if (value->node()->kind() == c10::prim::ListConstruct)
        return value->node()->inputs().size();
    const c10::optional<c10::IValue> constant = torch::jit::toIValue(value);
    if (constant && constant->isList())
        return constant->toListRef().size();
    return c10::nullopt;
}

// A traced network records every convolution, plain or transposed, as
// aten::_convolution with the transposed flag among its arguments, where
// TorchScript source gives conv2d and conv_transpose2d. The rewrites here and
// the runtime's own folding when freezing know the latter, so a 2-D
// _convolution becomes the call it stands for.
void normaliseConvolutions(Graph& graph, torch::jit::Block* block)
{
    std::vector<Node*> nodes(block->nodes().begin(), block->nodes().end());
    for (Node* node : nodes) {
        for (torch::jit::Block* inner : node->blocks())
            normaliseConvolutions(graph, inner);
        // _convolution(input, weight, bias, stride, padding, dilation, transposed, output_padding, groups,
        //     benchmark, deterministic, cudnn_enabled[, allow_tf32])
        if (node->kind() != aten::_convolution || node->inputs().size() < 12)
            continue;
        const c10::optional<c10::IValue> transposed = torch::jit::toIValue(node->input(6));
        if (!transposed || !transposed->isBool())
            continue;
        bool twoDimensional = true;
        for (const size_t index : { 3, 4, 5, 7 })
            twoDimensional = twoDimensional && listLength(node->input(index)) == size_t(2);
        if (!twoDimensional)
            continue;
        const torch::jit::WithInsertPoint insertion(node);
        Value* output = transposed->toBool()
            // conv_transpose2d(input, weight, bias, stride, padding, output_padding, groups, dilation)
            ? graph.insert(aten::conv_transpose2d,
                { node->input(0), node->input(1), node->input(2), node->input(3), node->input(4), node->input(7),
                    node->input(8), node->input(5) })
            // conv2d(input, weight, bias, stride, padding, dilation, groups)
            : graph.insert(aten::conv2d,
                { node->input(0), node->input(1), node->input(2), node->input(3), node->input(4), node->input(5),
                    node->input(8) });
        node->output()->replaceAllUsesWith(output);
        node->destroy();
    }
}

// ---- Computing in place -------------------------------------------------------

// Operations whose result is a new tensor, never a view of an input.
bool makesNewTensor(const Node* node)
{
    const c10::Symbol kind = node->kind();
    return kind == aten::conv2d || kind == aten::conv_transpose2d || kind == aten::_convolution
        || kind == aten::convolution || kind == aten::slow_conv_transpose2d || kind == aten::batch_norm
        || kind == aten::add || kind == aten::sub || kind == aten::mul || kind == aten::fft_irfftn;
}

// A ReLU of a new tensor that nothing else reads can overwrite it: the
// network then neither allocates nor first touches another map of that size.
void reluInPlace(Graph& graph, Node* relu)
{
    Value* input = relu->input(0);
    if (relu->kind() != aten::relu || relu->inputs().size() != 1 || !onlyUse(input, relu)
        || !makesNewTensor(input->node()))
        return;
    for (const Value* output : graph.outputs()) {
        if (output == input)
            return;
    }
    const torch::jit::WithInsertPoint insertion(relu);
    Value* result = graph.insert(c10::Symbol::fromQualString("aten::relu_"), { input });
    relu->output()->replaceAllUsesWith(result);
    relu->destroy();
}

} // namespace

// The passes of streamline on one graph.
void streamlineGraph(const std::shared_ptr<Graph>& graph)
{
    normaliseConvolutions(*graph, graph->block());
    std::vector<Node*> nodes(graph->nodes().begin(), graph->nodes().end());
    for (Node* node : nodes) {
        if (node->kind() == aten::batch_norm)
            foldNorm(*graph, node);
    }
    nodes.assign(graph->nodes().begin(), graph->nodes().end());
    for (Node* node : nodes) {
        if (node->kind() == aten::relu)
            reluInPlace(*graph, node);
    }
    fuseSpectralBlocks(*graph);
    torch::jit::EliminateDeadCode(graph);
    torch::jit::ConstantPooling(graph);
}

} // namespace LamaGraph::rewrites

namespace LamaGraph {

void streamline(torch::jit::Module& module)
{
    if (module.find_method("forward"))
        rewrites::streamlineGraph(module.get_method("forward").graph());
}

} // namespace LamaGraph
