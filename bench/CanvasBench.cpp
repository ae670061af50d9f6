// Time from a drag event to its repainted frame on a 1280 × 800 canvas showing
// a 3072 × 3072 photo with a painted mask: the stamps, the reduced copies kept
// in step and the repaint of what the stroke touched.

#include "CanvasView.h"
#include "editor/KestroModel.h"
#include "provisioning/LamaSource.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

QByteArray largePhoto()
{
    QImage image(3072, 3072, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x * 255 / 3071, y * 255 / 3071, ((x / 16 + y / 16) % 2) * 160 + (x * y) % 61);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return bytes;
}

const QByteArray& photoBytes()
{
    static const QByteArray bytes = largePhoto();
    return bytes;
}

// Counts the paints the canvas receives, so every timed frame is known to
// have been drawn.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

void send(CanvasView& canvas, QEvent::Type type, QPointF point, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, point, point, canvas.mapToGlobal(point), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

// A zigzag over the middle of the canvas, 6 points per event.
QPointF pathPoint(int step)
{
    const int across = 120; // events per sweep
    const int sweep = step / across;
    const int along = step % across;
    const double x = 280 + 6.0 * (sweep % 2 ? across - along : along);
    const double y = 180 + 40.0 * (sweep % 11);
    return { x, y };
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// A shown 1280 × 800 canvas with the large photo open, on a model whose
// network manager looks in a folder of its own.
struct Scene {
    QTemporaryDir dataFolder;
    KestroModel model { LamaSource {}, dataFolder.path() };
    CanvasView canvas { model };

    // False, with the reason given to `state`, when the scene could not be set up.
    bool open(benchmark::State& state)
    {
        canvas.resize(1280, 800);
        canvas.show();
        if (!QTest::qWaitForWindowExposed(&canvas)) {
            state.SkipWithError("the canvas was never shown");
            return false;
        }
        model.loadData(photoBytes());
        if (!QTest::qWaitFor([this] { return !model.isOpening(); }, 60000) || !model.current()) {
            state.SkipWithError("the photo did not open");
            return false;
        }
        return true;
    }
};

void dragFrame(benchmark::State& state, double zoom)
{
    Scene scene;
    if (!scene.open(state))
        return;
    KestroModel& model = scene.model;
    CanvasView& canvas = scene.canvas;
    model.setZoom(zoom);
    model.requestRedraw();
    QCoreApplication::processEvents();

    // Paint some strokes first, so the overlay is drawn in every frame.
    for (int stroke = 0; stroke < 3; ++stroke) {
        send(canvas, QEvent::MouseButtonPress, pathPoint(stroke * 240), Qt::LeftButton, Qt::LeftButton);
        for (int step = 1; step < 120; ++step)
            send(canvas, QEvent::MouseMove, pathPoint(stroke * 240 + step), Qt::NoButton, Qt::LeftButton);
        send(canvas, QEvent::MouseButtonRelease, pathPoint(stroke * 240 + 119), Qt::LeftButton, Qt::NoButton);
    }
    QCoreApplication::processEvents();

    PaintCounter counter;
    canvas.installEventFilter(&counter);
    send(canvas, QEvent::MouseButtonPress, pathPoint(0), Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    std::vector<double> frames;
    int step = 1;
    for (auto _ : state) {
        const int before = counter.paints;
        const auto start = std::chrono::steady_clock::now();
        send(canvas, QEvent::MouseMove, pathPoint(step++), Qt::NoButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        if (counter.paints == before) {
            state.SkipWithError("a drag was not repainted");
            break;
        }
        frames.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    send(canvas, QEvent::MouseButtonRelease, pathPoint(step), Qt::LeftButton, Qt::NoButton);
    if (!frames.empty()) {
        state.counters["median_ms"] = percentile(frames, 0.5);
        state.counters["p99_ms"] = percentile(frames, 0.99);
        state.counters["scale"] = canvas.geometry()->scale;
    }
}

// A pinch frame repaints the whole canvas at a new scale, near fit.
void pinchFrame(benchmark::State& state)
{
    Scene scene;
    if (!scene.open(state))
        return;
    CanvasView& canvas = scene.canvas;
    send(canvas, QEvent::MouseButtonPress, pathPoint(0), Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step < 240; ++step)
        send(canvas, QEvent::MouseMove, pathPoint(step), Qt::NoButton, Qt::LeftButton);
    send(canvas, QEvent::MouseButtonRelease, pathPoint(239), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    std::vector<double> frames;
    int step = 0;
    for (auto _ : state) {
        const QPointF centre(640, 400);
        const auto start = std::chrono::steady_clock::now();
        QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, centre, centre,
            canvas.mapToGlobal(centre), step++ % 2 ? -0.02 : 0.02, QPointF());
        QApplication::sendEvent(&canvas, &pinch);
        QCoreApplication::processEvents();
        frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["median_ms"] = percentile(frames, 0.5);
    state.counters["p99_ms"] = percentile(frames, 0.99);
    state.counters["scale"] = canvas.geometry()->scale;
}

void dragFrameAtFit(benchmark::State& state)
{
    dragFrame(state, 1);
}

void dragFrameAtZoom4(benchmark::State& state)
{
    dragFrame(state, 4);
}

} // namespace

BENCHMARK(dragFrameAtFit)->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(dragFrameAtZoom4)->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(pinchFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
