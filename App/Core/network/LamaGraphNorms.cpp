// Folding into the convolutions before them the batch norms that freezing
// leaves: after a transposed convolution, and after the sum of two.

#include "network/LamaGraphRewrites.h"

#include <ATen/ATen.h>

#include <utility>
#include <vector>

namespace LamaGraph::rewrites {

namespace {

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

} // namespace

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

} // namespace LamaGraph::rewrites
