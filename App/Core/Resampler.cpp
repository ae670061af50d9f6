#include "Resampler.h"

#include "FreeCores.h"
#include "HugePages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// A separable resampler of our own: libvips hands every call to its worker
// threads, and on a busy machine waiting for them cost several times the
// arithmetic (a 512 → 1800 enlargement took 60 ms of wall time for 15 ms of
// work). This one runs on the calling thread with fixed-point weights:
// Lanczos3 when reducing, bicubic (Catmull-Rom) when enlarging, as libvips'
// resize does.

namespace {

constexpr int WeightBits = 14;
constexpr int WeightOne = 1 << WeightBits;

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double px = M_PI * x;
    return std::sin(px) / px;
}

double lanczos3(double x)
{
    return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

double cubic(double x)
{
    const double a = -0.5;
    x = std::abs(x);
    if (x < 1.0)
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0)
        return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

// For every output position, the first input position and the fixed-point
// weights of its taps, which sum to exactly WeightOne.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    int stride = 0;
    std::vector<int16_t> weights; // count-padded to `stride` per output
};

Taps tapsFor(int inSize, int outSize)
{
    const double scale = double(inSize) / outSize;
    const bool reducing = scale > 1.0;
    const double stretch = reducing ? scale : 1.0;
    const double support = (reducing ? 3.0 : 2.0) * stretch;
    Taps taps;
    taps.stride = int(std::ceil(support)) * 2 + 1;
    taps.first.resize(size_t(outSize));
    taps.count.resize(size_t(outSize));
    taps.weights.assign(size_t(outSize) * size_t(taps.stride), 0);
    std::vector<double> raw(size_t(taps.stride));
    for (int o = 0; o < outSize; ++o) {
        const double centre = (o + 0.5) * scale - 0.5;
        // Taps outside the image are dropped and the rest renormalised.
        const int first = std::max(0, int(std::floor(centre - support)) + 1);
        const int last = std::min(inSize - 1, int(std::ceil(centre + support)) - 1);
        const int count = std::min(last - first + 1, taps.stride);
        double sum = 0;
        for (int k = 0; k < count; ++k) {
            const double x = (first + k - centre) / stretch;
            raw[size_t(k)] = reducing ? lanczos3(x) : cubic(x);
            sum += raw[size_t(k)];
        }
        int16_t* weights = taps.weights.data() + size_t(o) * size_t(taps.stride);
        int total = 0, largest = 0;
        for (int k = 0; k < count; ++k) {
            weights[k] = int16_t(std::lround(raw[size_t(k)] / sum * WeightOne));
            total += weights[k];
            if (weights[k] > weights[largest])
                largest = k;
        }
        // Rounding leftovers go to the strongest tap, so flat areas stay flat.
        weights[largest] = int16_t(weights[largest] + WeightOne - total);
        taps.first[size_t(o)] = first;
        taps.count[size_t(o)] = count;
    }
    return taps;
}

uint8_t clampToByte(int32_t accumulated)
{
    const int32_t value = (accumulated + WeightOne / 2) >> WeightBits;
    return uint8_t(std::clamp(value, 0, 255));
}

// The intermediate image between the two passes; every byte is written.
struct Buffer {
    explicit Buffer(size_t size)
        : owner(new uint8_t[size])
        , data(owner.get())
    {
        adviseHugePages(data, size);
    }
    std::unique_ptr<uint8_t[]> owner;
    uint8_t* data;
};

// Runs body(first, last) over [0, count) in a few slices at once. The slices
// are coarse, so starting the threads costs little next to the work.
void parallelRows(int count, const std::function<void(int, int)>& body)
{
    // The process's own cores: on a machine of many cores a process may be
    // given only a few.
    const int slices = std::clamp(FreeCores::available(), 1, 4);
    if (slices == 1 || count < 64) {
        body(0, count);
        return;
    }
    std::vector<std::thread> threads;
    for (int i = 1; i < slices; ++i)
        threads.emplace_back(body, count * i / slices, count * (i + 1) / slices);
    body(0, count / slices);
    for (std::thread& thread : threads)
        thread.join();
}

