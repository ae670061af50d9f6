// Where a forward of the benchmark network spends its time: each operator the
// installed network's graph calls, timed as Kestro runs it (full precision,
// its kernels and graph rewrites, warmed up) but on a thread per core whatever
// the load, and the share of everything that is not a convolution; then the
// same of its bfloat16 copy. Start it on the cores to measure
// (`taskset -c 0-7`).

#include "BenchNetwork.h"
#include "TestNetworks.h"
#include "Timing.h"
#include "network/CpuFeatures.h"
#include "network/LamaKernels.h"
#include "platform/FreeCores.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int Rounds = 5;

bool isConvolution(const std::string& name)
{
    return name == "aten::conv2d" || name == "aten::slow_conv_transpose2d" || name == "aten::_convolution"
        || name == "aten::conv_transpose2d";
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

void BM_OperatorShares(benchmark::State& state)
{
    const int threads = FreeCores::available();
    const bool bfloat16 = state.range(0) != 0;
    // An emulated bfloat16 forward takes tens of seconds; a native one is as
    // quick as a full-precision one and gets as many rounds.
    const bool slow = bfloat16 && !Lama::hasNativeBFloat16();
    const int rounds = slow ? 1 : Rounds;
    const std::function<void()> forward = TestNetworks::steadyForward(installedPath(), threads, bfloat16);
    forward();
    if (!slow)
        forward();
    std::vector<double> plain, convolutions;
    std::map<std::string, double> total;
    const double loadBefore = loadAverage();
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            plain.push_back(secondsOf(forward));
            std::map<std::string, double> seconds;
            const double wall = secondsOf([&] { seconds = TestNetworks::operatorSeconds(forward); });
            double convolution = 0;
            for (const auto& [name, value] : seconds) {
                total[name] += value / rounds;
                if (isConvolution(name))
                    convolution += value;
            }
            convolutions.push_back(convolution / wall);
        }
        state.SetIterationTime(median(plain));
    }
    std::vector<std::pair<double, std::string>> ranked;
    double timed = 0;
    for (const auto& [name, value] : total) {
        ranked.emplace_back(value, name);
        timed += value;
    }
    std::sort(ranked.rbegin(), ranked.rend());
    std::printf("operator ms per profiled %s forward (threads %d):\n", bfloat16 ? "bfloat16" : "fp32", threads);
    for (const auto& [value, name] : ranked)
        std::printf("  %-36s %8.2f\n", name.c_str(), value * 1000);
    std::printf("  %-36s %8.2f\n", "(all operators)", timed * 1000);
    state.counters["forward_s"] = median(plain);
    state.counters["non_conv_%"] = 100 * (1 - median(convolutions));
    state.counters["threads"] = threads;
    state.counters["load"] = std::max(loadBefore, loadAverage());
}

// One Fourier unit as the graph has it against Kestro's rewrite of it, in
// turns, so that both see the same machine: the median of each.
void BM_FourierUnit(benchmark::State& state)
{
    LamaKernels::install();
    const int threads = FreeCores::available();
    std::vector<double> graph, rewritten;
    for (auto _ : state) {
        for (int round = 0; round < 20; ++round) {
            for (const double seconds : TestNetworks::fourierUnitSeconds(false, threads, 5))
                graph.push_back(seconds);
            for (const double seconds : TestNetworks::fourierUnitSeconds(true, threads, 5))
                rewritten.push_back(seconds);
        }
        state.SetIterationTime(median(rewritten));
    }
    state.counters["graph_ms"] = median(graph) * 1000;
    state.counters["rewritten_ms"] = median(rewritten) * 1000;
    state.counters["graph/rewritten"] = median(graph) / median(rewritten);
    state.counters["threads"] = threads;
    state.counters["load"] = loadAverage();
}

} // namespace

BENCHMARK(BM_FourierUnit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// 0: full precision; 1: the bfloat16 copy (emulated and slow on a CPU without
// native bfloat16, where only its operators other than convolutions say
// something).
BENCHMARK(BM_OperatorShares)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
