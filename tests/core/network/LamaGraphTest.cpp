// The graph rewrites on both forms a network file comes in: TorchScript source
// (conv2d, conv_transpose2d, view_as_real) and a traced generator, as the
// downloadable file is made (aten::_convolution, aten::pad, complex, …).

#include "network/LamaGraph.h"
#include "TestNetworks.h"
#include "network/CpuFeatures.h"
#include "network/Lama.h"
#include "network/LamaKernels.h"

#include <torch/csrc/jit/passes/freeze_module.h>
#include <torch/csrc/jit/passes/inliner.h>
#include <torch/script.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using torch::jit::Node;
namespace aten = c10::aten;

// How often each kind of node occurs in a module's forward, with every
// method it calls inlined.
std::map<std::string, int> nodeKinds(const torch::jit::Module& module)
{
    const std::shared_ptr<torch::jit::Graph> graph = module.get_method("forward").graph()->copy();
    torch::jit::Inline(*graph);
    std::map<std::string, int> kinds;
    for (const Node* node : graph->nodes())
        ++kinds[node->kind().toQualString()];
    return kinds;
}

int count(const std::map<std::string, int>& kinds, const std::string& kind)
{
    const auto found = kinds.find(kind);
    return found == kinds.end() ? 0 : found->second;
}

float largestDifference(const std::vector<float>& left, const std::vector<float>& right)
{
    EXPECT_EQ(left.size(), right.size());
    float largest = 0;
    for (size_t i = 0; i < std::min(left.size(), right.size()); ++i)
        largest = std::max(largest, std::abs(left[i] - right[i]));
    return largest;
}

// The network's output for a fixed random 512 × 512 picture and mask, and
// that mask.
std::pair<at::Tensor, at::Tensor> outputAndMaskOf(const torch::jit::Module& module)
{
    torch::InferenceMode inference;
    torch::manual_seed(3);
    const at::Tensor image = torch::rand({ 1, 3, 512, 512 });
    const at::Tensor mask = (torch::rand({ 1, 1, 512, 512 }) > 0.8).to(torch::kFloat);
    torch::jit::Module copy = module;
    return { copy.forward({ image, mask }).toTensor().to(at::kFloat), mask };
}

// How the runtime's bfloat16 convolutions sum in this process, told from the
// CPU. libtorch 1.13 sends them to oneDNN where the CPU has AVX-512 (F, BW,
// VL and DQ): its AMX and AVX-512 BF16 kernels, and its emulation on plain
// AVX-512, sum in floats and round once. Any other CPU takes its im2col
// route, which sums in bfloat16. ONEDNN_MAX_CPU_ISA below AVX-512 on an
// AVX-512 CPU leaves the runtime's bfloat16 convolutions failing outright
// (oneDNN has no primitive for them), as on no user's CPU: the tests then
// turn the oneDNN route off and take the im2col route, as such a CPU would.
enum class Sums { InFloats, InBFloat16 };

bool hasAvx512()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    int processors = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("flags") || !line.contains(':'))
            continue;
        const QList<QByteArray> flags = line.mid(line.indexOf(':') + 1).simplified().split(' ');
        for (const char* flag : { "avx512f", "avx512bw", "avx512vl", "avx512dq" }) {
            if (!flags.contains(flag))
                return false;
        }
        ++processors;
    }
    return processors > 0;
}

bool oneDnnMayUseAvx512()
{
    const QString limit = qEnvironmentVariable("ONEDNN_MAX_CPU_ISA").trimmed().toUpper();
    return limit.isEmpty() || limit == QStringLiteral("ALL") || limit.startsWith(QStringLiteral("AVX512"))
        || limit.startsWith(QStringLiteral("AVX10")) || limit.contains(QStringLiteral("AMX"));
}

Sums bfloat16Sums()
{
    return hasAvx512() && oneDnnMayUseAvx512() ? Sums::InFloats : Sums::InBFloat16;
}

