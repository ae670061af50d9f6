/*
 * Builds TorchScript modules from source text and tensors, saves them as archives and loads such
 * archives again to count, run and time them. The simple networks hand their source straight to
 * the module, while the generators collect parameters through a builder and append the matching
 * source step by step, so names in the text and in the module must agree. A generator first runs
 * once in a calibrating form that shares its tensors, then its inference form is saved. Thread
 * count and random seed belong to the whole process, so code that depends on them sets them
 * itself. Operator timing goes through one global pointer, so one profile runs at a time.
 */
#include "TestNetworks.h"

#include "network/LamaGraph.h"

#include <ATen/Parallel.h>
#include <ATen/record_function.h>
#include <torch/csrc/jit/runtime/graph_executor.h>
#include <torch/script.h>

#include <QDir>

#include <chrono>
#include <cmath>
#include <thread>

namespace TestNetworks {

namespace {

// Saves `module` as `fileName` in `directory` and returns the file's path.
QString saved(const torch::jit::Module& module, const QString& directory, const QString& fileName,
    const torch::jit::ExtraFilesMap& extraFiles = {})
{
    // filePath only joins the two names and creates nothing, so the directory must exist before
    // the archive is written.
    const QString path = QDir(directory).filePath(fileName);
    module.save(path.toStdString(), extraFiles);
    return path;
}

} // namespace

QString save(const QString& directory, const QString& fileName, const QString& forwardSource,
    const std::optional<QByteArray>& ioJson)
{
    // The source is compiled here, so a mistake in it throws while the test builds its network,
    // before a file is written.
    torch::jit::Module module("TestNetwork");
    module.define(forwardSource.toStdString());
    torch::jit::ExtraFilesMap extraFiles;
    // A present but empty description still becomes an entry of the archive; only nullopt leaves
    // the entry out.
    if (ioJson)
        extraFiles["lama_io.json"] = ioJson->toStdString();
    return saved(module, directory, fileName, extraFiles);
}

QString passThrough(const QString& directory, const QString& fileName)
{
    // The mask goes unused but stays in the signature, so callers can pass the same two inputs as
    // to a real network.
    return save(directory, fileName,
        QStringLiteral("def forward(self, image, mask):\n"
                       "    return image\n"));
}

// Saving calls __getstate__, which stores just the number `steps`, so writing the file is quick.
// Loading hands that number to __setstate__, which does the work and drops the plane: 200,000
// steps over 512 × 512 values are about 52 billion additions.
QString slowToLoad(const QString& directory, int steps, const QString& fileName)
{
    // The runtime calls __setstate__ while it reads the archive.
    return save(directory, fileName,
        QStringLiteral("def __getstate__(self):\n"
                       "    return %1\n"
                       "def __setstate__(self, steps: int):\n"
                       "    plane = torch.zeros(512, 512)\n"
                       "    for step in range(steps):\n"
                       "        plane = plane + 1.0\n"
                       "def forward(self, image, mask):\n"
                       "    return image\n")
            .arg(steps));
}

QString slowToRun(const QString& directory, int steps, const QString& fileName)
{
    // Each step pads the picture by one pixel on all sides and cuts that border off again, 512 to
    // 514 to 512, so the values stay the same however many steps run.
    return save(directory, fileName,
        QStringLiteral("def forward(self, image, mask):\n"
                       "    picture = image\n"
                       "    for step in range(%1):\n"
                       "        picture = torch.reflection_pad2d(picture, [1, 1, 1, 1])[:, :, 1:-1, 1:-1]\n"
                       "    return picture\n")
            .arg(steps));
}

QString weightyPassThrough(const QString& directory, qint64 weightBytes, const QString& fileName)
{
    torch::jit::Module module("TestNetwork");
    // A float takes 4 bytes, so 1,000 bytes give 250 weights. The lower bound of 1 keeps the
    // tensor from being empty when fewer than 4 bytes are asked for.
    module.register_parameter("weight", torch::rand({ std::max<qint64>(weightBytes / 4, 1) }), false);
    // The weights take part in the answer through the mask, so freezing cannot fold them away.
    module.define("def forward(self, image, mask):\n"
                  "    return image + 0.0 * (self.weight * mask.mean()).sum()\n");
    return saved(module, directory, fileName);
}

QString constantColour(const QString& directory, double r, double g, double b, const QString& fileName)
{
    // The 'f' format writes a decimal point even for whole numbers, 1 as 1.000000000. A plain 1
    // beside 0.5 would mix int and float in the list, which TorchScript rejects. The view to [1,
    // 3, 1, 1] spreads one value over each channel.
    const QString source = QStringLiteral("def forward(self, image, mask):\n"
                                          "    colour = torch.tensor([%1, %2, %3]).view(1, 3, 1, 1)\n"
                                          "    return torch.ones_like(image) * colour\n")
                               .arg(r, 0, 'f', 9)
                               .arg(g, 0, 'f', 9)
                               .arg(b, 0, 'f', 9);
    return save(directory, fileName, source);
}

QString failing(const QString& directory, const QString& message, const QString& fileName)
{
    // The message ends up inside a quoted TorchScript string. Backslashes are doubled first,
    // because the other order would also double those that escape the quotes and so end the string
    // early.
    QString quoted = message;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return save(directory, fileName,
        QStringLiteral("def forward(self, image, mask):\n"
                       "    assert False, \"%1\"\n"
                       "    return image\n")
            .arg(quoted));
}

QString withoutBFloat16(const QString& directory, const QString& fileName)
{
    torch::jit::Module module("WithoutBFloat16");
    // A weight of the module, which the bfloat16 copy converts with the rest.
    module.register_parameter("w", torch::ones({ 3, 3, 3, 3 }) / 27.0, false);
    // Each weight is 1/27 and each output sums 3 channels × 9 pixels, so both convolutions
    // average: a flat colour (0.3, 0.6, 0.9) becomes 0.6 in all channels. Padding by 1 keeps the
    // size at 512. The result replaces the picture only where the mask is 1.
    module.define("def forward(self, image, mask):\n"
                  "    x = torch.conv2d(torch.replication_pad2d(image, [1, 1, 1, 1]), self.w)\n"
                  "    y = torch.conv2d(torch.replication_pad2d(x, [1, 1, 1, 1]), self.w)\n"
                  "    return image * (1.0 - mask) + y * mask\n");
    return saved(module, directory, fileName);
}

QString unmatchedInputs(const QString& directory, const QString& fileName)
{
    // Both names suggest a picture and the body uses only the first, so neither the names nor the
    // graph tell which input would be the mask.
    return save(directory, fileName,
        QStringLiteral("def forward(self, image, picture):\n"
                       "    return image\n"));
}

namespace {

// The spread of the benchmark network's pixels before the sigmoid: with a
// standard deviation of 2.5, about nine pixels in ten fall between 0.02 and
// 0.98.
constexpr double PixelSpread = 2.5;

// Builds the benchmark network's parameters and the TorchScript source that
// uses them; every layer is written out, as a traced generator would be.
class GeneratorBuilder {
public:
    // Keeps a reference to the module, which must outlive the builder.
    explicit GeneratorBuilder(torch::jit::Module& module)
        : m_module(module)
    { }

