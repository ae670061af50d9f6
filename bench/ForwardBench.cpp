// One forward of the benchmark network at 2, 4, 8 and 15 cores: as a plain
// libtorch program runs it (load and forward, the runtime's own settings and
// kernels) and as Kestro runs it, at full precision and in bfloat16, taken in
// turns within one process so that all three see the same machine. Each core
// count runs in a child process started on that many cores, as `taskset`
// starts it, so that the runtime and Kestro both see only those cores. The
// 15-core child also measures how far the bfloat16 answer is from the
// full-precision one, in 8-bit levels.

#include "BenchNetwork.h"
#include "HostTicks.h"
#include "TestNetworks.h"
#include "Timing.h"
#include "network/Lama.h"
#include "network/LamaKernels.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <omp.h>
#include <sched.h>
#include <thread>

namespace {

// Rounds of the three ways at each core count, KESTRO_BENCH_ROUNDS to
// change: the figures are medians, and a median of two is a mean.
int rounds()
{
    const int asked = qEnvironmentVariableIntValue("KESTRO_BENCH_ROUNDS");
    return asked > 0 ? asked : 5;
}
constexpr int Size = 512;
const char* const ChildFlag = "--forward-child";

// The one-minute load average, as `uptime` shows it.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

// A picture with detail everywhere and a mask over its lower half: an erase's
// inputs, as far as the network can tell.
QByteArray picture()
{
    QByteArray bytes(Size * Size * 4, char(255));
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            uchar* pixel = reinterpret_cast<uchar*>(bytes.data()) + (y * Size + x) * 4;
            pixel[0] = uchar(128 + 127 * std::sin(x * 0.05) * std::cos(y * 0.03));
            pixel[1] = uchar((x * 7 + y * 3) % 256);
            pixel[2] = uchar((x ^ y) & 0xff);
        }
    }
    return bytes;
}

QByteArray halfMask()
{
    return QByteArray(Size * Size / 2, '\0') + QByteArray(Size * Size / 2, char(255));
}

// Largest and 99th-percentile difference of two answers' R, G and B, in
// 8-bit levels.
std::pair<int, int> levelDifferences(const QByteArray& left, const QByteArray& right)
{
    std::vector<int> differences;
    differences.reserve(size_t(left.size()) / 4 * 3);
    for (qsizetype i = 0; i < left.size(); ++i) {
        if (i % 4 != 3)
            differences.push_back(std::abs(int(uchar(left[i])) - int(uchar(right[i]))));
    }
    std::sort(differences.begin(), differences.end());
    return { differences.back(), differences[differences.size() * 99 / 100] };
}

