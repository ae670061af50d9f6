// The replacement kernels against the runtime's own: the runtime's kernels are
// reached through their out= forms and native entry points, which the
// replacements leave in place.

#include "network/LamaKernels.h"
#include "TestNetworks.h"
#include "network/Lama.h"
#include "network/LamaGraph.h"

#include <ATen/ATen.h>
#include <ATen/Parallel.h>
#include <ATen/core/dispatch/Dispatcher.h>
#include <ATen/ops/_fft_c2r_native.h>
#include <ATen/ops/_fft_r2c_native.h>
#include <ATen/ops/reflection_pad2d_native.h>
#include <c10/core/CPUAllocator.h>
#include <torch/script.h>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

class LamaKernelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        torch::manual_seed(7);
        LamaKernels::install();
    }
};

float largestDifference(const at::Tensor& left, const at::Tensor& right)
{
    return (left - right).abs().max().item<float>();
}

struct TransposedCase {
    std::vector<int64_t> input; // N, C, H, W
    int64_t outputChannels;
    std::vector<int64_t> kernel, stride, padding, outputPadding, dilation;
    bool bias;
};

TEST_F(LamaKernelsTest, TransposedConvolutionMatchesTheRuntime)
{
    const std::vector<TransposedCase> cases {
        // The up-sampling layer of the inpainting networks.
        { { 1, 16, 9, 7 }, 8, { 3, 3 }, { 2, 2 }, { 1, 1 }, { 1, 1 }, { 1, 1 }, true },
        { { 2, 5, 6, 6 }, 3, { 3, 3 }, { 2, 2 }, { 1, 1 }, { 0, 0 }, { 1, 1 }, false },
        { { 1, 4, 5, 8 }, 6, { 4, 4 }, { 2, 2 }, { 1, 1 }, { 0, 0 }, { 1, 1 }, true },
        // Stride larger than the kernel: some outputs are the bias alone.
        { { 1, 3, 4, 5 }, 2, { 2, 1 }, { 3, 4 }, { 0, 0 }, { 2, 3 }, { 1, 1 }, true },
        { { 1, 3, 6, 4 }, 4, { 3, 2 }, { 1, 3 }, { 2, 0 }, { 0, 1 }, { 2, 1 }, true },
        { { 1, 2, 7, 7 }, 2, { 3, 3 }, { 3, 2 }, { 4, 3 }, { 1, 0 }, { 2, 3 }, false },
        { { 1, 8, 3, 3 }, 8, { 1, 1 }, { 1, 1 }, { 0, 0 }, { 0, 0 }, { 1, 1 }, true },
    };
    for (const TransposedCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
            << "input " << at::IntArrayRef(c.input) << ", kernel " << at::IntArrayRef(c.kernel) << ", stride "
            << at::IntArrayRef(c.stride) << ", padding " << at::IntArrayRef(c.padding) << ", dilation "
            << at::IntArrayRef(c.dilation));
        const at::Tensor input = torch::randn(c.input);
        const at::Tensor weight = torch::randn({ c.input[1], c.outputChannels, c.kernel[0], c.kernel[1] });
        const c10::optional<at::Tensor> bias
            = c.bias ? c10::optional<at::Tensor>(torch::randn({ c.outputChannels })) : c10::nullopt;
        at::Tensor expected = at::empty({ 0 });
        at::slow_conv_transpose2d_out(
            expected, input, weight, c.kernel, bias, c.stride, c.padding, c.outputPadding, c.dilation);

        const at::Tensor actual = at::conv_transpose2d(
            input, weight, bias ? *bias : at::Tensor(), c.stride, c.padding, c.outputPadding, 1, c.dilation);
        ASSERT_EQ(actual.sizes(), expected.sizes());
        EXPECT_LT(largestDifference(actual, expected), 1e-4f);
    }
}

