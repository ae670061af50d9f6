// What the user waits for, through the objects the window uses: launch to
// "ready" (and to the network thread's being free behind it), the erase of a
// 3072 × 3072 photo through KestroModel against one forward in the same run,
// a finished download to "ready", and the memory the process holds. Each
// round is a fresh process (this program run again with a role), because a
// launch in a process that has run the network before would start warm.
// Run it under `taskset -c 0-N` for a core count; children inherit the mask.

#include "LoopbackServer.h"
#include "TestImages.h"
#include "BenchNetwork.h"
#include "TestNetworks.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "network/Lama.h"
#include "network/NetworkThread.h"
#include "platform/FreeCores.h"
#include "provisioning/LamaSource.h"
#include "provisioning/ModelManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

namespace {

constexpr int PhotoSide = 3072;
constexpr int LaterErases = 3;
constexpr int Rounds = 3;
using Kind = ModelManager::State::Kind;
using Figures = std::map<std::string, double>;

// ---- Shared by the roles ---------------------------------------------------

// Runs this thread's event loop until `condition` holds (checked every
// millisecond), for at most ten minutes. A real loop, as in the editor: a
// result posted to this thread runs as soon as it arrives, where
// QTest::qWaitFor would sleep 10 ms between its passes.
bool waitFor(const std::function<bool()>& condition)
{
    if (condition())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition() || clock.hasExpired(600'000))
            loop.quit();
    });
    check.start(1);
    loop.exec();
    return condition();
}

double since(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

// VmRSS or VmHWM of this process, in MiB.
double memoryMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).simplified().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// From here on, VmHWM measures the peak from this moment.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A 1000 × 800 box: a crop of 1800, scaled to 512 and back.
QByteArray boxMask()
{
    QByteArray mask(qsizetype(PhotoSide) * PhotoSide, '\0');
    for (int y = 1100; y < 1900; ++y)
        std::fill_n(mask.data() + qsizetype(y) * PhotoSide + 1000, 1000, char(255));
    return mask;
}

// One forward on the network thread, as an erase runs it.
double forwardSeconds(const LamaNetwork& network)
{
    const QByteArray picture(512 * 512 * 4, char(128));
    const QByteArray mask = QByteArray(512 * 512 / 2, '\0') + QByteArray(512 * 512 / 2, char(255));
    double seconds = 0;
    NetworkThread::instance().post([&] {
        QElapsedTimer clock;
        clock.start();
        Lama::predict(network, picture, mask);
        seconds = since(clock);
    });
    NetworkThread::instance().waitForIdle();
    return seconds;
}

// Paints the box, erases, and returns the seconds from the call to the new
// photo installed and shown (the model's redraw).
double eraseSeconds(KestroModel& model, std::optional<double>& redrawnAt, const QElapsedTimer& clock)
{
    model.beginStroke();
    model.mask()->set(boxMask());
    redrawnAt.reset();
    const double start = since(clock);
    model.erase();
    if (!model.isBusy() || !waitFor([&] { return !model.isBusy(); }) || !redrawnAt)
        return -1;
    return *redrawnAt - start;
}

void print(const Figures& figures)
{
    for (const auto& [name, value] : figures)
        std::printf("%s=%.6f\n", name.c_str(), value);
}

// ---- Roles, each in a process of its own ------------------------------------

// When the first erase is pressed.
enum class FirstErase {
    // Half a second after ready: an erase needs a painted mask, so no user
    // presses it sooner. The warm-up behind ready gives way to it.
    HalfASecondAfterReady,
    // Once the network thread is free behind ready (idle_s), when a user who
    // paints for longer presses it.
    AfterWarmUp,
};

// Launch with an installed network: ready, then the first erase and later
// erases with forwards between them.
Figures launch(const QString& dataFolder, const QString& photoPath, FirstErase firstErase)
{
    Figures figures;
    QElapsedTimer clock;
    clock.start();
    KestroModel model(LamaSource {}, dataFolder);
    std::optional<double> redrawnAt;
    model.setRedraw([&] { redrawnAt = since(clock); });
    model.load(photoPath);
    std::optional<double> readyAt;
    QObject::connect(&model.lama(), &ModelManager::changed, &model, [&] {
        if (!readyAt && model.lama().state().kind == Kind::Ready)
            readyAt = since(clock);
    });
    if (!waitFor([&] { return readyAt || model.lama().state().kind == Kind::Failed; }) || !readyAt)
        return { { "failed", 1 } };
    figures["ready_s"] = *readyAt;
    if (firstErase == FirstErase::AfterWarmUp) {
        // Polled, not posted: anything posted to the network thread stops the warm-up.
        if (!waitFor([] { return NetworkThread::instance().isIdle(); }))
            return { { "failed", 3 } };
        figures["idle_s"] = since(clock);
    } else {
        waitFor([&] { return since(clock) >= *readyAt + 0.5; });
    }
    if (!waitFor([&] { return model.hasImage(); }))
        return { { "failed", 2 } };
    figures["first_erase_s"] = eraseSeconds(model, redrawnAt, clock);
    figures["first_erase_from_ready_s"] = *redrawnAt - *readyAt;
    std::vector<double> erases, forwards;
    for (int i = 0; i < LaterErases; ++i) {
        forwards.push_back(forwardSeconds(*model.lama().model()));
        erases.push_back(eraseSeconds(model, redrawnAt, clock));
    }
    std::sort(erases.begin(), erases.end());
    std::sort(forwards.begin(), forwards.end());
    figures["later_erase_s"] = erases[erases.size() / 2];
    figures["forward_s"] = forwards[forwards.size() / 2];
    return figures;
}