// Keeps the runtime off its oneDNN convolutions while it lives where the CPU
// has AVX-512 that oneDNN may not use (see Sums).
class BFloat16Route {
public:
    BFloat16Route()
        : m_enabled(at::globalContext().userEnabledMkldnn())
    {
        if (hasAvx512() && !oneDnnMayUseAvx512())
            at::globalContext().setUserEnabledMkldnn(false);
    }
    ~BFloat16Route() { at::globalContext().setUserEnabledMkldnn(m_enabled); }
    BFloat16Route(const BFloat16Route&) = delete;
    BFloat16Route& operator=(const BFloat16Route&) = delete;

private:
    bool m_enabled;
};

// A bfloat16 tensor's values as integers in the order of the numbers, so
// that the difference of two is their distance in bfloat16 steps.
at::Tensor orderedBits(const at::Tensor& values)
{
    const at::Tensor bits = values.contiguous().view(at::kShort).to(at::kInt);
    return at::where(bits < 0, -at::bitwise_and(bits, 0x7fff), bits);
}

// The share of a tensor's elements that are true.
double shareOf(const at::Tensor& condition)
{
    return condition.sum().item<double>() / double(condition.numel());
}

class LamaGraphTest : public ::testing::Test {
protected:
    void SetUp() override { LamaKernels::install(); }
    QTemporaryDir m_dir;
};

// The stand-in holds the op forms of the downloadable file, so the tests
// below meet what users install.
TEST_F(LamaGraphTest, TracedStandInHasTheDownloadableFilesForm)
{
    const torch::jit::Module traced = torch::jit::load(TestNetworks::tracedSmallGenerator().toStdString());
    const std::map<std::string, int> kinds = nodeKinds(traced);
    for (const char* kind : { "aten::_convolution", "aten::batch_norm", "aten::pad", "aten::reflection_pad2d",
             "aten::fft_rfftn", "aten::real", "aten::imag", "aten::stack", "aten::permute", "aten::contiguous",
             "aten::view", "aten::select", "aten::complex", "aten::fft_irfftn", "aten::size" })
        EXPECT_GT(count(kinds, kind), 0) << kind;
    for (const char* kind : { "aten::conv2d", "aten::conv_transpose2d", "aten::view_as_real" })
        EXPECT_EQ(count(kinds, kind), 0) << kind;
    // Described from its forward, as the file without a description is.
    const LamaIO io = LamaIO::discover(*Lama::load(TestNetworks::tracedSmallGenerator()));
    EXPECT_EQ(io.imageName, QStringLiteral("image"));
    EXPECT_EQ(io.maskName, QStringLiteral("mask"));
}

struct Form {
    const char* name;
    QString (*path)(const QString& directory);
};

const Form Forms[] = {
    { "scripted", [](const QString& directory) { return TestNetworks::smallGenerator(directory); } },
    { "traced", [](const QString&) { return TestNetworks::tracedSmallGenerator(); } },
};

// Installing freezes the network and streamlines it: no parameter, no batch
// norm and no convolution of the traced form is left (freezing alone leaves
// the norms after transposed convolutions and after sums of two), ReLUs work
// in place, and with Kestro's kernels (phase convolutions, spread transforms)
// the pixels are the plain runtime's within float rounding.
TEST_F(LamaGraphTest, InstallingFreezesAndStreamlinesEitherForm)
{
    for (const Form& form : Forms) {
        SCOPED_TRACE(form.name);
        const QString source = form.path(m_dir.path());
        const torch::jit::Module frozen = torch::jit::freeze(torch::jit::load(source.toStdString()));
        EXPECT_GT(count(nodeKinds(frozen), "aten::batch_norm"), 0);

        const QString installed = QDir(m_dir.path()).filePath(QStringLiteral("installed.pt"));
        Lama::compile(source, installed);
        EXPECT_EQ(TestNetworks::parameterCount(installed), 0);
        const std::map<std::string, int> kinds = nodeKinds(torch::jit::load(installed.toStdString()));
        EXPECT_EQ(count(kinds, "aten::batch_norm"), 0);
        EXPECT_EQ(count(kinds, "aten::_convolution"), 0);
        EXPECT_GT(count(kinds, "aten::conv2d"), 0);
        EXPECT_EQ(count(kinds, "aten::conv_transpose2d"), 2);
        EXPECT_GT(count(kinds, "aten::relu_"), 0);

        LamaKernels::remove();
        const std::vector<float> expected = TestNetworks::forwardOutput(source);
        LamaKernels::install();
        EXPECT_LT(largestDifference(TestNetworks::forwardOutput(installed, true), expected), 1e-4f);
    }
}