// The runtime hands each group to the kernel on its own.
TEST_F(LamaKernelsTest, GroupedTransposedConvolutionMatchesTheRuntime)
{
    const at::Tensor input = torch::randn({ 2, 6, 7, 5 });
    const at::Tensor weight = torch::randn({ 6, 2, 3, 3 });
    const at::Tensor bias = torch::randn({ 6 });
    LamaKernels::remove();
    const at::Tensor expected = at::conv_transpose2d(input, weight, bias, 2, 1, 1, 3);
    LamaKernels::install();
    const at::Tensor actual = at::conv_transpose2d(input, weight, bias, 2, 1, 1, 3);
    ASSERT_EQ(actual.sizes(), expected.sizes());
    EXPECT_LT(largestDifference(actual, expected), 1e-4f);
}

TEST_F(LamaKernelsTest, TransposedConvolutionKeepsTheRuntimesChecks)
{
    const at::Tensor input = torch::randn({ 1, 4, 5, 5 });
    const at::Tensor wrongChannels = torch::randn({ 3, 2, 3, 3 });
    EXPECT_THROW(at::conv_transpose2d(input, wrongChannels, {}, 2, 1, 1), c10::Error);
    // An output padding as large as the stride is refused, not computed.
    const at::Tensor weight = torch::randn({ 4, 2, 3, 3 });
    EXPECT_THROW(at::conv_transpose2d(input, weight, {}, 2, 1, 2), c10::Error);
}

// In bfloat16 the transposed convolution goes to the phase convolutions too
// (the runtime's own route for it fails); the answer is the 32-bit one within
// bfloat16's rounding of inputs, weights and output.
TEST_F(LamaKernelsTest, BFloat16TransposedConvolutionMatchesTheRuntime)
{
    const at::Tensor input = torch::randn({ 1, 32, 9, 7 }).to(at::kBFloat16);
    const at::Tensor weight = (torch::randn({ 32, 16, 3, 3 }) * 0.1).to(at::kBFloat16);
    const at::Tensor bias = torch::randn({ 16 }).to(at::kBFloat16);
    at::Tensor expected = at::empty({ 0 });
    at::slow_conv_transpose2d_out(expected, input.to(at::kFloat), weight.to(at::kFloat), { 3, 3 }, bias.to(at::kFloat),
        { 2, 2 }, { 1, 1 }, { 1, 1 }, { 1, 1 });
    const at::Tensor actual
        = at::slow_conv_transpose2d(input, weight, { 3, 3 }, bias, { 2, 2 }, { 1, 1 }, { 1, 1 }, { 1, 1 });
    ASSERT_EQ(actual.scalar_type(), at::kBFloat16);
    ASSERT_EQ(actual.sizes(), expected.sizes());
    EXPECT_LT(largestDifference(actual.to(at::kFloat), expected), 0.02f * expected.abs().max().item<float>());
    // Its sums are kept in 32-bit floats on every CPU: bfloat16 sums of ones
    // stop growing at 256.
    const at::Tensor ones = torch::ones({ 1, 1024, 1, 1 }).to(at::kBFloat16);
    const at::Tensor sum = at::slow_conv_transpose2d(
        ones, torch::ones({ 1024, 1, 1, 1 }).to(at::kBFloat16), { 1, 1 }, {}, { 1, 1 }, { 0, 0 }, { 0, 0 }, { 1, 1 });
    EXPECT_EQ(sum.item<float>(), 1024.0f);
}

struct PaddingCase {
    std::vector<int64_t> shape;
    std::vector<int64_t> padding; // left, right, top, bottom
};