    // A convolution's weight and bias, scaled so activations stay in range.
    QString conv(const QString& name, int in, int out, int kernel, bool transposed = false)
    {
        // Each output sums in × kernel² products, so weights of variance 1 over that count keep
        // the output about as large as the input. For 4 inputs and a 7 × 7 kernel that is
        // sqrt(1/196), or 1/14.
        const double scale = std::sqrt(1.0 / (in * kernel * kernel));
        // A transposed convolution expects its weight with the input channels first, an ordinary
        // one with the output channels first. The bias has one value for each output channel in
        // both cases.
        const auto shape = transposed ? std::vector<int64_t> { in, out, kernel, kernel }
                                      : std::vector<int64_t> { out, in, kernel, kernel };
        add(name + QStringLiteral("_w"), torch::randn(shape) * scale);
        add(name + QStringLiteral("_b"), torch::zeros({ out }));
        return name;
    }

    // Registers the four tensors that `bn` takes: gain, shift, running mean and running variance.
    // Mean 0 and variance 1 are only starting values, which the calibrating run in `generator`
    // overwrites. `gain` becomes the standard deviation of the normalised output.
    QString norm(const QString& name, int channels, double gain = 1.0)
    {
        add(name + QStringLiteral("_g"), torch::full({ channels }, gain));
        add(name + QStringLiteral("_s"), torch::zeros({ channels }));
        add(name + QStringLiteral("_m"), torch::zeros({ channels }));
        add(name + QStringLiteral("_v"), torch::ones({ channels }));
        return name;
    }

private:
    void add(const QString& name, const torch::Tensor& value)
    {
        // The false marks a parameter rather than a buffer, for running means and variances too.
        // `generator` copies the module through named_parameters, which would pass over buffers,
        // and parameterCount counts them for the same reason.
        m_module.register_parameter(name.toStdString(), value, false);
    }