// The shapes of the bfloat16 copy's convolutions in the test networks: the
// stem on its reflection-padded picture, the down-samplings, a Fourier
// block's 3 × 3 and 1 × 1 convolutions and a transposed up-sampling (a phase
// convolution, as the copy runs it).
struct Convolution {
    const char* name;
    int64_t inputs, outputs, kernel, stride, padding, size;
    bool transposed;
};

const Convolution Convolutions[] = {
    { "7x7 stem", 4, 8, 7, 1, 0, 70, false },
    { "3x3 stride 2", 8, 16, 3, 2, 1, 64, false },
    { "3x3 stride 2 to 32", 16, 32, 3, 2, 1, 64, false },
    { "3x3", 32, 32, 3, 1, 1, 32, false },
    { "1x1", 48, 48, 1, 1, 0, 32, false },
    { "transposed 3x3 stride 2", 32, 16, 3, 2, 1, 32, true },
};

// Each bfloat16 convolution against the sum of the same bfloat16 inputs,
// weights and bias in doubles, rounded once to bfloat16. Where the runtime
// sums in floats (AMX; AVX-512 BF16; oneDNN's emulation on plain AVX-512),
// and in the transposed convolution, which widens to floats where the
// runtime would not, nearly every output is that sum: on a Zen 5 CPU,
// natively and with ONEDNN_MAX_CPU_ISA=AVX512_CORE, 99.98–100 % of outputs
// equal it and all are within one bfloat16 step (wider layers of 256 and 512
// channels: 99.96 % and 99.998 %, the rest sums that cancel to near zero,
// where the float sum's own rounding is several steps). Sums in bfloat16
// lose a step at many additions and fail that. The im2col route sums in
// bfloat16: its error is held to 5 % of the layer's largest output, where a
// CPU without AVX-512 measured 2.4 % on the 3 × 3 layer of 32 channels (and
// float sums 0.2 %, the output's own rounding). That route on this Zen 5 CPU
// (its larger products still go to oneDNN's bfloat16 matrix product, which
// sums in floats) matched as closely as the float sums.
TEST_F(LamaGraphTest, BFloat16ConvolutionsSumInFloatsWhereTheRuntimeCan)
{
    const BFloat16Route route;
    const Sums sums = bfloat16Sums();
    EXPECT_EQ(LamaKernels::bfloat16SumsInFloats(), sums == Sums::InFloats);
    torch::InferenceMode inference;
    for (const Convolution& c : Convolutions) {
        SCOPED_TRACE(c.name);
        torch::manual_seed(5);
        const at::Tensor input = torch::randn({ 1, c.inputs, c.size, c.size })
                                     .to(at::kBFloat16)
                                     .contiguous(at::MemoryFormat::ChannelsLast);
        const double scale = 1 / std::sqrt(double(c.inputs * c.kernel * c.kernel));
        const at::Tensor bias = (torch::randn({ c.outputs }) * 0.1).to(at::kBFloat16);
        const std::vector<int64_t> stride { c.stride, c.stride };
        const std::vector<int64_t> padding { c.padding, c.padding };
        at::Tensor result;
        at::Tensor exact;
        if (c.transposed) {
            const at::Tensor weight
                = (torch::randn({ c.inputs, c.outputs, c.kernel, c.kernel }) * scale).to(at::kBFloat16);
            result = at::slow_conv_transpose2d(
                input, weight, { c.kernel, c.kernel }, bias, stride, padding, { 1, 1 }, { 1, 1 });
            // The runtime's own transposed convolution, not ours.
            LamaKernels::remove();
            exact = at::conv_transpose2d(
                input.to(at::kDouble), weight.to(at::kDouble), bias.to(at::kDouble), stride, padding, { 1, 1 });
            LamaKernels::install();
        } else {
            const at::Tensor weight = (torch::randn({ c.outputs, c.inputs, c.kernel, c.kernel }) * scale)
                                          .to(at::kBFloat16)
                                          .contiguous(at::MemoryFormat::ChannelsLast);
            result = at::conv2d(input, weight, bias, stride, padding);
            exact = at::conv2d(input.to(at::kDouble), weight.to(at::kDouble), bias.to(at::kDouble), stride, padding);
        }
        ASSERT_EQ(result.scalar_type(), at::kBFloat16);
        ASSERT_EQ(result.sizes(), exact.sizes());
        const at::Tensor reference = exact.to(at::kBFloat16);
        if (sums == Sums::InFloats || c.transposed) {
            const at::Tensor steps = (orderedBits(result) - orderedBits(reference)).abs();
            EXPECT_GE(shareOf(steps == 0), 0.99);
            EXPECT_GE(shareOf(steps <= 1), 0.999);
        } else {
            const at::Tensor error = (result.to(at::kDouble) - exact).abs().max();
            EXPECT_LE(error.item<double>(), 0.05 * exact.abs().max().item<double>());
        }
    }
}

