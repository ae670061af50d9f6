// A batch through kestro-erase at full resolution: 20 photos of 6000 × 4000
// with their masks in one run of the program (the network of Big LaMa's shape
// installed as the editor installs it), against what the run cannot avoid:
// 20 forwards of the same network in this process, and decoding and encoding
// the same files with `vips copy`.
//
// KESTRO_BENCH_PHOTOS runs fewer photos (a busy machine); KESTRO_BENCH_ERASE
// names another build of the program, to measure one before a change beside
// the one after it in the same run; KESTRO_BENCH_PRECISION (fp32, the
// default, or bf16) is the precision of both the run and the forwards, which
// are compared like with like.
//
// The same photos through an erase recipe of three passes: the run against
// three forwards a photo and the same decoding and encoding, since the
// passes follow one another on the photo in memory.

#include "BenchNetwork.h"
#include "HostTicks.h"
#include "TestImages.h"
#include "TestNetworks.h"
#include "erase/EraseRecipe.h"
#include "network/Lama.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;

const int Photos = [] {
    const int asked = qEnvironmentVariableIntValue("KESTRO_BENCH_PHOTOS");
    return asked > 0 ? asked : 20;
}();

// kestro-erase would pick bfloat16 by itself on a CPU that computes it
// natively: both sides are told the same.
QString precision()
{
    const QString asked = qEnvironmentVariable("KESTRO_BENCH_PRECISION").toLower();
    return asked == QLatin1String("bf16") ? asked : QStringLiteral("fp32");
}

QString eraseProgram()
{
    const QString other = qEnvironmentVariable("KESTRO_BENCH_ERASE");
    return other.isEmpty() ? QStringLiteral(KESTRO_ERASE_PROGRAM) : other;
}

struct Batch {
    QTemporaryDir folder;
    QStringList photos;
    QString network;

    QString path(const QString& name) const { return folder.filePath(name); }
};

// A soft stroke of about 600 × 300 pixels, somewhere else on every photo, so
// each crop is scaled to the network's size and back.
QByteArray strokeMask(int index)
{
    QByteArray mask(qsizetype(Width) * Height, '\0');
    const double cx = 800 + (index * 977) % (Width - 1600);
    const double cy = 600 + (index * 613) % (Height - 1200);
    for (int y = int(cy) - 200; y < int(cy) + 200; ++y) {
        for (int x = int(cx) - 400; x < int(cx) + 400; ++x) {
            // Distance to the segment from (cx - 250, cy) to (cx + 250, cy).
            const double dx = std::max(std::abs(x - cx) - 250, 0.0);
            const double d = std::hypot(dx, y - cy);
            const double t = std::clamp((120 - d) / 40, 0.0, 1.0);
            mask[qsizetype(y) * Width + x] = char(uchar(std::lround(t * 255)));
        }
    }
    return mask;
}

const Batch& batch()
{
    // Kept for the whole program and removed at its end.
    static const std::unique_ptr<Batch> made = [] {
        auto batch = std::make_unique<Batch>();
        QDir(batch->folder.path()).mkpath(QStringLiteral("photos"));
        QDir(batch->folder.path()).mkpath(QStringLiteral("masks"));
        const QString first
            = TestImages::writePattern(batch->path(QStringLiteral("photos/photo-00.jpg")), Width, Height);
        for (int i = 0; i < Photos; ++i) {
            const QString name = QStringLiteral("photo-%1").arg(i, 2, 10, QLatin1Char('0'));
            const QString photo = batch->path(QStringLiteral("photos/") + name + QStringLiteral(".jpg"));
            if (i > 0)
                QFile::copy(first, photo);
            batch->photos += photo;
            TestImages::writeBands(
                batch->path(QStringLiteral("masks/") + name + QStringLiteral(".png")), strokeMask(i), Width, Height, 1);
        }
        // Installed where the editor installs it, under the run's XDG_DATA_HOME.
        QDir(batch->folder.path()).mkpath(QStringLiteral("data/Kestro"));
        batch->network = batch->path(QStringLiteral("data/Kestro/LaMa.pt"));
        Lama::compile(tracedBigLama(), batch->network);
        return batch;
    }();
    return *made;
}

