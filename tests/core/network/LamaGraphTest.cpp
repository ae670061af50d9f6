// The graph rewrites on both forms a network file comes in: TorchScript source
// (conv2d, conv_transpose2d, view_as_real) and a traced generator, as the
// downloadable file is made (aten::_convolution, aten::pad, complex, …).

#include "network/LamaGraph.h"
#include "TestNetworks.h"
#include "network/Lama.h"
#include "network/LamaKernels.h"

#include <torch/csrc/jit/passes/freeze_module.h>
#include <torch/csrc/jit/passes/inliner.h>
#include <torch/script.h>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

// The network's output for a fixed random 512 × 512 picture and mask.
at::Tensor outputOf(const torch::jit::Module& module)
{
    torch::InferenceMode inference;
    torch::manual_seed(3);
    const at::Tensor image = torch::rand({ 1, 3, 512, 512 });
    const at::Tensor mask = (torch::rand({ 1, 1, 512, 512 }) > 0.8).to(torch::kFloat);
    torch::jit::Module copy = module;
    return copy.forward({ image, mask }).toTensor().to(at::kFloat);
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

// The bfloat16 copy of either form, made from the file as it comes and from
// the installed one: every convolution but the last computes in bfloat16 with
// bfloat16 weights, plain ones channels-last, transposed ones as phase
// convolutions; it runs (padding of both forms included) and answers close
// to full precision. Where the runtime sums bfloat16 in bfloat16 (CPUs
// without AVX-512, which never erase in it) the answer is further off.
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

            const at::Tensor full = outputOf(module);
            const at::Tensor reducedOutput = outputOf(reduced);
            ASSERT_EQ(reducedOutput.sizes(), full.sizes());
            // In 8-bit levels, as the editor writes them.
            const at::Tensor levels = ((reducedOutput - full) * 255).abs();
            const bool sumsInFloats = LamaKernels::bfloat16SumsInFloats();
            EXPECT_GT(levels.max().item<float>(), 0);
            EXPECT_LE(levels.max().item<float>(), sumsInFloats ? 24 : 64);
            EXPECT_LE(levels.mean().item<float>(), sumsInFloats ? 1.5 : 4);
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