    // Not owned; the functions that create a builder save this same module afterwards.
    torch::jit::Module& m_module;
};

// The batch norm of inference, and the one that calibrates it: in training
// mode with momentum 1 a batch norm sets its running statistics to those of
// the batch it normalises.
const char* InferenceNorm = R"(
def bn(self, x, g, s, m, v):
    return torch.batch_norm(x, g, s, m, v, False, 0.1, 1e-5, True)
)";
// It updates m and v in place. Its signature equals that of InferenceNorm, so the same generator
// text compiles against either one.
const char* CalibratingNorm = R"(
def bn(self, x, g, s, m, v):
    return torch.batch_norm(x, g, s, m, v, True, 1.0, 1e-5, True)
)";

// Shared layer helpers of the generator.
const char* GeneratorHelpers = R"(

def fourier(self, x, w, b, g, s, m, v):
    n = x.size(0)
    c = x.size(1)
    h = x.size(2)
    wd = x.size(3)
    f = torch.view_as_real(torch.fft_rfftn(x, None, [-2, -1], "ortho"))
    f = f.permute(0, 1, 4, 2, 3).reshape(n, c * 2, h, wd // 2 + 1)
    f = torch.relu(self.bn(torch.conv2d(f, w, b), g, s, m, v))
    f = f.reshape(n, c, 2, h, wd // 2 + 1).permute(0, 1, 3, 4, 2).contiguous()
    return torch.fft_irfftn(torch.view_as_complex(f), [h, wd], [-2, -1], "ortho")
)";

// `extra` lands inside the call's parentheses and so starts with a comma, as in ", [2, 2], [1, 1]"
// for stride and padding; without it the stride is 1 and the padding 0. The three texts are filled
// in together, so `x` may itself be a nested call.
QString convCall(const QString& x, const QString& name, const QString& extra = QString())
{
    return QStringLiteral("torch.conv2d(%1, self.%2_w, self.%2_b%3)").arg(x, name, extra);
}

// Uses the suffixes that GeneratorBuilder::norm registers, so `name` must be one given to it, such
// as "stembn".
QString bnCall(const QString& x, const QString& name)
{
    return QStringLiteral("self.bn(%1, self.%2_g, self.%2_s, self.%2_m, self.%2_v)").arg(x, name);
}

// One fast Fourier convolution, a quarter of its channels local and the rest
// global.
void addFfc(GeneratorBuilder& b, const QString& name, int channels, QString& code)
{
    // With 32 channels this gives 8 local, 24 global and 12 half; with 512 it gives 128, 384 and
    // 192. Local and global must add up to `channels`, because the caller splits and joins the map
    // at that point.
    const int local = channels / 4, global = channels - local, half = global / 2;
    b.conv(name + QStringLiteral("_l2l"), local, local, 3);
    b.conv(name + QStringLiteral("_g2l"), global, local, 3);
    b.conv(name + QStringLiteral("_l2g"), local, global, 3);
    b.conv(name + QStringLiteral("_in"), global, half, 1);
    b.norm(name + QStringLiteral("_inbn"), half);
    // The Fourier unit lays the real and imaginary parts out as separate channels, so its
    // convolution and norm work on twice `half`.
    b.conv(name + QStringLiteral("_fu"), 2 * half, 2 * half, 1);
    b.norm(name + QStringLiteral("_fubn"), 2 * half);
    b.conv(name + QStringLiteral("_out"), half, global, 1);
    b.norm(name + QStringLiteral("_lbn"), local);
    b.norm(name + QStringLiteral("_gbn"), global);
    // Padding 1 with a 3 × 3 kernel keeps height and width. The sums below need that, since they
    // add these results to each other and to that of a 1 × 1 convolution.
    const QString pad = QStringLiteral(", [1, 1], [1, 1]");
    // The appended text reads and rewrites the variables xl and xg, which the caller must have
    // defined. The global part is narrowed to `half` channels here, passes the Fourier unit with a
    // residual sum and is widened again by the _out convolution.
    code += QStringLiteral("    t = torch.relu(%1)\n")
                .arg(bnCall(convCall(QStringLiteral("xg"), name + "_in"), name + "_inbn"));
    code += QStringLiteral("    t = t + self.fourier(t, self.%1_fu_w, self.%1_fu_b, self.%1_fubn_g, self.%1_fubn_s, "
                           "self.%1_fubn_m, self.%1_fubn_v)\n")
                .arg(name);
    code += QStringLiteral("    yl = %1 + %2\n")
                .arg(convCall(QStringLiteral("xl"), name + "_l2l", pad),
                    convCall(QStringLiteral("xg"), name + "_g2l", pad));
    code += QStringLiteral("    yg = %1 + %2\n")
                .arg(convCall(QStringLiteral("xl"), name + "_l2g", pad), convCall(QStringLiteral("t"), name + "_out"));
    // xl and xg are overwritten only now, because yl and yg both read the old values.
    code += QStringLiteral("    xl = torch.relu(%1)\n").arg(bnCall(QStringLiteral("yl"), name + "_lbn"));
    code += QStringLiteral("    xg = torch.relu(%1)\n").arg(bnCall(QStringLiteral("yg"), name + "_gbn"));
}

} // namespace