// The bfloat16 copy of either form, made from the file as it comes and from
// the installed one: every convolution but the last computes in bfloat16 with
// bfloat16 weights, plain ones channels-last, transposed ones as phase
// convolutions; it runs (padding of both forms included) and answers close
// to full precision, in 8-bit levels inside the mask, where the editor uses
// it. A random network is touchy, and its largest difference is one pixel's
// luck (26.99 levels on the scripted form with AVX-512 BF16, 36.32 on the
// im2col route), so the bounds are on the 99.9th percentile and the mean.
// Measured on a Zen 5 CPU (AVX-512 BF16, no AMX), on this picture and mask,
// 99.9th percentile / mean (either file of a form alike):
//   AVX-512 BF16, and ONEDNN_MAX_CPU_ISA=AVX512_CORE: scripted 7.77 / 1.13,
//   traced 6.53 / 0.94;
//   the im2col route (ONEDNN_MAX_CPU_ISA=AVX2, see Sums): scripted
//   7.68 / 1.13, traced 6.64 / 0.94.
// The bounds are these networks' with margin. The traced full-size stand-in
// (51 M parameters, not run here) is further off: 23.3 / 3.66, largest 36.0,
// with AVX-512 BF16. A CPU without AVX-512 sums in bfloat16 and has more
// room; it never erases in bfloat16 by default.
TEST_F(LamaGraphTest, BFloat16CopyOfEitherFormComputesInBFloat16)
{
    for (const Form& form : Forms) {
        const QString source = form.path(m_dir.path());
        const QString installed = QDir(m_dir.path()).filePath(QStringLiteral("installed.pt"));
        Lama::compile(source, installed);
        for (const QString& path : { source, installed }) {
            SCOPED_TRACE(std::string(form.name) + (path == installed ? " installed" : " as it comes"));
            torch::jit::Module module = torch::jit::load(path.toStdString());
            module.eval();
            LamaGraph::streamline(module);
            const torch::jit::Module reduced = LamaGraph::reducedPrecision(module);

            const std::shared_ptr<torch::jit::Graph> graph = reduced.get_method("forward").graph();
            std::vector<const Node*> convolutions;
            int transposed = 0;
            for (const Node* node : graph->nodes()) {
                const c10::Symbol kind = node->kind();
                EXPECT_NE(kind, aten::_convolution);
                EXPECT_NE(kind, aten::conv_transpose2d);
                EXPECT_NE(kind, aten::batch_norm);
                if (kind == aten::conv2d || kind == aten::slow_conv_transpose2d)
                    convolutions.push_back(node);
                transposed += kind == aten::slow_conv_transpose2d;
            }
            EXPECT_EQ(transposed, 2);
            ASSERT_GT(convolutions.size(), size_t(2));
            for (const Node* node : convolutions) {
                const at::Tensor weight = torch::jit::toIValue(node->input(1))->toTensor();
                if (node == convolutions.back()) {
                    EXPECT_EQ(weight.scalar_type(), at::kFloat);
                    continue;
                }
                EXPECT_EQ(weight.scalar_type(), at::kBFloat16);
                if (node->kind() == aten::conv2d)
                    EXPECT_TRUE(weight.is_contiguous(at::MemoryFormat::ChannelsLast));
            }

            const auto [full, mask] = outputAndMaskOf(module);
            at::Tensor reducedOutput;
            {
                const BFloat16Route route;
                reducedOutput = outputAndMaskOf(reduced).first;
            }
            ASSERT_EQ(reducedOutput.sizes(), full.sizes());
            const at::Tensor levels = ((reducedOutput - full) * 255).abs().masked_select(mask.expand_as(full) > 0.5);
            const at::Tensor sorted = std::get<0>(levels.sort());
            const float percentile = sorted[int64_t(0.999 * double(sorted.numel() - 1))].item<float>();
            const bool inFloats = bfloat16Sums() == Sums::InFloats;
            EXPECT_GT(sorted[-1].item<float>(), 0);
            EXPECT_LE(percentile, inFloats ? 12 : 24);
            EXPECT_LE(levels.mean().item<float>(), inFloats ? 2 : 4);
        }
    }
}

