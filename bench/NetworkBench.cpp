// The network at full speed from the first erase on: the benchmark network's
// forward as a plain libtorch program runs it (default threads, first call
// included) and as Kestro runs it (installed, loaded and warmed up), taken in
// turns so that both see the same machine; then a whole erase on a
// 3072 × 3072 photo against one forward.

#include "BenchNetwork.h"
#include "HostTicks.h"
#include "TestNetworks.h"
#include "Timing.h"
#include "erase/Inpainter.h"
#include "network/Lama.h"
#include "network/LamaKernels.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int Rounds = 3;
constexpr int Calls = 3;

double meanOfLater(const std::vector<double>& seconds)
{
    double sum = 0;
    for (size_t i = 1; i < seconds.size(); ++i)
        sum += seconds[i];
    return sum / double(seconds.size() - 1);
}

QByteArray grayPicture()
{
    return QByteArray(512 * 512 * 4, char(128));
}

QByteArray halfMask()
{
    return QByteArray(512 * 512 / 2, '\0') + QByteArray(512 * 512 / 2, char(255));
}

// Each round loads the network afresh both ways and times its calls.
void BM_PlainAgainstKestro(benchmark::State& state)
{
    std::printf("Parameters: %lld\n", static_cast<long long>(TestNetworks::parameterCount(networkPath())));
    // Taken before Kestro has changed the runtime's thread settings.
    TestNetworks::plainForwardSeconds(networkPath(), 1);
    std::printf("Runtime as a plain program has it:\n%s\n", qPrintable(TestNetworks::runtimeInfo()));
    std::vector<double> plainFirst, plainLater, kestroFirst, kestroLater, warmUps;
    const CpuTicks start = cpuTicks();
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            // A plain program has the runtime's own kernels; loading puts ours back.
            LamaKernels::remove();
            const std::vector<double> plain = TestNetworks::plainForwardSeconds(networkPath(), Calls);
            plainFirst.push_back(plain.front());
            plainLater.push_back(meanOfLater(plain));

            const std::shared_ptr<LamaNetwork> network = Lama::load(installedPath());
            warmUps.push_back(secondsOf([&] { Lama::warmUp(*network); }));
            std::vector<double> kestro;
            for (int call = 0; call < Calls; ++call)
                kestro.push_back(secondsOf([&] { Lama::predict(*network, grayPicture(), halfMask()); }));
            kestroFirst.push_back(kestro.front());
            kestroLater.push_back(meanOfLater(kestro));
        }
        state.SetIterationTime(median(kestroFirst));
    }
    std::printf("Runtime under Kestro (last round):\n%s\n", qPrintable(TestNetworks::runtimeInfo()));
    state.counters["plain_first_s"] = median(plainFirst);
    state.counters["plain_later_s"] = median(plainLater);
    state.counters["warmup_s"] = median(warmUps);
    state.counters["first_s"] = median(kestroFirst);
    state.counters["later_s"] = median(kestroLater);
    state.counters["first/later"] = median(kestroFirst) / median(kestroLater);
    state.counters["stolen_%"] = stolenPercent(start);

    // What Kestro's installed file, its rewriting of the graph and its kernels
    // change in the output, on the [0, 1] scale.
    LamaKernels::remove();
    const std::vector<float> runtimeOutput = TestNetworks::forwardOutput(networkPath());
    LamaKernels::install();
    const std::vector<float> kestroOutput = TestNetworks::forwardOutput(installedPath(), true);
    float largest = 0;
    for (size_t i = 0; i < std::min(runtimeOutput.size(), kestroOutput.size()); ++i)
        largest = std::max(largest, std::abs(runtimeOutput[i] - kestroOutput[i]));
    state.counters["max_diff"] = largest;
}

// A whole erase of a 1000 × 800 box (crop 1800, scaled to 512 and back),
// taken in turns with a bare forward.
void BM_FullEraseAgainstForward(benchmark::State& state)
{
    QByteArray data(qsizetype(3072) * 3072 * 4, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i % 4 == 3 ? 255 : (i * 13 + i / 12288) % 256);
    const PixelImage photo(3072, 3072, data);
    QByteArray mask(qsizetype(3072) * 3072, '\0');
    for (int y = 1100; y < 1900; ++y)
        std::fill_n(mask.data() + qsizetype(y) * 3072 + 1000, 1000, char(255));
    const std::shared_ptr<LamaNetwork> network = Lama::load(installedPath());
    Lama::warmUp(*network);
    std::vector<double> forwards, erases;
    const CpuTicks start = cpuTicks();
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            forwards.push_back(secondsOf([&] { Lama::predict(*network, grayPicture(), halfMask()); }));
            erases.push_back(secondsOf([&] { benchmark::DoNotOptimize(Inpainter::run(photo, mask, *network)); }));
        }
        state.SetIterationTime(median(erases));
    }
    state.counters["forward_s"] = median(forwards);
    state.counters["erase_s"] = median(erases);
    state.counters["erase/forward"] = median(erases) / median(forwards);
    state.counters["stolen_%"] = stolenPercent(start);
}

} // namespace

BENCHMARK(BM_PlainAgainstKestro)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullEraseAgainstForward)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
