// Graph rewrites of a loaded network: fewer passes over memory for the same answer.

#include "network/LamaGraph.h"

#include <torch/csrc/jit/ir/ir.h>
#include <torch/csrc/jit/passes/constant_pooling.h>
#include <torch/csrc/jit/passes/dead_code_elimination.h>
#include <torch/csrc/jit/passes/freeze_module.h>
#include <torch/csrc/jit/passes/frozen_graph_optimizations.h>
#include <torch/csrc/jit/runtime/operator.h>

#include <algorithm>
#include <vector>

namespace {

using torch::jit::Graph;
using torch::jit::Node;
using torch::jit::Value;
namespace aten = c10::aten;

c10::optional<double> constantNumber(const Value* value);

// Of the spectral blocks' rewrite, below.
c10::Symbol planesOfSpectrum();
c10::Symbol spectrumOfPlanes();
Node* soleUser(const Value* value);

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

// ---- Folding the batch norms that freezing leaves ----------------------------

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

// A convolution whose weight and bias are constants of 32-bit floats, with
// the axis of its weight that holds the output channels.
struct ConstantConvolution {
    Node* node = nullptr;
    at::Tensor weight;
    at::Tensor bias; // undefined for none
    int64_t outputAxis = 0;
};

c10::optional<ConstantConvolution> constantConvolution(Node* node)
{
    ConstantConvolution convolution;
    convolution.node = node;
    if (node->kind() == aten::conv2d && node->inputs().size() == 7) {
        convolution.outputAxis = 0;
    } else if (node->kind() == aten::conv_transpose2d && node->inputs().size() == 8) {
        // Its weight is [in, out / groups, h, w]: with one group, axis 1 holds the outputs.
        const c10::optional<double> groups = constantNumber(node->input(6));
        if (!groups || *groups != 1)
            return c10::nullopt;
        convolution.outputAxis = 1;
    } else {
        return c10::nullopt;
    }
    const c10::optional<at::Tensor> weight = constantTensor(node->input(1));
    if (!weight || weight->scalar_type() != at::kFloat || weight->dim() != 4)
        return c10::nullopt;
    convolution.weight = *weight;
    if (!isNone(node->input(2))) {
        const c10::optional<at::Tensor> bias = constantTensor(node->input(2));
        if (!bias || bias->scalar_type() != at::kFloat || bias->dim() != 1
            || bias->size(0) != weight->size(convolution.outputAxis))
            return c10::nullopt;
        convolution.bias = *bias;
    }
    return convolution;
}

// The normalisation's per-channel scale and shift; none unless it is an
// inference-mode batch norm of constants over `channels` channels.
c10::optional<std::pair<at::Tensor, at::Tensor>> normAffine(const Node* norm, int64_t channels)
{
    // batch_norm(input, weight, bias, running_mean, running_var, training, momentum, eps, cudnn_enabled)
    if (norm->kind() != aten::batch_norm || norm->inputs().size() != 9)
        return c10::nullopt;
    const c10::optional<c10::IValue> training = torch::jit::toIValue(norm->input(5));
    const c10::optional<double> eps = constantNumber(norm->input(7));
    const c10::optional<at::Tensor> mean = constantTensor(norm->input(3));
    const c10::optional<at::Tensor> variance = constantTensor(norm->input(4));
    if (!training || !training->isBool() || training->toBool() || !eps || !mean || !variance)
        return c10::nullopt;
    const auto fits = [&](const at::Tensor& tensor) {
        return tensor.scalar_type() == at::kFloat && tensor.dim() == 1 && tensor.size(0) == channels;
    };
    at::Tensor gamma = at::ones({ channels }, at::kDouble), beta = at::zeros({ channels }, at::kDouble);
    for (const auto& [index, target] : { std::pair { size_t(1), &gamma }, std::pair { size_t(2), &beta } }) {
        if (isNone(norm->input(index)))
            continue;
        const c10::optional<at::Tensor> parameter = constantTensor(norm->input(index));
        if (!parameter || !fits(*parameter))
            return c10::nullopt;
        *target = parameter->to(at::kDouble);
    }
    if (!fits(*mean) || !fits(*variance))
        return c10::nullopt;
    const at::Tensor scale = gamma / (variance->to(at::kDouble) + *eps).sqrt();
    return std::pair { scale, beta - mean->to(at::kDouble) * scale };
}

// Gives `convolution` the weight and bias that compute scale · output +
// shift (no shift when undefined).
void rescale(Graph& graph, const ConstantConvolution& convolution, const at::Tensor& scale, const at::Tensor& shift)
{
    std::vector<int64_t> shape(4, 1);
    shape[size_t(convolution.outputAxis)] = -1;
    const at::Tensor weight = (convolution.weight.to(at::kDouble) * scale.view(shape)).to(at::kFloat);
    at::Tensor bias;
    if (convolution.bias.defined())
        bias = convolution.bias.to(at::kDouble) * scale;
    if (shift.defined())
        bias = bias.defined() ? bias + shift : shift;
    const torch::jit::WithInsertPoint insertion(convolution.node);
    convolution.node->replaceInput(1, graph.insertConstant(weight.contiguous()));
    if (bias.defined())
        convolution.node->replaceInput(2, graph.insertConstant(bias.to(at::kFloat).contiguous()));
}

bool onlyUse(const Value* value, const Node* user)
{
    return value->uses().size() == 1 && value->uses()[0].user == user;
}

// Freezing folds a batch norm into the convolution right before it, but not
// one after a transposed convolution or after the sum of two convolutions
// (a fast Fourier convolution's local and global halves). Both are linear,
// so the norm's scale goes into each convolution's weights and its shift into
// one bias. Returns whether `norm` is gone.
bool foldNorm(Graph& graph, Node* norm)
{
    Value* input = norm->input(0);
    Node* producer = input->node();
    if (!onlyUse(input, norm))
        return false;
    std::vector<ConstantConvolution> convolutions;
    if (producer->kind() == aten::add && producer->inputs().size() == 3) {
        const c10::optional<double> alpha = constantNumber(producer->input(2));
        if (!alpha || *alpha != 1)
            return false;
        for (Value* term : { producer->input(0), producer->input(1) }) {
            c10::optional<ConstantConvolution> convolution = constantConvolution(term->node());
            if (!convolution || !onlyUse(term, producer))
                return false;
            convolutions.push_back(std::move(*convolution));
        }
        if (producer->input(0) == producer->input(1))
            return false;
    } else if (c10::optional<ConstantConvolution> convolution = constantConvolution(producer)) {
        convolutions.push_back(std::move(*convolution));
    } else {
        return false;
    }
    const int64_t channels = convolutions[0].weight.size(convolutions[0].outputAxis);
    for (const ConstantConvolution& convolution : convolutions) {
        if (convolution.weight.size(convolution.outputAxis) != channels)
            return false;
    }
    const c10::optional<std::pair<at::Tensor, at::Tensor>> affine = normAffine(norm, channels);
    if (!affine)
        return false;
    for (size_t i = 0; i < convolutions.size(); ++i)
        rescale(graph, convolutions[i], affine->first, i == 0 ? affine->second : at::Tensor());
    norm->output()->replaceAllUsesWith(input);
    norm->destroy();
    return true;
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

// ---- Spectral blocks in one pass each way --------------------------------------

// LamaKernels' operators for a Fourier unit's way into and out of its
// convolution (LamaKernels.cpp says what each computes).
c10::Symbol planesOfSpectrum()
{
    static const c10::Symbol symbol = c10::Symbol::fromQualString("kestro::rfft_planes");
    return symbol;
}

c10::Symbol spectrumOfPlanes()
{
    static const c10::Symbol symbol = c10::Symbol::fromQualString("kestro::irfft_planes");
    return symbol;
}

c10::optional<int64_t> constantInt(const Value* value)
{
    const c10::optional<c10::IValue> constant = torch::jit::toIValue(value);
    if (!constant || !constant->isInt())
        return c10::nullopt;
    return constant->toInt();
}

// An int-list input whose elements the graph fixes.
c10::optional<std::vector<int64_t>> constantInts(const Value* value)
{
    if (value->node()->kind() == c10::prim::ListConstruct) {
        std::vector<int64_t> numbers;
        for (const Value* element : value->node()->inputs()) {
            const c10::optional<int64_t> number = constantInt(element);
            if (!number)
                return c10::nullopt;
            numbers.push_back(*number);
        }
        return numbers;
    }
    const c10::optional<c10::IValue> constant = torch::jit::toIValue(value);
    if (!constant || !constant->isIntList())
        return c10::nullopt;
    return constant->toIntVector();
}

// The node that alone reads `value`, if one does.
Node* soleUser(const Value* value)
{
    return value->uses().size() == 1 ? value->uses()[0].user : nullptr;
}

// Whether a transform's dims are the last two axes of a map of four.
bool lastTwoAxes(const Value* dims)
{
    const c10::optional<std::vector<int64_t>> axes = constantInts(dims);
    return axes && (*axes == std::vector<int64_t> { -2, -1 } || *axes == std::vector<int64_t> { 2, 3 });
}

bool isSizeOf(const Value* value, const Value* tensor, std::initializer_list<int64_t> dims)
{
    const Node* node = value->node();
    if (node->kind() != aten::size || node->inputs().size() != 2 || node->input(0) != tensor)
        return false;
    const c10::optional<int64_t> dim = constantInt(node->input(1));
    return dim && std::find(dims.begin(), dims.end(), *dim) != dims.end();
}

// A contiguous() into the plain layout, of a permute by `order` that nothing
// else reads; the permute's input, else null.
Value* contiguousPermuted(const Node* contiguous, const std::vector<int64_t>& order)
{
    if (contiguous->kind() != aten::contiguous || contiguous->inputs().size() != 2
        || constantInt(contiguous->input(1)) != int64_t(at::MemoryFormat::Contiguous))
        return nullptr;
    const Node* permute = contiguous->input(0)->node();
    if (permute->kind() != aten::permute || soleUser(permute->output()) != contiguous
        || constantInts(permute->input(1)) != order)
        return nullptr;
    return permute->input(0);
}

// A traced Fourier unit's way in: fft_rfftn(x, None, [-2, -1], norm), its
// real and imaginary parts stacked on a last axis, permuted to
// [b, c, 2, h, w'], made contiguous and viewed as [size(x, 0), -1, h, w'],
// becomes one kestro::rfft_planes. The view's sizes are read from the
// contiguous map and only for the view; anything else that reads a step
// keeps the chain as it is.
void fuseWayIn(Graph& graph, Node* transform)
{
    if (transform->kind() != aten::fft_rfftn || transform->inputs().size() != 4 || !isNone(transform->input(1))
        || !lastTwoAxes(transform->input(2)))
        return;
    Value* x = transform->input(0);
    const Value* spectrum = transform->output();
    if (spectrum->uses().size() != 2)
        return;
    const Node* real = nullptr;
    const Node* imaginary = nullptr;
    for (const torch::jit::Use& use : spectrum->uses()) {
        if (use.user->kind() == aten::real)
            real = use.user;
        else if (use.user->kind() == aten::imag)
            imaginary = use.user;
    }
    if (!real || !imaginary)
        return;
    const Node* parts = soleUser(real->output());
    if (!parts || parts->kind() != c10::prim::ListConstruct || soleUser(imaginary->output()) != parts
        || parts->inputs().size() != 2 || parts->input(0) != real->output())
        return;
    const Node* stack = soleUser(parts->output());
    if (!stack || stack->kind() != aten::stack || stack->input(0) != parts->output())
        return;
    const c10::optional<int64_t> axis = constantInt(stack->input(1));
    const Node* permute = soleUser(stack->output());
    if (!axis || (*axis != -1 && *axis != 4) || !permute)
        return;
    const Node* contiguous = soleUser(permute->output());
    if (!contiguous || contiguousPermuted(contiguous, { 0, 1, 4, 2, 3 }) != stack->output())
        return;
    const Value* planes = contiguous->output();
    Node* view = nullptr;
    for (const torch::jit::Use& use : planes->uses()) {
        if (use.user->kind() == aten::view && !view)
            view = use.user;
        else if (use.user->kind() != aten::size)
            return;
    }
    if (!view || view->input(0) != planes)
        return;
    const Node* shape = view->input(1)->node();
    if (shape->kind() != c10::prim::ListConstruct || shape->inputs().size() != 4
        || !(isSizeOf(shape->input(0), x, { 0 }) || isSizeOf(shape->input(0), planes, { 0 }))
        || constantInt(shape->input(1)) != int64_t(-1) || !isSizeOf(shape->input(2), planes, { 3, -2 })
        || !isSizeOf(shape->input(3), planes, { 4, -1 }))
        return;
    for (const torch::jit::Use& use : planes->uses()) {
        if (use.user == view)
            continue;
        for (const torch::jit::Use& sizeUse : use.user->output()->uses()) {
            if (sizeUse.user != shape)
                return;
        }
    }
    const torch::jit::WithInsertPoint insertion(view);
    Value* fused = graph.insert(planesOfSpectrum(), { x, transform->input(3), c10::IValue(), false });
    view->output()->replaceAllUsesWith(fused);
    view->destroy();
}

bool selectsPart(const Node* node, int64_t index)
{
    if (node->kind() != aten::select || node->inputs().size() != 3)
        return false;
    const c10::optional<int64_t> axis = constantInt(node->input(1));
    return axis && (*axis == -1 || *axis == 4) && constantInt(node->input(2)) == index;
}

// A traced Fourier unit's way out: its planes viewed as [b, c, 2, h, w'],
// permuted to [b, c, h, w', 2], made contiguous, the complex numbers of the
// two parts and fft_irfftn(…, s, [-2, -1], norm) become one
// kestro::irfft_planes, which checks the view when it runs.
void fuseWayOut(Graph& graph, Node* transform)
{
    if (transform->kind() != aten::fft_irfftn || transform->inputs().size() != 4 || !lastTwoAxes(transform->input(2)))
        return;
    const Node* complex = transform->input(0)->node();
    if (complex->kind() != aten::complex || soleUser(complex->output()) != transform)
        return;
    const Node* real = complex->input(0)->node();
    const Node* imaginary = complex->input(1)->node();
    if (!selectsPart(real, 0) || !selectsPart(imaginary, 1) || real->input(0) != imaginary->input(0)
        || soleUser(real->output()) != complex || soleUser(imaginary->output()) != complex
        || real->input(0)->uses().size() != 2)
        return;
    const Value* permuted = contiguousPermuted(real->input(0)->node(), { 0, 1, 3, 4, 2 });
    if (!permuted)
        return;
    const Node* view = permuted->node();
    if (view->kind() != aten::view || permuted->uses().size() != 1)
        return;
    // A sum that alone reads the transform (the unit's input plus its
    // output, in a spectral transform) is made in the same pass.
    Node* sum = soleUser(transform->output());
    Value* addend = nullptr;
    if (sum && sum->kind() == aten::add && sum->inputs().size() == 3 && constantNumber(sum->input(2)) == 1.0
        && sum->input(0) != sum->input(1)) {
        addend = sum->input(0) == transform->output() ? sum->input(1) : sum->input(0);
        if (!addend->type()->cast<c10::TensorType>())
            addend = nullptr;
    }
    Node* replaced = addend ? sum : transform;
    const torch::jit::WithInsertPoint insertion(replaced);
    Value* fused = graph.insert(spectrumOfPlanes(),
        { view->input(0), view->input(1), transform->input(1), transform->input(3),
            addend ? torch::jit::NamedValue(addend) : torch::jit::NamedValue(c10::IValue()), c10::IValue(), false });
    replaced->output()->replaceAllUsesWith(fused);
    replaced->destroy();
}

// Where LamaKernels defined its operators (Lama::load and compile install
// them first), every traced Fourier unit gets them.
void fuseSpectralBlocks(Graph& graph)
{
    if (torch::jit::getAllOperatorsFor(planesOfSpectrum()).empty()
        || torch::jit::getAllOperatorsFor(spectrumOfPlanes()).empty())
        return;
    // The transforms alone are listed first: a fusion removes nodes after
    // its transform (a view, a sum), never another transform.
    std::vector<Node*> transforms;
    for (Node* node : graph.nodes()) {
        if (node->kind() == aten::fft_rfftn || node->kind() == aten::fft_irfftn)
            transforms.push_back(node);
    }
    for (Node* transform : transforms) {
        if (transform->kind() == aten::fft_rfftn)
            fuseWayIn(graph, transform);
        else
            fuseWayOut(graph, transform);
    }
}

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

} // namespace

namespace LamaGraph {

void streamline(torch::jit::Module& module)
{
    if (module.find_method("forward"))
        streamlineGraph(module.get_method("forward").graph());
}

torch::jit::Module reducedPrecision(const torch::jit::Module& module)
{
    // The rewrite works on a copy (the original keeps its 32-bit weights)
    // whose weights are constants of the graph. An installed network is
    // frozen already, and a copy of its graph is all it takes; freezing it
    // again took 0.11 of the 0.45 s from launch to ready. Any other network
    // is frozen, which copies it too.
    const bool frozenHere = !isFrozen(module);
    torch::jit::Module reduced = frozenHere ? torch::jit::freeze(module) : module.clone();
    const std::shared_ptr<Graph> graph = reduced.get_method("forward").graph();
    // Loading streamlined the network, but only freezing makes its weights
    // constants that the norms can be folded into; an installed network was
    // streamlined frozen.
    if (frozenHere)
        streamlineGraph(graph);
    reduceBlock(*graph, graph->block(), true);
    torch::jit::EliminateDeadCode(graph);
    torch::jit::ConstantPooling(graph);
    return reduced;
}

} // namespace LamaGraph