// Padding only moves values, so the bfloat16 padding is exactly the runtime's
// 32-bit one of the same values.
TEST_F(LamaKernelsTest, BFloat16ReflectionPaddingMatchesTheRuntime)
{
    const std::vector<PaddingCase> cases {
        { { 1, 4, 16, 16 }, { 3, 3, 3, 3 } }, // the stem's and head's padding
        { { 2, 3, 5, 9 }, { 1, 2, 0, 4 } }, // uneven
        { { 3, 6, 7 }, { 5, 6, 4, 5 } }, // a plane batch without its leading axis; nearly the whole size
        { { 1, 1, 2, 2 }, { 1, 1, 1, 1 } },
    };
    for (const PaddingCase& c : cases) {
        SCOPED_TRACE(
            ::testing::Message() << "shape " << at::IntArrayRef(c.shape) << ", padding " << at::IntArrayRef(c.padding));
        const at::Tensor input = torch::randn(c.shape).to(at::kBFloat16);
        const at::Tensor expected = at::native::reflection_pad2d_cpu(input.to(at::kFloat), c.padding);
        const at::Tensor actual = at::reflection_pad2d(input, c.padding);
        ASSERT_EQ(actual.scalar_type(), at::kBFloat16);
        ASSERT_EQ(actual.sizes(), expected.sizes());
        EXPECT_TRUE(actual.to(at::kFloat).equal(expected));
        // A strided view of the same values pads the same.
        const at::Tensor view = input.transpose(-1, -2).contiguous().transpose(-1, -2);
        EXPECT_TRUE(at::reflection_pad2d(view, c.padding).equal(actual));
        // A channels-last map (what the convolutions make) stays channels-last,
        // so the convolution after the padding takes it as it is.
        if (input.dim() == 4) {
            const at::Tensor channelsLast
                = at::reflection_pad2d(input.contiguous(at::MemoryFormat::ChannelsLast), c.padding);
            EXPECT_TRUE(channelsLast.equal(actual));
            EXPECT_TRUE(channelsLast.is_contiguous(at::MemoryFormat::ChannelsLast));
        }
    }
    // What the runtime refuses stays refused.
    EXPECT_THROW(at::reflection_pad2d(torch::randn({ 1, 1, 3, 3 }).to(at::kBFloat16), { 3, 0, 0, 0 }), c10::Error);
}

struct FourierCase {
    std::vector<int64_t> shape;
    std::vector<int64_t> dims;
};

TEST_F(LamaKernelsTest, RealFourierTransformsMatchTheRuntime)
{
    const std::vector<FourierCase> cases {
        { { 1, 12, 16, 16 }, { 2, 3 } }, // a spectral block's planes
        { { 3, 5, 9, 7 }, { 2, 3 } }, // odd sizes
        { { 4, 10 }, { 1 } }, // one axis
        { { 6, 8, 8 }, { 1, 2 } }, { { 1, 8, 8 }, { 1, 2 } }, // a batch of one stays with the runtime
        { { 4, 6, 8 }, { 0, 2 } }, // axes that are not trailing, too
    };
    for (const FourierCase& c : cases) {
        SCOPED_TRACE(
            ::testing::Message() << "shape " << at::IntArrayRef(c.shape) << ", dims " << at::IntArrayRef(c.dims));
        for (const int64_t normalization : { 0, 1, 2 }) {
            const at::Tensor input = torch::randn(c.shape);
            for (const bool onesided : { true, false }) {
                const at::Tensor expected = at::native::_fft_r2c_mkl(input, c.dims, normalization, onesided);
                const at::Tensor actual = at::_fft_r2c(input, c.dims, normalization, onesided);
                ASSERT_EQ(actual.sizes(), expected.sizes());
                EXPECT_LT(largestDifference(at::view_as_real(actual), at::view_as_real(expected)), 1e-5f);
            }
            const at::Tensor spectrum = at::native::_fft_r2c_mkl(input, c.dims, normalization, true);
            const int64_t lastSize = c.shape[c.dims.back()];
            const at::Tensor expected = at::native::_fft_c2r_mkl(spectrum, c.dims, normalization, lastSize);
            const at::Tensor actual = at::_fft_c2r(spectrum, c.dims, normalization, lastSize);
            ASSERT_EQ(actual.sizes(), expected.sizes());
            EXPECT_LT(largestDifference(actual, expected), 1e-5f);
        }
    }
}

