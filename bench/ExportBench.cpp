// File ▸ Export of a 24 MP camera JPEG with three erase passes, through the
// editor model as the window drives it, against what it cannot avoid: three
// forwards of the same network on the same thread, one full-size decode of
// the photo and one encode of the result, measured in the same run. The
// goal: at most 1.2 times that sum. Also the peak resident memory while
// the export runs.

#include "BenchNetwork.h"
#include "EditorBenchMain.h"
#include "HostTicks.h"
#include "TestImages.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "image/ImageCodec.h"
#include "image/ImageWriter.h"
#include "network/Lama.h"
#include "network/NetworkThread.h"
#include "platform/FileChooser.h"
#include "provisioning/LamaSource.h"
#include "provisioning/ModelManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fstream>
#include <future>
#include <string>

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;
constexpr int Passes = 3;

class ExportTo : public FileChooser {
public:
    QString destination;
    std::optional<QString> chooseImageToOpen() override { return std::nullopt; }
    std::optional<QString> choosePNGDestination(const QString&) override { return std::nullopt; }
    std::optional<QString> chooseExportDestination(const QString&) override { return destination; }
};

// Sleeps in the event loop between events. The overload of processEvents that
// takes a time limit drops WaitForMoreEvents, so it spun on a core the network
// wanted; the timer only makes sure a condition that changes without an event
// of its own is seen within 50 ms.
void waitUntil(const std::function<bool()>& done)
{
    QTimer wake;
    wake.start(50);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The process's peak resident memory since the last reset, in MiB.
double peakMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double seconds(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

// Three forwards on the network thread, one decode at full size, one encode.
double unavoidableSeconds(const std::shared_ptr<LamaNetwork>& network, const QString& photo, const QString& out)
{
    const QByteArray picture(512 * 512 * 4, char(128));
    const QByteArray mask = QByteArray(512 * 512 / 2, '\0') + QByteArray(512 * 512 / 2, char(255));
    std::promise<double> forwards;
    NetworkThread::instance().post([&] {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < Passes; ++i)
            Lama::predict(*network, picture, mask);
        forwards.set_value(seconds(clock));
    });
    const double forwardSeconds = forwards.get_future().get();
    QElapsedTimer clock;
    clock.start();
    ImageCodec::DecodeLimits limits;
    limits.largestSide = 0;
    const PixelImage full = std::get<PixelImage>(ImageCodec::decodeFile(photo, limits));
    ImageWriter::Options options;
    options.overwrite = true;
    ImageWriter::write(full, ImageCodec::readMetadata(photo), out, options);
    return forwardSeconds + seconds(clock);
}

void BM_ExportAgainstForwardsDecodeAndEncode(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString photo = TestImages::writePattern(folder.filePath("camera.jpg"), Width, Height);
    QFile::copy(installedPath(), folder.filePath("LaMa.pt"));
    KestroModel model(LamaSource {}, folder.path());
    ExportTo chooser;
    chooser.destination = folder.filePath("camera-erased.jpg");
    model.setFileChooser(&chooser);
    waitUntil([&] { return model.lama().state().kind == ModelManager::State::Ready; });
    model.load(photo);
    waitUntil([&] { return !model.isOpening(); });
    // Three strokes of the default brush's size and more, far apart, so
    // every pass scales its own crop.
    const QPointF centres[Passes] = { { 500, 400 }, { 1500, 1000 }, { 2600, 1600 } };
    for (int pass = 0; pass < Passes; ++pass) {
        model.beginStroke();
        for (int step = 0; step < 20; ++step)
            model.mask()->stamp(centres[pass] + QPointF(step * 12, step * 4), 90, 0.35);
        model.erase();
        waitUntil([&] { return !model.isBusy(); });
    }
    NetworkThread::instance().waitForIdle();

    double exported = 0, unavoidable = 0, peak = 0, before = 0;
    const CpuTicks start = cpuTicks();
    for (auto _ : state) {
        // Twice each, in both orders, so a drifting machine weighs on both alike.
        for (int round = 0; round < 2; ++round) {
            if (round == 1)
                unavoidable += unavoidableSeconds(model.lama().model(), photo, folder.filePath("copy.jpg"));
            before = std::max(before, residentMiB());
            resetPeak();
            QElapsedTimer clock;
            clock.start();
            model.exportPhoto();
            waitUntil([&] { return !model.isExporting(); });
            exported += seconds(clock);
            peak = std::max(peak, peakMiB());
            if (model.message())
                state.SkipWithError(model.message()->toStdString().c_str());
            if (round == 0)
                unavoidable += unavoidableSeconds(model.lama().model(), photo, folder.filePath("copy.jpg"));
        }
        exported /= 2;
        unavoidable /= 2;
        state.SetIterationTime(exported);
    }
    state.counters["export_s"] = exported;
    state.counters["3fw+decode+encode_s"] = unavoidable;
    state.counters["ratio"] = exported / unavoidable;
    state.counters["rss_before_MiB"] = before;
    state.counters["peak_MiB"] = peak;
    state.counters["stolen_%"] = stolenPercent(start);
}

} // namespace

BENCHMARK(BM_ExportAgainstForwardsDecodeAndEncode)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    // The model's network thread may still hold a task; the runtime must not
    // be torn down under it.
    return runEditorBenchmarks(argc, argv, [] { NetworkThread::instance().waitForIdle(); });
}