// The child, started on its cores: times the three ways in turns and prints
// "name value" lines for the parent.
int runChild(const QString& network, const QString& installed)
{
    // The plain program: the runtime's own kernels and thread count, warmed
    // up as any program's later forwards are.
    LamaKernels::remove();
    TestNetworks::plainForwardSeconds(network, 1);
    const std::shared_ptr<LamaNetwork> kestro = Lama::load(installed);
    Lama::setPrecision(LamaPrecision::Full);
    Lama::warmUp(*kestro);
    const bool reduced = Lama::hasNativeBFloat16();
    if (reduced) {
        Lama::setPrecision(LamaPrecision::BFloat16);
        Lama::warmUp(*kestro);
    }

    const QByteArray rgba = picture();
    const QByteArray mask = halfMask();
    std::vector<double> plain, full, bfloat16, threads;
    QByteArray fullAnswer, reducedAnswer;
    const CpuTicks start = cpuTicks();
    const double loadBefore = loadAverage();
    const auto plainTurn = [&] {
        LamaKernels::remove();
        plain.push_back(TestNetworks::plainForwardSeconds(network, 3).back());
        LamaKernels::install();
    };
    const auto fullTurn = [&] {
        Lama::setPrecision(LamaPrecision::Full);
        full.push_back(secondsOf([&] { fullAnswer = Lama::predict(*kestro, rgba, mask); }));
        threads.push_back(omp_get_max_threads());
    };
    const auto reducedTurn = [&] {
        if (!reduced)
            return;
        Lama::setPrecision(LamaPrecision::BFloat16);
        bfloat16.push_back(secondsOf([&] { reducedAnswer = Lama::predict(*kestro, rgba, mask); }));
    };
    // The plain program's turn leaves the caches and the allocator as it
    // wants them, which slowed whichever turn came right after it by up to a
    // quarter: the order turns round by round, so each way follows each other
    // way equally often and the median sees the same machine for all three.
    const std::vector<std::function<void()>> turns { plainTurn, fullTurn, reducedTurn };
    for (int round = 0; round < rounds(); ++round) {
        for (size_t turn = 0; turn < turns.size(); ++turn)
            turns[(turn + size_t(round)) % turns.size()]();
    }
    // Kestro's own count: the cores other programs leave free.
    std::printf("plain_s %f\nfp32_s %f\nkestro_threads %f\n", median(plain), median(full), median(threads));
    // Without native bfloat16 Kestro erases at full precision, and there is no bfloat16 row to time.
    std::printf("bf16_native %d\n", reduced ? 1 : 0);
    if (reduced) {
        const auto [largest, percentile] = levelDifferences(reducedAnswer, fullAnswer);
        std::printf("bf16_s %f\nbf16_max_levels %d\nbf16_p99_levels %d\n", median(bfloat16), largest, percentile);
    }
    std::printf("stolen_%% %f\nload %f\n", stolenPercent(start), std::max(loadBefore, loadAverage()));
    return 0;
}

QString programPath;

std::map<std::string, double> childFigures(int cores)
{
    // The child inherits the cores it may use from the moment it starts, as
    // under `taskset`: the OpenMP runtime counts them when it is loaded.
    const QStringList arguments { QString::fromLatin1(ChildFlag), networkPath(), installedPath() };
    cpu_set_t all, some;
    sched_getaffinity(0, sizeof(all), &all);
    CPU_ZERO(&some);
    for (int cpu = 0; cpu < cores; ++cpu)
        CPU_SET(cpu, &some);
    sched_setaffinity(0, sizeof(some), &some);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(programPath, arguments);
    child.waitForStarted(-1);
    sched_setaffinity(0, sizeof(all), &all);
    child.waitForFinished(-1);
    std::map<std::string, double> figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2)
            figures[fields[0].toStdString()] = fields[1].toDouble();
    }
    return figures;
}

// Seconds of one forward each way at each core count, kept for the scaling
// figure of the last row.
std::map<int, std::map<std::string, double>> figuresByCores;

void BM_Forward(benchmark::State& state)
{
    const int cores = int(state.range(0));
    if (cores > int(std::thread::hardware_concurrency())) {
        state.SkipWithError("fewer cores on this machine");
        return;
    }
    std::map<std::string, double> figures;
    for (auto _ : state) {
        figures = childFigures(cores);
        if (!figures.count("fp32_s")) {
            state.SkipWithError("the child failed");
            return;
        }
        state.SetIterationTime(figures["fp32_s"]);
    }
    figuresByCores[cores] = figures;
    for (const auto& [name, value] : figures)
        state.counters[name] = value;
    state.counters["plain/fp32"] = figures["plain_s"] / figures["fp32_s"];
    if (figures.count("bf16_s"))
        state.counters["fp32/bf16"] = figures["fp32_s"] / figures["bf16_s"];
    // Eight cores against four times two: 1 is perfect scaling.
    if (cores == 8 && figuresByCores.count(2)) {
        for (const char* way : { "plain_s", "fp32_s", "bf16_s" }) {
            if (figures.count(way))
                state.counters[std::string("scaling_8/2_") + way] = figuresByCores[2][way] / figures[way] / 4;
        }
    }
}

} // namespace

BENCHMARK(BM_Forward)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], ChildFlag) == 0)
        return argc == 4 ? runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])) : 2;
    programPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