// A Fourier unit's way into its convolution and out of it, as the graph has
// them: the answers of Kestro's one-pass operators are compared with these.
at::Tensor planesThroughTheGraph(const at::Tensor& x, c10::optional<at::ScalarType> type, bool channelsLast)
{
    const at::Tensor spectrum = at::fft_rfftn(x.to(at::kFloat), c10::nullopt, at::IntArrayRef { -2, -1 }, "ortho");
    const at::Tensor planes = at::stack({ at::real(spectrum), at::imag(spectrum) }, -1)
                                  .permute({ 0, 1, 4, 2, 3 })
                                  .contiguous()
                                  .view({ x.size(0), -1, spectrum.size(2), spectrum.size(3) });
    return planes.to(type.value_or(at::kFloat), false, false,
        channelsLast ? at::MemoryFormat::ChannelsLast : at::MemoryFormat::Contiguous);
}

at::Tensor realThroughTheGraph(const at::Tensor& planes, at::IntArrayRef view, at::OptionalIntArrayRef size)
{
    const at::Tensor parts = planes.view(view).permute({ 0, 1, 3, 4, 2 }).contiguous();
    return at::fft_irfftn(at::complex(parts.select(-1, 0).to(at::kFloat), parts.select(-1, 1).to(at::kFloat)), size,
        at::IntArrayRef { -2, -1 }, "ortho");
}

struct SpectralCase {
    std::vector<int64_t> shape; // N, C, H, W of the map transformed
    at::ScalarType type; // of the map and of the planes
    bool channelsLast; // the layout of both
};

