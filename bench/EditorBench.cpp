// Figures of the editor model: importing a camera-sized JPEG and 256-megapixel
// PNGs against libvips' own vipsthumbnail on the same files, brush stamps and
// drag segments on the largest mask, and the resident memory of a 20-stroke
// history.

#include "CanvasGeometry.h"
#include "EditorBenchMain.h"
#include "TestImages.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "image/ImageCodec.h"
#include "provisioning/LamaSource.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <utility>

namespace {

// Opening decodes on a worker thread; its result arrives through the event loop.
void waitForOpen(const KestroModel& model)
{
    while (model.isOpening())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

constexpr int photoWidth = 6000;
constexpr int photoHeight = 4000;
constexpr int maskSide = 3072;
constexpr double brushRadius = 24; // the default 48-pixel brush

// One 6000 × 4000 JPEG for the whole run.
const QString& cameraJpeg()
{
    static QTemporaryDir dir;
    static const QString path = TestImages::writePattern(dir.filePath("camera.jpg"), photoWidth, photoHeight);
    return path;
}

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Resident memory of a 3072 × 3072 photo with 20 strokes in its history.
// The goal: the photo, the overlay and 21 masks (20 records and the store),
// plus a tenth. The displayed image shares the photo's bytes.
void memoryAfter20Strokes(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray png
        = TestImages::readAll(TestImages::writePattern(dir.filePath("square.png"), maskSide, maskSide));
    const double photoMiB = double(maskSide) * maskSide * 4 / (1024.0 * 1024.0);
    const double maskMiB = photoMiB / 4;
    for (auto _ : state) {
        // Freed heap pages of the set-up would otherwise count as ours.
        malloc_trim(0);
        const double before = residentMiB();
        {
            KestroModel model(LamaSource {}, dir.path());
            model.loadData(png);
            waitForOpen(model);
            for (int stroke = 0; stroke < 20; ++stroke) {
                model.beginStroke();
                const double y = 100 + stroke * 140;
                QPointF from(100, y);
                for (int segment = 0; segment < 10; ++segment) {
                    const QPointF to = from + QPointF(280, segment % 2 ? 20 : -20);
                    for (const QPointF at : strokeStamps(from, to, brushRadius))
                        model.mask()->stamp(at, brushRadius, 0.35);
                    from = to;
                }
            }
            state.counters["resident_MiB"] = residentMiB() - before;
            // Without the allocator's slack from decoding: what the photo,
            // the displayed image, the overlay and the masks hold.
            malloc_trim(0);
            state.counters["held_MiB"] = residentMiB() - before;
            state.counters["goal_MiB"] = (photoMiB + photoMiB + 21 * maskMiB) * 1.1;
            state.counters["undo_records"] = model.undoCount();
        }
    }
}
BENCHMARK(memoryAfter20Strokes)->Iterations(1)->Unit(benchmark::kMillisecond);

void importJpeg(benchmark::State& state)
{
    const QString& path = cameraJpeg();
    for (auto _ : state) {
        const ImageCodec::DecodeResult result = ImageCodec::decodeFile(path);
        const auto* photo = std::get_if<PixelImage>(&result);
        if (!photo || photo->width != 3072 || photo->height != 2048)
            state.SkipWithError("unexpected decode result");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(importJpeg)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// The reference: libvips' own command-line thumbnailer on the same file and
// to the same size. Its process start is measured on its own below, on a
// 16 × 16 file, so the two can be told apart.
void runVipsthumbnail(benchmark::State& state, const QString& path)
{
    QTemporaryDir out;
    const QStringList arguments { path, "--size", "3072", "-o", out.filePath("thumb.v") };
    for (auto _ : state) {
        QProcess process;
        process.start("vipsthumbnail", arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            state.SkipWithError("vipsthumbnail failed (package libvips-tools)");
            break;
        }
    }
}

void vipsthumbnailJpeg(benchmark::State& state)
{
    runVipsthumbnail(state, cameraJpeg());
}
BENCHMARK(vipsthumbnailJpeg)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void vipsthumbnailStartOnly(benchmark::State& state)
{
    QTemporaryDir dir;
    runVipsthumbnail(state, TestImages::writePattern(dir.filePath("tiny.jpg"), 16, 16));
}
BENCHMARK(vipsthumbnailStartOnly)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// The largest photos the editor takes, 256 megapixels, grey and RGB, and a
// 64-megapixel grey one, each decoded to the editor's size and beside it
// vipsthumbnail on the same file. Written once for the run (this takes a while).
const QString& largePng(int side, int bands)
{
    static QTemporaryDir dir;
    static std::map<std::pair<int, int>, QString> paths;
    QString& path = paths[{ side, bands }];
    if (path.isEmpty())
        path = TestImages::writeLargePng(
            dir.filePath(QStringLiteral("large-%1-%2.png").arg(side).arg(bands)), side, side, bands);
    return path;
}

void importLargePng(benchmark::State& state)
{
    const QString& path = largePng(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        const ImageCodec::DecodeResult result = ImageCodec::decodeFile(path);
        const auto* photo = std::get_if<PixelImage>(&result);
        if (!photo || photo->width != 3072 || photo->height != 3072)
            state.SkipWithError("unexpected decode result");
        benchmark::DoNotOptimize(result);
    }
}

void vipsthumbnailLargePng(benchmark::State& state)
{
    runVipsthumbnail(state, largePng(int(state.range(0)), int(state.range(1))));
}

// The import and vipsthumbnail on the same files, so the two compare:
// arguments the side, the bands.
void largePngRuns(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({ "side", "bands" })
        ->Args({ 16384, 1 })
        ->Args({ 16384, 3 })
        ->Args({ 8192, 1 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseRealTime();
}
BENCHMARK(importLargePng)->Apply(largePngRuns);
BENCHMARK(vipsthumbnailLargePng)->Apply(largePngRuns);

// The whole import into the editor: decoding on the worker thread, the
// displayed image, the mask, as the window gets them.
void modelLoadJpeg(benchmark::State& state)
{
    const QString& path = cameraJpeg();
    QTemporaryDir data;
    KestroModel model(LamaSource {}, data.path());
    for (auto _ : state) {
        model.load(path);
        waitForOpen(model);
        if (!model.hasImage() || model.message())
            state.SkipWithError("load failed");
    }
}
BENCHMARK(modelLoadJpeg)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// Saving the imported photo as PNG, as "Save as PNG…" does.
void savePng(benchmark::State& state)
{
    const ImageCodec::DecodeResult decoded = ImageCodec::decodeFile(cameraJpeg());
    const PixelImage& photo = std::get<PixelImage>(decoded);
    QTemporaryDir out;
    const QString path = out.filePath("Kestro.png");
    for (auto _ : state) {
        if (ImageCodec::encodePNG(photo, path))
            state.SkipWithError("save failed");
    }
    state.counters["file_MiB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}
BENCHMARK(savePng)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// Stamps laid on unpainted places, as while drawing: the positions walk a
// grid of the mask, which is cleared (untimed) once every place is used.
void stamp48(benchmark::State& state)
{
    MaskStore mask(maskSide, maskSide);
    const int step = 50;
    const int perRow = maskSide / step;
    int i = 0;
    for (auto _ : state) {
        if (i == perRow * perRow) {
            state.PauseTiming();
            mask.clear();
            i = 0;
            state.ResumeTiming();
        }
        const QPointF at(25 + (i % perRow) * step, 25 + (i / perRow) * step);
        benchmark::DoNotOptimize(mask.stamp(at, brushRadius, 0.35));
        ++i;
    }
}
BENCHMARK(stamp48)->Unit(benchmark::kMicrosecond);

// One 100-pixel drag segment with the canvas's stamp spacing.
void dragSegment100(benchmark::State& state)
{
    MaskStore mask(maskSide, maskSide);
    int row = 0;
    for (auto _ : state) {
        if (row == maskSide / 50) {
            state.PauseTiming();
            mask.clear();
            row = 0;
            state.ResumeTiming();
        }
        const double y = 25 + row * 50;
        for (const QPointF at : strokeStamps(QPointF(100, y), QPointF(200, y), brushRadius))
            mask.stamp(at, brushRadius, 0.35);
        ++row;
    }
    state.counters["stamps"] = double(strokeStamps(QPointF(100, 0), QPointF(200, 0), brushRadius).size());
}
BENCHMARK(dragSegment100)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runEditorBenchmarks(argc, argv);
}