// Memory: idle with the network loaded and the network thread free (no photo),
// right after the warm-up and once the editor has handed back what it kept
// for the next forward; then the peak during an erase of the 3072 × 3072
// photo and what stays after it.
Figures memory(const QString& dataFolder, const QString& photoPath)
{
    KestroModel model(LamaSource {}, dataFolder);
    if (!waitFor([&] { return model.lama().state().kind != Kind::Loading; }) || !model.lama().model())
        return { { "failed", 1 } };
    NetworkThread::instance().waitForIdle();
    Figures figures;
    figures["idle_MiB"] = memoryMiB("VmRSS:");
    // What stays while the user paints, once the memory kept for the next
    // forward has gone back.
    QTest::qWait(int(std::chrono::milliseconds(KestroModel::idleMemoryDelay).count()) + 3000);
    NetworkThread::instance().waitForIdle();
    figures["idle_released_MiB"] = memoryMiB("VmRSS:");
    model.load(photoPath);
    if (!waitFor([&] { return model.hasImage(); }))
        return { { "failed", 2 } };
    figures["photo_MiB"] = memoryMiB("VmRSS:");
    resetPeakMemory();
    QElapsedTimer clock;
    clock.start();
    std::optional<double> redrawnAt;
    model.setRedraw([&] { redrawnAt = since(clock); });
    if (eraseSeconds(model, redrawnAt, clock) < 0)
        return { { "failed", 3 } };
    figures["erase_peak_MiB"] = memoryMiB("VmHWM:");
    figures["after_erase_MiB"] = memoryMiB("VmRSS:");
    return figures;
}

// A download of the raw network from a loopback server: its end (the state
// leaves downloading) to ready, and to the network thread free behind it.
Figures prepare(const QString& rawNetwork, const QString& dataFolder)
{
    QFile file(rawNetwork);
    if (!file.open(QIODevice::ReadOnly))
        return { { "failed", 1 } };
    const QByteArray bytes = file.readAll();
    LoopbackServer server(std::chrono::minutes(10));
    server.serve(QStringLiteral("/LaMa.pt"), LoopbackServer::file(bytes));
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    ModelManager manager(LamaSource { server.url(QStringLiteral("/LaMa.pt")), digest }, dataFolder);
    QElapsedTimer clock;
    clock.start();
    std::optional<double> downloadedAt, readyAt;
    Figures figures;
    QObject::connect(&manager, &ModelManager::changed, &manager, [&] {
        const Kind kind = manager.state().kind;
        if (!downloadedAt && kind == Kind::Loading)
            downloadedAt = since(clock);
        if (!readyAt && kind == Kind::Ready)
            readyAt = since(clock);
    });
    manager.download();
    if (!waitFor([&] { return readyAt || manager.state().kind == Kind::Failed; }) || !readyAt || !downloadedAt)
        return { { "failed", 2 } };
    // The manager alone runs nothing behind ready: the install's task ends here.
    NetworkThread::instance().waitForIdle();
    figures["ready_s"] = *readyAt - *downloadedAt;
    figures["idle_s"] = since(clock) - *downloadedAt;
    return figures;
}

// The load alone, then the first forwards after it, on the network thread.
Figures forwards(const QString& dataFolder)
{
    Figures figures;
    std::shared_ptr<LamaNetwork> network;
    NetworkThread::instance().post([&] {
        QElapsedTimer clock;
        clock.start();
        network = Lama::load(dataFolder + QStringLiteral("/LaMa.pt"));
        figures["load_s"] = since(clock);
    });
    NetworkThread::instance().waitForIdle();
    for (int run = 1; run <= 4; ++run)
        figures["forward" + std::to_string(run) + "_s"] = forwardSeconds(*network);
    return figures;
}