// Every layout and type the networks give, odd widths and a batch of two,
// against the chain of operations the operators replace (with the sum and
// the conversion that follow it in a forward); the operators run on several
// threads, as in a forward. A view of another shape, and a size other than
// the map's, take the chain itself.
TEST_F(LamaKernelsTest, SpectralOperatorsMatchTheGraphsChain)
{
    const auto wayIn = c10::Dispatcher::singleton()
                           .findSchemaOrThrow("kestro::rfft_planes", "")
                           .typed<at::Tensor(const at::Tensor&, c10::optional<c10::string_view>,
                               c10::optional<at::ScalarType>, bool)>();
    const auto wayOut = c10::Dispatcher::singleton()
                            .findSchemaOrThrow("kestro::irfft_planes", "")
                            .typed<at::Tensor(const at::Tensor&, at::IntArrayRef, at::OptionalIntArrayRef,
                                c10::optional<c10::string_view>, const c10::optional<at::Tensor>&,
                                c10::optional<at::ScalarType>, bool)>();
    const int threads = at::get_num_threads();
    at::set_num_threads(4);
    const std::vector<SpectralCase> cases {
        { { 1, 12, 16, 16 }, at::kFloat, false }, // a full-precision forward
        { { 1, 12, 16, 16 }, at::kBFloat16, true }, // a bfloat16 one
        { { 2, 5, 9, 7 }, at::kFloat, false },
        { { 2, 5, 9, 7 }, at::kBFloat16, true },
        { { 1, 6, 8, 10 }, at::kFloat, true },
        { { 1, 6, 8, 10 }, at::kBFloat16, false },
        // More channels and pixels than a channels-last write takes at once.
        { { 2, 40, 11, 14 }, at::kFloat, true },
        { { 2, 40, 11, 14 }, at::kBFloat16, true },
    };
    for (const SpectralCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "shape " << at::IntArrayRef(c.shape) << ", " << c10::toString(c.type)
                                          << (c.channelsLast ? ", channels-last" : ""));
        const at::MemoryFormat format = c.channelsLast ? at::MemoryFormat::ChannelsLast : at::MemoryFormat::Contiguous;
        const at::Tensor x = torch::randn(c.shape).to(c.type, false, false, format);
        const c10::optional<at::ScalarType> planesType
            = c.type == at::kFloat ? c10::nullopt : c10::optional<at::ScalarType>(c.type);
        const at::Tensor expectedPlanes = planesThroughTheGraph(x, planesType, c.channelsLast);
        const at::Tensor planes = wayIn.call(x, "ortho", planesType, c.channelsLast);
        ASSERT_EQ(planes.sizes(), expectedPlanes.sizes());
        EXPECT_EQ(planes.scalar_type(), c.type);
        EXPECT_TRUE(planes.is_contiguous(format));
        // Rounded to bfloat16 the same way; in floats, summed in the same order.
        EXPECT_LE(largestDifference(planes.to(at::kFloat), expectedPlanes.to(at::kFloat)), 1e-6f);

        const int64_t n = c.shape[0], channels = c.shape[1], height = c.shape[2], width = c.shape[3];
        const int64_t half = width / 2 + 1;
        for (const std::vector<int64_t>& view : { std::vector<int64_t> { n, -1, 2, height, half },
                 std::vector<int64_t> { n, 2, channels, height, half } }) {
            for (const std::optional<std::vector<int64_t>>& size :
                { std::optional<std::vector<int64_t>>(), std::optional<std::vector<int64_t>>({ height, width }),
                    std::optional<std::vector<int64_t>>({ height + 1, width }) }) {
                SCOPED_TRACE(::testing::Message() << "view " << at::IntArrayRef(view) << ", size "
                                                  << (size ? at::IntArrayRef(*size) : at::IntArrayRef()));
                const at::OptionalIntArrayRef s = size ? at::OptionalIntArrayRef(*size) : c10::nullopt;
                const at::Tensor real = realThroughTheGraph(expectedPlanes, view, s);
                // Alone, and added to the map transformed where that fits.
                for (const bool sum : { false, true }) {
                    const bool fits = real.sizes() == x.sizes();
                    const at::Tensor expected = sum && fits ? x.to(at::kFloat) + real : real;
                    const at::Tensor actual = wayOut.call(planes, view, s, "ortho",
                        sum && fits ? c10::optional<at::Tensor>(x) : c10::nullopt, planesType, c.channelsLast);
                    ASSERT_EQ(actual.sizes(), expected.sizes());
                    EXPECT_EQ(actual.scalar_type(), c.type);
                    EXPECT_TRUE(actual.is_contiguous(format));
                    // Within a bfloat16 step where the answer is rounded to one.
                    const float step = c.type == at::kFloat ? 1e-5f : expected.abs().max().item<float>() / 128;
                    EXPECT_LE(largestDifference(actual.to(at::kFloat), expected), step) << (sum ? "sum" : "");
                }
            }
        }
    }
    at::set_num_threads(threads);
}

// The path a scripted network takes: rfftn, a convolution on the spectrum,
// irfftn and an up-sampling layer, with and without the replacements.
TEST_F(LamaKernelsTest, ScriptedNetworkGivesTheRuntimesResult)
{
    torch::jit::Module module("Spectral");
    module.register_parameter("w", torch::randn({ 8, 8, 1, 1 }) * 0.3, false);
    module.register_parameter("up", torch::randn({ 4, 3, 3, 3 }) * 0.3, false);
    module.define(R"(
def forward(self, x):
    f = torch.view_as_real(torch.fft_rfftn(x, None, [-2, -1], "ortho"))
    f = f.permute(0, 1, 4, 2, 3).reshape(1, 8, 12, 7)
    f = torch.relu(torch.conv2d(f, self.w))
    f = f.reshape(1, 4, 2, 12, 7).permute(0, 1, 3, 4, 2).contiguous()
    y = torch.fft_irfftn(torch.view_as_complex(f), [12, 12], [-2, -1], "ortho")
    return torch.sigmoid(torch.conv_transpose2d(y + x, self.up, None, [2, 2], [1, 1], [1, 1]))
)");
    module.eval();
    const at::Tensor input = torch::rand({ 1, 4, 12, 12 });
    LamaKernels::remove();
    const at::Tensor expected = module.forward({ input }).toTensor();
    LamaKernels::install();
    const at::Tensor actual = module.forward({ input }).toTensor();
    ASSERT_EQ(actual.sizes(), (std::vector<int64_t> { 1, 3, 24, 24 }));
    EXPECT_LT(largestDifference(actual, expected), 1e-4f);
}