QString convolutionWithNorm(const QString& directory, const QString& fileName)
{
    torch::NoGradGuard noGrad;
    torch::manual_seed(2);
    torch::jit::Module module("ConvolutionWithNorm");
    GeneratorBuilder b(module);
    b.conv(QStringLiteral("c"), 4, 3, 3);
    // Registered by hand because the neutral values of GeneratorBuilder::norm (1, 0, 0, 1) would
    // make the norm almost an identity, and an error in handling it would hardly show. The added
    // 0.5 keeps gain and variance between 0.5 and 1.5, away from zero.
    module.register_parameter("n_g", torch::rand({ 3 }) + 0.5, false);
    module.register_parameter("n_s", torch::randn({ 3 }) * 0.1, false);
    module.register_parameter("n_m", torch::randn({ 3 }) * 0.1, false);
    module.register_parameter("n_v", torch::rand({ 3 }) + 0.5, false);
    module.define(std::string(InferenceNorm) + GeneratorHelpers
        + "def forward(self, image, mask):\n"
          "    x = torch.conv2d(torch.cat([image * (1.0 - mask), mask], 1), self.c_w, self.c_b, [1, 1], [1, 1])\n"
          "    return torch.sigmoid(self.bn(x, self.n_g, self.n_s, self.n_m, self.n_v))\n");
    return saved(module, directory, fileName);
}