int runRole(const QStringList& arguments)
{
    const QString role = arguments.value(1);
    // The editor's precision when the user never chose one, unless the
    // environment asks for full precision (KESTRO_BENCH_FULL=1).
    const bool full = qEnvironmentVariableIntValue("KESTRO_BENCH_FULL") == 1;
    Lama::setPrecision(Lama::precisionFor(full ? std::optional<bool>(true) : std::nullopt));
    Figures figures;
    if (role == QLatin1String("--launch"))
        figures = launch(arguments.value(2), arguments.value(3),
            arguments.value(4) == QLatin1String("--after-warm-up") ? FirstErase::AfterWarmUp
                                                                    : FirstErase::HalfASecondAfterReady);
    else if (role == QLatin1String("--memory"))
        figures = memory(arguments.value(2), arguments.value(3));
    else if (role == QLatin1String("--make")) {
        // For trying things by hand: the raw and the installed network in a folder that stays.
        Lama::compile(tracedBigLama(), arguments.value(2) + QStringLiteral("/LaMa.pt"));
    } else if (role == QLatin1String("--forwards"))
        figures = forwards(arguments.value(2));
    else if (role == QLatin1String("--prepare"))
        figures = prepare(arguments.value(2), arguments.value(3));
    figures["bf16"] = Lama::precision() == LamaPrecision::BFloat16 ? 1 : 0;
    print(figures);
    std::fflush(stdout);
    NetworkThread::instance().waitForIdle();
    return figures.count("failed") ? 1 : 0;
}

// ---- The parent: fixtures, children, figures -----------------------------------

struct Fixture {
    QTemporaryDir folder;
    QString raw;
    QString photo;
    QString installedFolder;
};

Fixture& fixture()
{
    static Fixture* fixture = [] {
        auto* made = new Fixture;
        made->raw = tracedBigLama();
        made->photo = TestImages::writePattern(made->folder.filePath(QStringLiteral("photo.png")), PhotoSide, PhotoSide);
        made->installedFolder = made->folder.filePath(QStringLiteral("Kestro"));
        QDir().mkpath(made->installedFolder);
        Lama::compile(made->raw, made->installedFolder + QStringLiteral("/LaMa.pt"));
        return made;
    }();
    return *fixture;
}

Figures runChild(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    Figures figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            figures[line.left(equals).toStdString()] = line.mid(equals + 1).toDouble();
    }
    if (child.exitCode() != 0)
        figures["failed"] = 1;
    return figures;
}

// The median of each figure over the rounds.
Figures medians(const std::vector<Figures>& rounds)
{
    Figures result;
    for (const auto& [name, unused] : rounds.front()) {
        std::vector<double> values;
        for (const Figures& round : rounds)
            values.push_back(round.count(name) ? round.at(name) : 0);
        std::sort(values.begin(), values.end());
        result[name] = values[values.size() / 2];
    }
    return result;
}

void report(benchmark::State& state, const Figures& figures, const char* main)
{
    for (const auto& [name, value] : figures)
        state.counters[name] = value;
    state.counters["cores"] = double(FreeCores::available());
    if (figures.count(main))
        state.SetIterationTime(std::max(1e-9, figures.at(main)));
}

void BM_LaunchToReady(benchmark::State& state, FirstErase firstErase)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<Figures> rounds;
        for (int round = 0; round < Rounds; ++round) {
            QStringList arguments { QStringLiteral("--launch"), f.installedFolder, f.photo };
            if (firstErase == FirstErase::AfterWarmUp)
                arguments << QStringLiteral("--after-warm-up");
            rounds.push_back(runChild(arguments));
        }
        Figures figures = medians(rounds);
        figures["first/later_erase"] = figures["first_erase_s"] / figures["later_erase_s"];
        figures["first_erase/forward"] = figures["first_erase_s"] / figures["forward_s"];
        figures["later_erase/forward"] = figures["later_erase_s"] / figures["forward_s"];
        report(state, figures, "ready_s");
    }
}

void BM_Memory(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        report(state, runChild({ QStringLiteral("--memory"), f.installedFolder, f.photo }), "erase_peak_MiB");
}

void BM_DownloadToReady(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<Figures> rounds;
        for (int round = 0; round < 2; ++round) {
            const QString data = f.folder.filePath(QStringLiteral("prepared-%1").arg(round));
            rounds.push_back(runChild({ QStringLiteral("--prepare"), f.raw, data }));
            QDir(data).removeRecursively();
        }
        report(state, medians(rounds), "ready_s");
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_LaunchToReady, erase_half_a_second_after_ready, FirstErase::HalfASecondAfterReady)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LaunchToReady, erase_after_warm_up, FirstErase::AfterWarmUp)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadToReady)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1).startsWith(QLatin1String("--")) && !arguments.value(1).startsWith(QLatin1String("--benchmark")))
        return runRole(arguments);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