// Freed blocks of a megabyte or more come back for a later request of their
// size or a little smaller, never to two live tensors at once.
TEST_F(LamaKernelsTest, FreedMapsAreReusedForTheSameSize)
{
    // Sizes no other test here frees, so that no block kept by them fits.
    const auto addressOf = [](const at::Tensor& tensor) { return tensor.data_ptr(); };
    at::Tensor first = torch::empty({ 1, 400, 256, 256 });
    const void* address = addressOf(first);
    first = at::Tensor();
    at::Tensor again = torch::empty({ 400, 256, 256 });
    EXPECT_EQ(addressOf(again), address);
    const at::Tensor other = torch::empty({ 1, 400, 256, 256 });
    EXPECT_NE(addressOf(other), address);
    // A block serves a request of at least half its size, not a smaller one.
    again = at::Tensor();
    EXPECT_NE(addressOf(torch::empty({ 1, 150, 256, 256 })), address);
    EXPECT_EQ(addressOf(torch::empty({ 1, 300, 256, 256 })), address);
    // The runtime's own allocations through the raw interface (its oneDNN
    // buffers) go the same way.
    c10::Allocator* allocator = c10::GetCPUAllocator();
    void* raw = allocator->raw_allocate(size_t(333) << 20);
    allocator->raw_deallocate(raw);
    void* rawAgain = allocator->raw_allocate(size_t(333) << 20);
    EXPECT_EQ(rawAgain, raw);
    allocator->raw_deallocate(rawAgain);
    // A kept block holds the old values: a new tensor's elements are whatever
    // was there, as with any allocator, and filling it works.
    again = torch::empty({ 400, 256, 256 });
    again.fill_(2.5f);
    EXPECT_EQ(again.min().item<float>(), 2.5f);
    EXPECT_EQ(again.max().item<float>(), 2.5f);
}

