// The time of one erase on a 3072 × 3072 photo: with a pass-through network,
// so the figure is our own work around the network, and with a network of Big
// LaMa's size and shape, to see our share of a real erase.

#include "BenchNetwork.h"
#include "TestNetworks.h"
#include "Timing.h"
#include "erase/Inpainter.h"
#include "image/Resampler.h"
#include "network/Lama.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int PhotoSide = 3072;

PixelImage photo()
{
    static const PixelImage image = [] {
        QByteArray data(qsizetype(PhotoSide) * PhotoSide * 4, '\0');
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char(i % 4 == 3 ? 255 : (i * 13 + i / 12288) % 256);
        return PixelImage(PhotoSide, PhotoSide, data);
    }();
    return image;
}

// A mask painted over `width` × `height` pixels at (x, y), with a soft edge
// of 12 pixels as the brush leaves it.
QByteArray paintedMask(int x, int y, int width, int height)
{
    QByteArray mask(qsizetype(PhotoSide) * PhotoSide, '\0');
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            const int edge = std::min({ column - x, x + width - 1 - column, row - y, y + height - 1 - row });
            mask[qsizetype(row) * PhotoSide + column] = char(std::min(255, (edge + 1) * 255 / 12));
        }
    }
    return mask;
}

// A 200-pixel stroke of the default 48-pixel brush: the crop is 512, unscaled.
const QByteArray& strokeMask()
{
    static const QByteArray mask = paintedMask(1400, 1500, 200, 48);
    return mask;
}

// A 1000 × 800 box: the crop is 1800, scaled to 512 and back.
const QByteArray& boxMask()
{
    static const QByteArray mask = paintedMask(1000, 1100, 1000, 800);
    return mask;
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Installed, loaded and warmed up as the editor does before the first erase.
std::shared_ptr<LamaNetwork> ready(const QString& path)
{
    // In the benchmark's own folder: the traced network lives in the build tree.
    const QString installed = QDir(folder().path()).filePath(QFileInfo(path).fileName() + QStringLiteral(".installed"));
    Lama::compile(path, installed);
    auto loaded = Lama::load(installed);
    Lama::warmUp(*loaded);
    return loaded;
}

const LamaNetwork& passThrough()
{
    static const std::shared_ptr<LamaNetwork> network = ready(TestNetworks::passThrough(folder().path()));
    return *network;
}

const LamaNetwork& bigLama()
{
    static const std::shared_ptr<LamaNetwork> network = ready(tracedBigLama());
    return *network;
}

void eraseWithPassThrough(benchmark::State& state, const QByteArray& mask)
{
    const PixelImage image = photo();
    const LamaNetwork& network = passThrough();
    for (auto _ : state)
        benchmark::DoNotOptimize(Inpainter::run(image, mask, network));
}

// The parts of the box erase: converting to and from the network's tensors
// around a pass-through forward, and the two scalings.
void BM_Parts_Predict(benchmark::State& state)
{
    const QByteArray rgba(512 * 512 * 4, char(128));
    const QByteArray mask(512 * 512, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(Lama::predict(passThrough(), rgba, mask));
}

void BM_Parts_ScaleDown(benchmark::State& state)
{
    const QByteArray crop(1800 * 1800 * 4, 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(Resampler::scale(crop, 1800, 1800, 4, 512, 512));
}

void BM_Parts_ScaleUp(benchmark::State& state)
{
    const QByteArray answer(512 * 512 * 4, 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(Resampler::scale(answer, 512, 512, 4, 1800, 1800));
}

void BM_OurWork_Stroke200(benchmark::State& state)
{
    eraseWithPassThrough(state, strokeMask());
}
void BM_OurWork_Box1000x800(benchmark::State& state)
{
    eraseWithPassThrough(state, boxMask());
}

void BM_BigLama_Forward(benchmark::State& state)
{
    const LamaNetwork& network = bigLama();
    const QByteArray rgba(512 * 512 * 4, char(128));
    const QByteArray mask = QByteArray(512 * 512 / 2, '\0') + QByteArray(512 * 512 / 2, char(255));
    for (auto _ : state)
        benchmark::DoNotOptimize(Lama::predict(network, rgba, mask));
}

// A whole erase with the real-sized network; `ours` is the same erase with
// the pass-through network, and `share` what part of the whole that is.
void eraseWithBigLama(benchmark::State& state, const QByteArray& mask)
{
    const PixelImage image = photo();
    const LamaNetwork& network = bigLama();
    double total = 0;
    for (auto _ : state)
        total += secondsOf([&] { benchmark::DoNotOptimize(Inpainter::run(image, mask, network)); });
    const int runs = 5;
    double ours = 0;
    for (int i = 0; i < runs; ++i)
        ours += secondsOf([&] { benchmark::DoNotOptimize(Inpainter::run(image, mask, passThrough())); });
    const double erase = total / double(state.iterations());
    state.counters["ours_ms"] = ours / runs * 1000;
    state.counters["share_%"] = ours / runs / erase * 100;
}

void BM_BigLama_EraseStroke200(benchmark::State& state)
{
    eraseWithBigLama(state, strokeMask());
}
void BM_BigLama_EraseBox1000x800(benchmark::State& state)
{
    eraseWithBigLama(state, boxMask());
}

} // namespace

BENCHMARK(BM_Parts_Predict)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parts_ScaleDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parts_ScaleUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurWork_Stroke200)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OurWork_Box1000x800)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BigLama_Forward)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BigLama_EraseStroke200)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BigLama_EraseBox1000x800)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