// A traced Fourier unit goes into its convolution and out of it in one
// operator each way, the sum with the spectral transform's input included,
// in the network as it is loaded and in its bfloat16 copy, where both ways
// write bfloat16 channels-last maps themselves.
// The scripted form, which takes other steps, keeps them. Both answer as
// before within float rounding and bfloat16 rounding (the tests above run
// the rewritten graphs).
TEST_F(LamaGraphTest, SpectralBlocksTakeOnePassEachWay)
{
    const std::pair<const Form*, int> cases[] = { { &Forms[0], 0 }, { &Forms[1], 2 } };
    for (const auto& [form, units] : cases) {
        SCOPED_TRACE(form->name);
        const QString source = form->path(m_dir.path());
        const QString installed = QDir(m_dir.path()).filePath(QStringLiteral("installed.pt"));
        Lama::compile(source, installed);
        torch::jit::Module module = torch::jit::load(installed.toStdString());
        module.eval();
        LamaGraph::streamline(module);
        const std::map<std::string, int> kinds = nodeKinds(module);
        EXPECT_EQ(count(kinds, "kestro::rfft_planes"), units);
        EXPECT_EQ(count(kinds, "kestro::irfft_planes"), units);
        if (units > 0) {
            for (const char* kind : { "aten::fft_rfftn", "aten::fft_irfftn", "aten::real", "aten::imag", "aten::stack",
                     "aten::permute", "aten::contiguous", "aten::select", "aten::complex" })
                EXPECT_EQ(count(kinds, kind), 0) << kind;
            // The sum of each spectral transform's input and its unit's output too.
            const torch::jit::Module frozen = torch::jit::freeze(torch::jit::load(source.toStdString()));
            EXPECT_EQ(count(kinds, "aten::add"), count(nodeKinds(frozen), "aten::add") - units);
        }

        const torch::jit::Module reduced = LamaGraph::reducedPrecision(module);
        int bfloat16Units = 0;
        for (const Node* node : reduced.get_method("forward").graph()->nodes()) {
            if (node->kind() != c10::Symbol::fromQualString("kestro::rfft_planes"))
                continue;
            EXPECT_EQ(torch::jit::toIValue(node->input(2))->toInt(), int64_t(at::kBFloat16));
            EXPECT_TRUE(torch::jit::toIValue(node->input(3))->toBool());
            ASSERT_EQ(node->output()->uses().size(), size_t(1));
            EXPECT_EQ(node->output()->uses()[0].user->kind(), aten::conv2d);
            ++bfloat16Units;
        }
        EXPECT_EQ(bfloat16Units, units);
        int bfloat16WaysOut = 0;
        for (const Node* node : reduced.get_method("forward").graph()->nodes()) {
            if (node->kind() != c10::Symbol::fromQualString("kestro::irfft_planes"))
                continue;
            EXPECT_EQ(torch::jit::toIValue(node->input(5))->toInt(), int64_t(at::kBFloat16));
            EXPECT_TRUE(torch::jit::toIValue(node->input(6))->toBool());
            ++bfloat16WaysOut;
        }
        EXPECT_EQ(bfloat16WaysOut, units);
    }
}

} // namespace