namespace {

// The generator's sizes: the stem's channels, the down-samplings (each
// doubling the channels) and the residual blocks.
struct GeneratorShape {
    int stemChannels;
    // Each one halves height and width as well: three take 512 × 512 down to 64 × 64.
    int downSamplings;
    int blocks;
};

// Registers parameters and writes the forward source side by side, layer by layer, with `channels`
// following the current width. The finished text is then compiled twice, for calibration and for
// the saved network. The fixed seed gives the same weights for the same shape.
QString generator(const QString& directory, const QString& fileName, const GeneratorShape& shape)
{
    torch::NoGradGuard noGrad;
    torch::manual_seed(1);
    torch::jit::Module module("Generator");
    GeneratorBuilder b(module);
    QString code = QStringLiteral("def forward(self, image, mask):\n"
                                  "    x = torch.cat([image * (1.0 - mask), mask], 1)\n");
    // Stem and down-sampling.
    int channels = shape.stemChannels;
    // The 4 inputs are the three colours of the masked picture and the mask. The reflection
    // padding of 3 makes up for the 7 × 7 kernel, so the size stays 512.
    b.conv(QStringLiteral("stem"), 4, channels, 7);
    b.norm(QStringLiteral("stembn"), channels);
    code += QStringLiteral("    x = torch.relu(%1)\n")
                .arg(bnCall(convCall(QStringLiteral("torch.reflection_pad2d(x, [3, 3, 3, 3])"), QStringLiteral("stem")),
                    QStringLiteral("stembn")));
    // `channels` doubles after each round, so it holds the width of the residual blocks when the
    // loop ends: 8, 16, then 32 for the small generator. Stride 2 with padding 1 turns 512 pixels
    // into 256.
    for (int i = 0; i < shape.downSamplings; ++i, channels *= 2) {
        const QString name = QStringLiteral("down%1").arg(i);
        b.conv(name, channels, channels * 2, 3);
        b.norm(name + QStringLiteral("bn"), channels * 2);
        code += QStringLiteral("    x = torch.relu(%1)\n")
                    .arg(bnCall(convCall(QStringLiteral("x"), name, QStringLiteral(", [2, 2], [1, 1]")), name + "bn"));
    }
    // Residual blocks: the first quarter of the channels local, the rest global.
    code += QStringLiteral("    xl = x[:, :%1]\n    xg = x[:, %1:]\n").arg(channels / 4);
    for (int block = 0; block < shape.blocks; ++block) {
        // Keeps the block's input for the residual sum, since the two convolutions that follow
        // reassign xl and xg.
        code += QStringLiteral("    rl = xl\n    rg = xg\n");
        addFfc(b, QStringLiteral("res%1a").arg(block), channels, code);
        addFfc(b, QStringLiteral("res%1b").arg(block), channels, code);
        code += QStringLiteral("    xl = xl + rl\n    xg = xg + rg\n");
    }
    code += QStringLiteral("    x = torch.cat([xl, xg], 1)\n");
    // Up-sampling and the head.
    for (int i = 0; i < shape.downSamplings; ++i, channels /= 2) {
        const QString name = QStringLiteral("up%1").arg(i);
        // Mirrors the down-sampling: the last argument asks for the transposed weight layout, and
        // the output padding of 1 in the call makes the size exactly double. For 64 pixels: 63 × 2
        // - 2 + 3 + 1 = 128.
        b.conv(name, channels, channels / 2, 3, true);
        b.norm(name + QStringLiteral("bn"), channels / 2);
        code
            += QStringLiteral("    x = torch.relu(%1)\n")
                   .arg(bnCall(QStringLiteral("torch.conv_transpose2d(x, self.%1_w, self.%1_b, [2, 2], [1, 1], [1, 1])")
                                   .arg(name),
                       name + "bn"));
    }
    // The head's norm spreads the pixels over the whole range, as a trained
    // network's are; freezing folds it into the head.
    b.conv(QStringLiteral("head"), channels, 3, 7);
    b.norm(QStringLiteral("headbn"), 3, PixelSpread);
    code += QStringLiteral("    return torch.sigmoid(%1)\n")
                .arg(bnCall(convCall(QStringLiteral("torch.reflection_pad2d(x, [3, 3, 3, 3])"), QStringLiteral("head")),
                    QStringLiteral("headbn")));

    // Random weights shrink or grow activations from layer to layer, where
    // trained ones keep them in range. Running the network once with its norms
    // calibrating sets every norm to normalise what reaches it, as a trained
    // network's norms do, and the pixels then span the whole range.
    torch::jit::Module calibrating("GeneratorCalibrating");
    // The tensors are shared, not copied, so the running statistics that the calibrating forward
    // writes in place are also those of `module`.
    for (const auto& parameter : module.named_parameters())
        calibrating.register_parameter(parameter.name, parameter.value, false);
    calibrating.define(std::string(CalibratingNorm) + GeneratorHelpers + code.toStdString());
    torch::manual_seed(4);
    // Run only for its effect on the statistics; the output is dropped. One pass is enough,
    // because each norm already normalises with the statistics of this batch, so the next layer
    // sees calibrated input. About a fifth of the mask is 1.
    calibrating.forward({ torch::rand({ 1, 3, 512, 512 }), (torch::rand({ 1, 1, 512, 512 }) > 0.8).to(torch::kFloat) });

    // The same text, now with the norm that reads the calibrated statistics instead of changing
    // them.
    module.define(std::string(InferenceNorm) + GeneratorHelpers + code.toStdString());
    return saved(module, directory, fileName);
}

} // namespace

QString bigLamaShaped(const QString& directory, const QString& fileName)
{
    return generator(directory, fileName, { 64, 3, 18 });
}

QString smallGenerator(const QString& directory, const QString& fileName)
{
    return generator(directory, fileName, { 8, 2, 1 });
}