// Resamples rows [first, last) of `inWidth` pixels into `outWidth` pixels.
template <int Bands>
void horizontalPass(const uint8_t* in, int inWidth, int first, int last, uint8_t* out, int outWidth, const Taps& taps)
{
    for (int y = first; y < last; ++y) {
        const uint8_t* row = in + size_t(y) * size_t(inWidth) * Bands;
        uint8_t* target = out + size_t(y) * size_t(outWidth) * Bands;
        for (int o = 0; o < outWidth; ++o) {
            const int16_t* weights = taps.weights.data() + size_t(o) * size_t(taps.stride);
            const uint8_t* source = row + size_t(taps.first[size_t(o)]) * Bands;
            int32_t sum[Bands] = {};
            for (int k = 0; k < taps.count[size_t(o)]; ++k)
                for (int b = 0; b < Bands; ++b)
                    sum[b] += int16_t(source[k * Bands + b]) * weights[k];
            for (int b = 0; b < Bands; ++b)
                target[o * Bands + b] = clampToByte(sum[b]);
        }
    }
}

// Resamples the columns of rows of `rowBytes` bytes into output rows [first, last).
void verticalPass(const uint8_t* in, size_t rowBytes, uint8_t* out, int first, int last, const Taps& taps)
{
    // Blocks of bytes keep their sums in registers across all taps.
    constexpr size_t Block = 64;
    for (int o = first; o < last; ++o) {
        const int16_t* weights = taps.weights.data() + size_t(o) * size_t(taps.stride);
        const uint8_t* top = in + size_t(taps.first[size_t(o)]) * rowBytes;
        const int count = taps.count[size_t(o)];
        uint8_t* target = out + size_t(o) * rowBytes;
        for (size_t x = 0; x < rowBytes; x += Block) {
            const size_t width = std::min(Block, rowBytes - x);
            int32_t sum[Block] = {};
            for (int k = 0; k < count; ++k) {
                const uint8_t* source = top + size_t(k) * rowBytes + x;
                // 16-bit operands let the compiler use widening 16-bit multiplies.
                const int16_t weight = weights[k];
                if (width == Block) {
                    for (size_t j = 0; j < Block; ++j)
                        sum[j] += int16_t(source[j]) * weight;
                } else {
                    for (size_t j = 0; j < width; ++j)
                        sum[j] += int16_t(source[j]) * weight;
                }
            }
            for (size_t j = 0; j < width; ++j)
                target[x + j] = clampToByte(sum[j]);
        }
    }
}

template <int Bands> void resample(const uint8_t* in, int width, int height, uint8_t* out, int newWidth, int newHeight)
{
    const Taps horizontal = tapsFor(width, newWidth);
    const Taps vertical = tapsFor(height, newHeight);
    auto rowsAcross = [&](const uint8_t* from, int rows, uint8_t* to) {
        parallelRows(rows,
            [&](int first, int last) { horizontalPass<Bands>(from, width, first, last, to, newWidth, horizontal); });
    };
    auto rowsDown = [&](const uint8_t* from, size_t rowBytes, uint8_t* to) {
        parallelRows(newHeight, [&](int first, int last) { verticalPass(from, rowBytes, to, first, last, vertical); });
    };
    // The vertical pass is the cheap, vectorised one: give it the larger image.
    if (newHeight < height) {
        const Buffer between(size_t(newHeight) * size_t(width) * Bands);
        rowsDown(in, size_t(width) * Bands, between.data);
        rowsAcross(between.data, newHeight, out);
    } else {
        const Buffer between(size_t(height) * size_t(newWidth) * Bands);
        rowsAcross(in, height, between.data);
        rowsDown(between.data, size_t(newWidth) * Bands, out);
    }
}

} // namespace

namespace Resampler {

QByteArray scale(const QByteArray& source, int width, int height, int bands, int newWidth, int newHeight)
{
    if (width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0 || (bands != 1 && bands != 4)
        || source.size() < qsizetype(width) * height * bands)
        return {};
    QByteArray result(qsizetype(newWidth) * newHeight * bands, Qt::Uninitialized);
    adviseHugePages(result.data(), size_t(result.size()));
    const auto* in = reinterpret_cast<const uint8_t*>(source.constData());
    auto* out = reinterpret_cast<uint8_t*>(result.data());
    if (bands == 4)
        resample<4>(in, width, height, out, newWidth, newHeight);
    else
        resample<1>(in, width, height, out, newWidth, newHeight);
    return result;
}

} // namespace Resampler