// A soft stroke of radius 120 from (x0, y0) to (x1, y1) on a whole photo's
// mask, its edge 40 pixels wide, as a brush paints it.
QByteArray softStroke(double x0, double y0, double x1, double y1)
{
    QByteArray mask(qsizetype(Width) * Height, '\0');
    const double dx = x1 - x0, dy = y1 - y0;
    const double length2 = dx * dx + dy * dy;
    const int left = int(std::min(x0, x1)) - 120, right = int(std::max(x0, x1)) + 120;
    const int top = int(std::min(y0, y1)) - 120, bottom = int(std::max(y0, y1)) + 120;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const double along = std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0, 1.0);
            const double d = std::hypot(x - (x0 + along * dx), y - (y0 + along * dy));
            const double t = std::clamp((120 - d) / 40, 0.0, 1.0);
            mask[qsizetype(y) * Width + x] = char(uchar(std::lround(t * 255)));
        }
    }
    return mask;
}

// Three passes far apart, of a few hundred pixels each (one across, one
// slanted, one upright), written by the program's own recipe code.
const QString& recipeFile()
{
    static const QString made = [] {
        EraseRecipe recipe;
        recipe.width = Width;
        recipe.height = Height;
        recipe.passes = {
            EraseReplay::keep(softStroke(900, 800, 1400, 800), Width, Height),
            EraseReplay::keep(softStroke(3000, 2200, 3400, 2500), Width, Height),
            EraseReplay::keep(softStroke(5000, 1000, 5000, 1300), Width, Height),
        };
        const QString path = batch().path(QStringLiteral("three-strokes.kestro-recipe"));
        if (const std::optional<QString> failure = recipe.write(path))
            std::fprintf(stderr, "recipe not written: %s\n", qPrintable(*failure));
        return path;
    }();
    return made;
}

// The cores this process may run on (taskset).
int cores()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// The machine's one-minute load average.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readLine().split(' ').value(0).toDouble() : NAN;
}

double secondsOfProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return NAN;
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

// kestro-erase sees the batch's installed network and settings, never the user's.
QProcessEnvironment batchEnvironment()
{
    const Batch& files = batch();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), files.path(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), files.path(QStringLiteral("config")));
    return environment;
}

double runSeconds(int jobs)
{
    const Batch& files = batch();
    QDir(files.path(QStringLiteral("out"))).removeRecursively();
    return secondsOfProcess(eraseProgram(),
        QStringList { QStringLiteral("--masks"), files.path(QStringLiteral("masks")), QStringLiteral("-o"),
            files.path(QStringLiteral("out")), QStringLiteral("--jobs"), QString::number(jobs),
            QStringLiteral("--precision"), precision() }
            + files.photos,
        batchEnvironment());
}

double forwardSeconds(int count = Photos)
{
    const std::shared_ptr<LamaNetwork> network = Lama::load(batch().network);
    Lama::setPrecision(precision() == QLatin1String("bf16") ? LamaPrecision::BFloat16 : LamaPrecision::Full);
    Lama::warmUp(*network);
    const QByteArray picture(512 * 512 * 4, char(128));
    const QByteArray mask = QByteArray(512 * 512 / 2, '\0') + QByteArray(512 * 512 / 2, char(255));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i)
        Lama::predict(*network, picture, mask);
    return double(clock.nsecsElapsed()) / 1e9;
}

double vipsCopySeconds()
{
    const Batch& files = batch();
    double seconds = 0;
    for (const QString& photo : files.photos) {
        const QString out = files.path(QStringLiteral("copy.jpg"));
        seconds += secondsOfProcess(QStringLiteral("vips"),
            { QStringLiteral("copy"), photo, out + QStringLiteral("[Q=92]") },
            QProcessEnvironment::systemEnvironment());
        QFile::remove(out);
    }
    return seconds;
}

// A run of kestro-erase against `forwards` forwards and one decode and
// encode of each photo, each measured twice, in one order and then the
// other, so a machine whose speed drifts during the minutes this takes weighs
// on all alike. Sets the counters both batch benchmarks share.
struct Measured {
    double run = 0, forwards = 0, copies = 0;
};

Measured measureAgainstForwardsAndCopies(
    benchmark::State& state, const std::function<double()>& runSeconds, int forwardCount)
{
    Measured measured;
    const CpuTicks start = cpuTicks();
    const double loadBefore = loadAverage();
    for (auto _ : state) {
        measured.run += runSeconds();
        measured.forwards += forwardSeconds(forwardCount);
        measured.copies += vipsCopySeconds();
        measured.copies += vipsCopySeconds();
        measured.forwards += forwardSeconds(forwardCount);
        measured.run += runSeconds();
        measured.run /= 2;
        measured.forwards /= 2;
        measured.copies /= 2;
        state.SetIterationTime(measured.run);
    }
    state.counters["photos"] = Photos;
    state.counters["bf16"] = precision() == QLatin1String("bf16") ? 1 : 0;
    state.counters["run_s"] = measured.run;
    state.counters["forwards_s"] = measured.forwards;
    state.counters["vips_copy_s"] = measured.copies;
    state.counters["run/forwards"] = measured.run / measured.forwards;
    state.counters["run/(fw+copy)"] = measured.run / (measured.forwards + measured.copies);
    state.counters["stolen_%"] = stolenPercent(start);
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = loadAverage();
    return measured;
}

