// The network at full speed from the first erase on: the benchmark network's
// forward as a plain libtorch program runs it (default threads, first call
// included), as Kestro runs it (after loading and warming up), and a whole
// erase on a 3072 × 3072 photo.
//
// Run the benchmarks in the order they are registered: the plain run must come
// first, before Kestro has changed the runtime's thread settings.

#include "Inpainter.h"
#include "Lama.h"
#include "TestNetworks.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>

namespace {

constexpr int Runs = 4;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

const QString& networkPath()
{
    static const QString path = TestNetworks::bigLamaShaped(folder().path());
    return path;
}

double secondsOf(const std::function<void()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double meanOfLater(const std::vector<double>& seconds)
{
    return std::accumulate(seconds.begin() + 1, seconds.end(), 0.0) / double(seconds.size() - 1);
}

void report(benchmark::State& state, const std::vector<double>& seconds)
{
    state.counters["first_s"] = seconds.front();
    state.counters["later_s"] = meanOfLater(seconds);
    state.counters["first/later"] = seconds.front() / meanOfLater(seconds);
}

void BM_PlainLibtorch(benchmark::State& state)
{
    std::printf("Runtime before Kestro:\n%s\n", qPrintable(TestNetworks::runtimeInfo()));
    std::printf("Parameters: %lld\n", static_cast<long long>(TestNetworks::parameterCount(networkPath())));
    std::vector<double> seconds;
    for (auto _ : state) {
        seconds = TestNetworks::plainForwardSeconds(networkPath(), Runs, state.range(0) != 0);
        state.SetIterationTime(seconds.front());
    }
    report(state, seconds);
}

QByteArray blankPicture()
{
    return QByteArray(512 * 512 * 4, char(128));
}

QByteArray halfMask()
{
    return QByteArray(512 * 512 / 2, '\0') + QByteArray(512 * 512 / 2, char(255));
}

std::shared_ptr<LamaNetwork> s_network;

void BM_Kestro(benchmark::State& state)
{
    std::vector<double> seconds;
    for (auto _ : state) {
        double load = secondsOf([] { s_network = Lama::load(networkPath()); });
        double warmUp = secondsOf([] { Lama::warmUp(*s_network); });
        seconds.clear();
        for (int i = 0; i < Runs; ++i)
            seconds.push_back(secondsOf([] { Lama::predict(*s_network, blankPicture(), halfMask()); }));
        state.SetIterationTime(seconds.front());
        state.counters["load_s"] = load;
        state.counters["warmup_s"] = warmUp;
    }
    report(state, seconds);
    std::printf("Runtime under Kestro:\n%s\n", qPrintable(TestNetworks::runtimeInfo()));
}

void BM_KestroFullErase(benchmark::State& state)
{
    QByteArray data(qsizetype(3072) * 3072 * 4, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i % 4 == 3 ? 255 : (i * 13 + i / 12288) % 256);
    const PixelImage photo(3072, 3072, data);
    QByteArray mask(qsizetype(3072) * 3072, '\0');
    for (int y = 1100; y < 1900; ++y)
        std::fill_n(mask.data() + qsizetype(y) * 3072 + 1000, 1000, char(255));
    const double forward = secondsOf([] { Lama::predict(*s_network, blankPicture(), halfMask()); });
    double erase = 0;
    for (auto _ : state) {
        erase = secondsOf([&] { benchmark::DoNotOptimize(Inpainter::run(photo, mask, *s_network)); });
        state.SetIterationTime(erase);
    }
    state.counters["forward_s"] = forward;
    state.counters["erase/forward"] = erase / forward;
}

} // namespace

BENCHMARK(BM_PlainLibtorch)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kestro)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KestroFullErase)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