// Folding the batch norms that freezing leaves and computing ReLUs in place
// give the frozen network's answer; a ReLU whose input is read again, is the
// caller's input or a view stays as it is.
TEST_F(LamaKernelsTest, StreamlinedNetworkGivesTheFrozenNetworksResult)
{
    torch::jit::Module module("Streamlined");
    const auto parameter
        = [&](const char* name, const at::Tensor& value) { module.register_parameter(name, value, false); };
    for (const char* name : { "a", "b", "c" })
        parameter((std::string(name) + "_w").c_str(), torch::randn({ 6, 6, 3, 3 }) * 0.3);
    parameter("a_b", torch::randn({ 6 }));
    parameter("up_w", torch::randn({ 6, 4, 3, 3 }) * 0.3);
    parameter("up_b", torch::randn({ 4 }));
    for (const char* norm : { "n1", "n2", "n3" }) {
        const int64_t channels = std::string(norm) == "n3" ? 4 : 6;
        parameter((std::string(norm) + "_g").c_str(), torch::rand({ channels }) + 0.5);
        parameter((std::string(norm) + "_s").c_str(), torch::randn({ channels }));
        parameter((std::string(norm) + "_m").c_str(), torch::randn({ channels }));
        parameter((std::string(norm) + "_v").c_str(), torch::rand({ channels }) + 0.5);
    }
    module.define(R"(
def bn(self, x, g, s, m, v):
    return torch.batch_norm(x, g, s, m, v, False, 0.1, 1e-5, True)

def forward(self, x):
    xl = x[:, :6]
    xg = x[:, 6:]
    y = torch.conv2d(xl, self.a_w, self.a_b, [1, 1], [1, 1]) + torch.conv2d(xg, self.b_w, None, [1, 1], [1, 1])
    y = torch.relu(self.bn(y, self.n1_g, self.n1_s, self.n1_m, self.n1_v))
    c = torch.conv2d(y, self.c_w, None, [1, 1], [1, 1])
    r = torch.relu(c) + c
    z = torch.relu(self.bn(torch.conv2d(r, self.c_w, None, [1, 1], [1, 1]), self.n2_g, self.n2_s, self.n2_m, self.n2_v))
    z = z + torch.relu(xl) + torch.relu(x).sum() * 0.01
    u = torch.conv_transpose2d(z, self.up_w, self.up_b, [2, 2], [1, 1], [1, 1])
    return torch.sigmoid(torch.relu(self.bn(u, self.n3_g, self.n3_s, self.n3_m, self.n3_v)))
)");
    module.eval();
    const at::Tensor input = torch::randn({ 1, 12, 10, 10 });
    const at::Tensor inputBefore = input.clone();
    torch::jit::Module frozen = torch::jit::freeze(module);
    const at::Tensor expected = frozen.forward({ input }).toTensor();

    torch::jit::Module streamlined = torch::jit::freeze(module);
    LamaGraph::streamline(streamlined);
    const at::Tensor actual = streamlined.forward({ input }).toTensor();
    ASSERT_EQ(actual.sizes(), expected.sizes());
    EXPECT_LT(largestDifference(actual, expected), 1e-5f);
    EXPECT_TRUE(input.equal(inputBefore));
    EXPECT_LT(largestDifference(streamlined.forward({ input }).toTensor(), expected), 1e-5f);

    int norms = 0, inPlace = 0;
    const std::shared_ptr<torch::jit::Graph> graph = streamlined.get_method("forward").graph();
    for (const torch::jit::Node* node : graph->nodes()) {
        norms += node->kind() == c10::aten::batch_norm;
        inPlace += node->kind() == c10::Symbol::fromQualString("aten::relu_");
    }
    EXPECT_EQ(norms, 0);
    // After the two norms' and the transposed convolution's; not the ones
    // of c (read again), of x (the caller's) or of xl (a view of it).
    EXPECT_EQ(inPlace, 3);

    // In a module that is not frozen only the ReLUs can change.
    LamaGraph::streamline(module);
    EXPECT_LT(largestDifference(module.forward({ input }).toTensor(), expected), 1e-5f);
}

// The generator as a plain program runs it (the runtime's kernels, the file as
// trained) against the way Kestro runs it (installed, that is frozen and its
// graph streamlined, Kestro's kernels and memory): the pixels move by no more
// than float rounding.
TEST_F(LamaKernelsTest, GeneratorGivesThePlainNetworksAnswer)
{
    QTemporaryDir dir;
    const QString source = TestNetworks::smallGenerator(dir.path());
    const QString installed = QDir(dir.path()).filePath(QStringLiteral("LaMa.pt"));
    Lama::compile(source, installed);
    // Installed streamlined: loading it has no norm left to fold.
    // The module and its graph are held while the nodes are walked: a range
    // expression's temporaries die before the loop body runs.
    const torch::jit::Module loaded = torch::jit::load(installed.toStdString());
    const std::shared_ptr<torch::jit::Graph> graph = loaded.get_method("forward").graph();
    int norms = 0;
    for (const torch::jit::Node* node : graph->nodes())
        norms += node->kind() == c10::aten::batch_norm;
    EXPECT_EQ(norms, 0);
    LamaKernels::remove();
    const std::vector<float> expected = TestNetworks::forwardOutput(source);
    LamaKernels::install();
    const std::vector<float> actual = TestNetworks::forwardOutput(installed, true);
    ASSERT_EQ(actual.size(), expected.size());
    float largest = 0;
    for (size_t i = 0; i < actual.size(); ++i)
        largest = std::max(largest, std::abs(actual[i] - expected[i]));
    EXPECT_LT(largest, 1e-4f);
}

} // namespace