// The goal: reading and writing hide behind the forwards.
void BM_BatchAgainstForwardsAndCopies(benchmark::State& state)
{
    const int jobs = int(state.range(0));
    batch();
    const Measured measured = measureAgainstForwardsAndCopies(
        state, [jobs] { return runSeconds(jobs); }, Photos);
    state.counters["photos/min"] = Photos * 60 / measured.run;
}

double recipeRunSeconds(int jobs)
{
    const Batch& files = batch();
    const QString out = files.path(QStringLiteral("recipe-out"));
    QDir(out).removeRecursively();
    const double seconds = secondsOfProcess(eraseProgram(),
        QStringList { QStringLiteral("-q"), QStringLiteral("--recipe"), recipeFile(), QStringLiteral("-o"), out,
            QStringLiteral("--jobs"), QString::number(jobs), QStringLiteral("--precision"), precision() }
            + files.photos,
        batchEnvironment());
    // A run that skipped photos would look fast.
    const qsizetype written = QDir(out).entryList(QDir::Files).size();
    if (written != files.photos.size()) {
        std::fprintf(stderr, "the recipe run wrote %d of %d photos\n", int(written), int(files.photos.size()));
        return NAN;
    }
    return seconds;
}

// The recipe's three passes on every photo of the batch, on 1 job and on the
// program's default of 3 (which leaves the network fewer cores), against
// three forwards a photo plus decoding and encoding each photo once.
void BM_RecipeAgainstForwardsAndCopies(benchmark::State& state)
{
    constexpr int passes = 3;
    const int jobs = int(state.range(0));
    batch();
    recipeFile();
    // The goal: run/(fw+copy) at most 1.1.
    const Measured measured = measureAgainstForwardsAndCopies(
        state, [jobs] { return recipeRunSeconds(jobs); }, passes * Photos);
    state.counters["cores"] = cores();
    state.counters["jobs"] = jobs;
    state.counters["forwards"] = passes * Photos;
    std::fprintf(stderr, "recipe of %d passes, %d photos, %d jobs, %s, %d cores: run/(fw+copy) %.3f\n", passes, Photos,
        jobs, qPrintable(precision()), cores(), measured.run / (measured.forwards + measured.copies));
}

// The batch run again after it finished: every output is there, so the run
// checks the names and ends. Its data folder holds no network, so the run
// fails if it loads one.
void BM_ResumedBatch(benchmark::State& state)
{
    const Batch& files = batch();
    const QString out = files.path(QStringLiteral("resumed"));
    QDir().mkpath(out);
    for (const QString& photo : files.photos)
        QFile::copy(photo, out + QLatin1Char('/') + QFileInfo(photo).fileName());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), files.path(QStringLiteral("no-network")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), files.path(QStringLiteral("config")));
    const QStringList arguments = QStringList { QStringLiteral("--skip-existing"), QStringLiteral("-q"),
        QStringLiteral("--masks"), files.path(QStringLiteral("masks")), QStringLiteral("-o"), out }
        + files.photos;
    double total = 0;
    int runs = 0;
    const CpuTicks start = cpuTicks();
    for (auto _ : state) {
        const double seconds = secondsOfProcess(eraseProgram(), arguments, environment);
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
    }
    state.counters["run_s"] = total / runs;
    // What any run of the program costs before it reads its arguments:
    // loading and initialising its libraries.
    double startup = 0;
    for (int i = 0; i < runs; ++i)
        startup += secondsOfProcess(eraseProgram(), { QStringLiteral("--version") }, environment);
    state.counters["startup_s"] = startup / runs;
    state.counters["stolen_%"] = stolenPercent(start);
}

} // namespace

BENCHMARK(BM_ResumedBatch)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BatchAgainstForwardsAndCopies)
    ->ArgName("jobs")
    ->DenseRange(1, 3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_RecipeAgainstForwardsAndCopies)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
