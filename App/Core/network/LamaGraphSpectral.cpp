// A traced Fourier unit's steps into and out of its convolution become
// LamaKernels' two spectral operators, one pass each way.

#include "network/LamaGraphRewrites.h"

#include <torch/csrc/jit/runtime/operator.h>

#include <algorithm>
#include <vector>

namespace LamaGraph::rewrites {

// LamaKernels' operators for a Fourier unit's way into and out of its
// convolution (LamaSpectralKernels.cpp says what each computes).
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

namespace {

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

} // namespace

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

} // namespace LamaGraph::rewrites