QString mediumGenerator(const QString& directory, const QString& fileName)
{
    return generator(directory, fileName, { 64, 3, 1 });
}

QString tracedSmallGenerator()
{
    // The build defines this macro as a string literal holding the file's path.
    return QStringLiteral(KESTRO_TRACED_SMALL);
}

qint64 parameterCount(const QString& path)
{
    // Counts parameters only, not buffers. For the networks built here, the norms' means and
    // variances are included, as they are registered as parameters.
    const torch::jit::Module module = torch::jit::load(path.toStdString());
    qint64 count = 0;
    for (const torch::Tensor& parameter : module.parameters())
        count += parameter.numel();
    return count;
}

std::vector<double> plainForwardSeconds(const QString& path, int runs, bool frozen)
{
    // Other code in the process may have changed the thread count since.
    // Only then is it set: setting it also starts the runtime's second
    // thread pool anew, whose threads then spin beside the next forward.
    static const int defaultThreads = at::get_num_threads();
    if (at::get_num_threads() != defaultThreads)
        at::set_num_threads(defaultThreads);
    torch::jit::Module module = torch::jit::load(path.toStdString());
    // Freezing requires a module in evaluation mode, so this comes before the optimisation.
    module.eval();
    if (frozen)
        module = torch::jit::optimize_for_inference(module);
    torch::InferenceMode inference;
    const torch::Tensor image = torch::rand({ 1, 3, 512, 512 });
    const torch::Tensor mask = (torch::rand({ 1, 1, 512, 512 }) > 0.8).to(torch::kFloat);
    std::vector<double> seconds;
    // The first calls are kept in the result, although the executor may still be profiling and
    // optimising the graph during them; a caller who wants steady times has to leave them out.
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        module.forward({ image, mask });
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return seconds;
}

std::vector<float> forwardOutput(const QString& path, bool streamlined)
{
    torch::jit::Module module = torch::jit::load(path.toStdString());
    module.eval();
    if (streamlined)
        LamaGraph::streamline(module);
    torch::InferenceMode inference;
    // Seeded after loading and rewriting, right before the inputs are drawn, so that plain and
    // streamlined runs get the same picture and mask and their outputs can be compared value by
    // value.
    torch::manual_seed(3);
    const torch::Tensor image = torch::rand({ 1, 3, 512, 512 });
    const torch::Tensor mask = (torch::rand({ 1, 1, 512, 512 }) > 0.8).to(torch::kFloat);
    // The copy below reads numel() floats in a row from the data pointer, which is right only for
    // a dense tensor in row order.
    const torch::Tensor output = module.forward({ image, mask }).toTensor().contiguous();
    return std::vector<float>(output.data_ptr<float>(), output.data_ptr<float>() + output.numel());
}

std::function<void()> steadyForward(const QString& path, int threads, bool bfloat16)
{
    // Held by a shared pointer because the lambda's captures are const while forward is not, and
    // so that copies of the returned function use one module.
    auto module = std::make_shared<torch::jit::Module>(torch::jit::load(path.toStdString()));
    module->eval();
    LamaGraph::streamline(*module);
    // The reduced copy is made from the streamlined graph, so the rewriting has to come first.
    if (bfloat16)
        *module = LamaGraph::reducedPrecision(*module);
    torch::manual_seed(3);
    const torch::Tensor image = torch::rand({ 1, 3, 512, 512 });
    const torch::Tensor mask = (torch::rand({ 1, 1, 512, 512 }) > 0.8).to(torch::kFloat);
    return [=] {
        // Checked at each call, since other code may change the count between calls. The new count
        // stays set afterwards.
        if (at::get_num_threads() != threads)
            at::set_num_threads(threads);
        // Both guards last for one call only, so they are set up inside the function and not where
        // it is created.
        torch::InferenceMode inference;
        const torch::jit::GraphOptimizerEnabledGuard plainExecutor(false);
        module->forward({ image, mask });
    };
}

std::vector<double> fourierUnitSeconds(bool streamlined, int threads, int runs)
{
    torch::jit::Module module("FourierUnit");
    // The [1, 192, 64, 64] map becomes a spectrum 33 columns wide (64 / 2 + 1), then 384 real
    // channels for the ReLU, then complex again. The inverse transform is told the size, because
    // 33 columns could come from a width of 64 or 65.
    module.define(R"(
def forward(self, x):
    batch = x.size(0)
    spectrum = torch.fft_rfftn(x, None, [-2, -1], "ortho")
    planes = torch.stack([torch.real(spectrum), torch.imag(spectrum)], -1)
    planes = planes.permute([0, 1, 4, 2, 3]).contiguous()
    planes = torch.relu(planes.view([batch, -1, planes.size(3), planes.size(4)]))
    planes = planes.view([batch, -1, 2, planes.size(2), planes.size(3)]).permute([0, 1, 3, 4, 2]).contiguous()
    spectrum = torch.complex(planes.select(-1, 0), planes.select(-1, 1))
    return x + torch.fft_irfftn(spectrum, [x.size(2), x.size(3)], [-2, -1], "ortho")
)");
    module.eval();
    if (streamlined)
        LamaGraph::streamline(module);
    if (at::get_num_threads() != threads)
        at::set_num_threads(threads);
    torch::InferenceMode inference;
    const torch::jit::GraphOptimizerEnabledGuard plainExecutor(false);
    const torch::Tensor x = torch::randn({ 1, 192, 64, 64 });
    std::vector<double> seconds;
    // One call more than asked for: the first warms up the module and is not counted, so the
    // result has `runs` entries.
    for (int i = 0; i < runs + 1; ++i) {
        const auto start = std::chrono::steady_clock::now();
        module.forward({ x });
        if (i > 0)
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return seconds;
}

namespace {

// The operators of one profiled call, timed where they start and end.
struct OperatorClock {
    // The thread being profiled; calls on other threads are ignored, so the remaining fields need
    // no lock.
    std::thread::id thread;
    // How many operators are open on that thread; only one that starts at depth 0 is timed.
    int depth = 0;
    // Not owned: points to the map that operatorSeconds returns.
    std::map<std::string, double>* seconds = nullptr;
};
// Global because the callbacks are plain functions that get no data of ours. It is null while
// nothing is being profiled.
OperatorClock* operatorClock = nullptr;

// Carries the start time from operatorStarts to the operatorEnds call of the same operator.
struct OperatorStart : at::ObserverContext {
    std::chrono::steady_clock::time_point start;
};

std::unique_ptr<at::ObserverContext> operatorStarts(const at::RecordFunction&)
{
    OperatorClock* clock = operatorClock;
    // The thread is tested before depth++, so other threads never touch the counter. If conv2d
    // calls a second operator inside, that one finds depth 1 and gets no context, but it is still
    // counted, so that its end can be matched.
    if (!clock || std::this_thread::get_id() != clock->thread || clock->depth++ > 0)
        return nullptr;
    auto context = std::make_unique<OperatorStart>();
    context->start = std::chrono::steady_clock::now();
    return context;
}

void operatorEnds(const at::RecordFunction& function, at::ObserverContext* context)
{
    OperatorClock* clock = operatorClock;
    if (!clock || std::this_thread::get_id() != clock->thread)
        return;
    // Undoes the increment of operatorStarts for nested operators too. Those have a null context
    // and add no time of their own; repeated calls of one operator add up under its name.
    --clock->depth;
    if (const auto* start = static_cast<OperatorStart*>(context))
        (*clock->seconds)[function.name()]
            += std::chrono::duration<double>(std::chrono::steady_clock::now() - start->start).count();
}

} // namespace

std::map<std::string, double> operatorSeconds(const std::function<void()>& body)
{
    std::map<std::string, double> seconds;
    OperatorClock clock { std::this_thread::get_id(), 0, &seconds };
    // Set before the callback is registered and cleared after it is removed, so the callbacks
    // don't meet a clock that has gone out of scope.
    operatorClock = &clock;
    // A global callback is called for operators on all threads, which is why both functions
    // compare thread ids. The FUNCTION scope limits it to operators, leaving out TorchScript
    // functions and user-defined ranges.
    const at::CallbackHandle handle = at::addGlobalCallback(
        at::RecordFunctionCallback(&operatorStarts, &operatorEnds).scopes({ at::RecordScope::FUNCTION }));
    body();
    at::removeCallback(handle);
    operatorClock = nullptr;
    return seconds;
}

QString runtimeInfo()
{
    return QString::fromStdString(at::get_parallel_info()).trimmed();
}

} // namespace TestNetworks
