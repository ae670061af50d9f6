#include "image/Resampler.h"

#include "image/HugePages.h"
#include "image/ParallelRows.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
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

    const int16_t* weightsOf(int o) const { return weights.data() + size_t(o) * size_t(stride); }
    // How far past input position `origin` output o's first tap reads.
    size_t firstRead(int o, int origin) const { return size_t(first[size_t(o)] - origin); }
};

Taps computeTaps(int inSize, int outSize)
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

// The taps of a scaling, kept for the next calls: an erase scales its
// picture and its mask by one factor, horizontally and vertically, and each
// set took 0.3 ms to compute (two sines a tap).
std::shared_ptr<const Taps> tapsFor(int inSize, int outSize)
{
    struct Kept {
        int inSize, outSize;
        std::shared_ptr<const Taps> taps;
    };
    constexpr size_t KeptSets = 4;
    static std::mutex mutex;
    static std::deque<Kept> kept;
    {
        std::lock_guard lock(mutex);
        for (const Kept& set : kept) {
            if (set.inSize == inSize && set.outSize == outSize)
                return set.taps;
        }
    }
    auto taps = std::make_shared<const Taps>(computeTaps(inSize, outSize));
    std::lock_guard lock(mutex);
    kept.push_front({ inSize, outSize, taps });
    if (kept.size() > KeptSets)
        kept.pop_back();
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

// Image rows in memory: row y starts at data + y · stride.
struct Rows {
    const uint8_t* data;
    size_t stride;
};

struct OutputRows {
    uint8_t* data;
    size_t stride;
};

// The passes are built for AVX2 (the horizontal one for AVX-512 too) besides
// the baseline, and run as the CPU allows; the four-band horizontal pass has
// a hand-vectorised AVX2 form and the vertical pass an AVX-512 one below,
// which made a 1800 → 512 scaling on one core 3.5 times and a 512 → 1800 one
// 3.9 times as fast. Integer arithmetic only, so every form gives the same
// bytes.

// Resamples rows [first, last) into output pixels [left, right) of each row;
// the taps index the input from `origin` on.
template <int Bands>
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void horizontalPass(
    Rows in, int origin, int first, int last, OutputRows out, int left, int right, const Taps& taps)
{
    for (int y = first; y < last; ++y) {
        const uint8_t* row = in.data + size_t(y) * in.stride;
        uint8_t* target = out.data + size_t(y) * out.stride;
        for (int o = left; o < right; ++o) {
            const int16_t* weights = taps.weightsOf(o);
            const uint8_t* source = row + taps.firstRead(o, origin) * Bands;
            int32_t sum[Bands] = {};
            for (int k = 0; k < taps.count[size_t(o)]; ++k)
                for (int b = 0; b < Bands; ++b)
                    sum[b] += int16_t(source[k * Bands + b]) * weights[k];
            for (int b = 0; b < Bands; ++b)
                target[(o - left) * Bands + b] = clampToByte(sum[b]);
        }
    }
}

// horizontalPass<4> with AVX2: two taps of all four bands in one 16-bit
// multiply-add, four taps an instruction (the compiler's vectorisation only
// pays for more taps than an erase's scalings have). The same integer sums,
// so the same bytes.
__attribute__((target("avx2"))) void horizontalPassRgbaAvx2(
    Rows in, int origin, int first, int last, OutputRows out, int left, int right, const Taps& taps)
{
    // R, G, B, A of pixels k and k + 1 side by side: pairs for the multiply-add.
    const __m128i pairUp = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    // The weights of taps k, k + 1 to the low half, of k + 2, k + 3 to the high half.
    const __m256i spreadWeights = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m128i half = _mm_set1_epi32(WeightOne / 2);
    for (int y = first; y < last; ++y) {
        const uint8_t* row = in.data + size_t(y) * in.stride;
        uint8_t* target = out.data + size_t(y) * out.stride;
        for (int o = left; o < right; ++o) {
            const int16_t* weights = taps.weightsOf(o);
            const uint8_t* source = row + taps.firstRead(o, origin) * 4;
            const int count = taps.count[size_t(o)];
            __m256i sums = _mm256_setzero_si256();
            int k = 0;
            for (; k + 4 <= count; k += 4) {
                const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k * 4));
                const __m256i wide = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(pixels, pairUp));
                const __m256i pair = _mm256_permutevar8x32_epi32(
                    _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + k))),
                    spreadWeights);
                sums = _mm256_add_epi32(sums, _mm256_madd_epi16(wide, pair));
            }
            __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
            for (; k + 2 <= count; k += 2) {
                const __m128i pixels = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + k * 4));
                const __m128i wide = _mm_cvtepu8_epi16(_mm_shuffle_epi8(pixels, pairUp));
                int32_t pair;
                std::memcpy(&pair, weights + k, sizeof pair);
                sum = _mm_add_epi32(sum, _mm_madd_epi16(wide, _mm_set1_epi32(pair)));
            }
            if (k < count) {
                int32_t pixel;
                std::memcpy(&pixel, source + k * 4, sizeof pixel);
                const __m128i wide = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(pixel));
                sum = _mm_add_epi32(sum, _mm_mullo_epi32(wide, _mm_set1_epi32(weights[k])));
            }
            // Rounded and clamped to 0–255 as clampToByte does: the two packs saturate.
            const __m128i levels = _mm_srai_epi32(_mm_add_epi32(sum, half), WeightBits);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(levels, levels), levels);
            const int32_t pixel = _mm_cvtsi128_si32(bytes);
            std::memcpy(target + (o - left) * 4, &pixel, sizeof pixel);
        }
    }
}

// The horizontal pass for this CPU.
template <int Bands> auto horizontalPassForCpu()
{
    if constexpr (Bands == 4) {
        if (__builtin_cpu_supports("avx2"))
            return &horizontalPassRgbaAvx2;
    }
    return &horizontalPass<Bands>;
}

// What output row o of a vertical pass reads and where it goes: its
// weights, the first input row its taps read and their count, its row in
// `out` (which holds the rows from `first` on).
struct VerticalTaps {
    const int16_t* weights;
    const uint8_t* top;
    int count;
    uint8_t* target;
};

VerticalTaps verticalTapsOf(Rows in, int origin, OutputRows out, int first, int o, const Taps& taps)
{
    return { taps.weightsOf(o), in.data + taps.firstRead(o, origin) * in.stride, taps.count[size_t(o)],
        out.data + size_t(o - first) * out.stride };
}

// Resamples `rowBytes` bytes of columns into output rows [first, last), which
// are written from out.data on; the taps index the input from row `origin` on.
__attribute__((target_clones("avx2", "default"))) void verticalPass(
    Rows in, int origin, size_t rowBytes, OutputRows out, int first, int last, const Taps& taps)
{
    // Blocks of bytes keep their sums in registers across all taps.
    constexpr size_t Block = 64;
    for (int o = first; o < last; ++o) {
        const auto [weights, top, count, target] = verticalTapsOf(in, origin, out, first, o, taps);
        for (size_t x = 0; x < rowBytes; x += Block) {
            const size_t width = std::min(Block, rowBytes - x);
            int32_t sum[Block] = {};
            for (int k = 0; k < count; ++k) {
                const uint8_t* source = top + size_t(k) * in.stride + x;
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

// verticalPass with AVX-512: the bytes of two input rows side by side, so
// one 16-bit multiply-add takes two taps of 32 columns (the compiler's own
// vectorisation takes one tap with two multiplies). The same integer sums,
// so the same bytes.
__attribute__((target("avx512f,avx512bw"))) void verticalPassAvx512(
    Rows in, int origin, size_t rowBytes, OutputRows out, int first, int last, const Taps& taps)
{
    constexpr size_t Block = 64;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i half = _mm512_set1_epi32(WeightOne / 2);
    for (int o = first; o < last; ++o) {
        const auto [weights, top, count, target] = verticalTapsOf(in, origin, out, first, o, taps);
        for (size_t x = 0; x < rowBytes; x += Block) {
            // The last block of a row reads and writes only its own bytes.
            const __mmask64 columns = rowBytes - x >= Block ? ~__mmask64(0) : (__mmask64(1) << (rowBytes - x)) - 1;
            // Sums of columns 0–3, 4–7, 8–11 and 12–15 of each 16-byte lane.
            __m512i sums[4] = { zero, zero, zero, zero };
            for (int k = 0; k < count; k += 2) {
                const uint8_t* source = top + size_t(k) * in.stride + x;
                const __m512i a = _mm512_maskz_loadu_epi8(columns, source);
                // An odd last tap pairs with itself at weight 0.
                const bool pair = k + 1 < count;
                const __m512i b = pair ? _mm512_maskz_loadu_epi8(columns, source + in.stride) : a;
                const __m512i w = _mm512_set1_epi32(
                    int32_t(uint16_t(weights[k]) | uint32_t(uint16_t(pair ? weights[k + 1] : 0)) << 16));
                const __m512i aLow = _mm512_unpacklo_epi8(a, zero), aHigh = _mm512_unpackhi_epi8(a, zero);
                const __m512i bLow = _mm512_unpacklo_epi8(b, zero), bHigh = _mm512_unpackhi_epi8(b, zero);
                sums[0] = _mm512_add_epi32(sums[0], _mm512_madd_epi16(_mm512_unpacklo_epi16(aLow, bLow), w));
                sums[1] = _mm512_add_epi32(sums[1], _mm512_madd_epi16(_mm512_unpackhi_epi16(aLow, bLow), w));
                sums[2] = _mm512_add_epi32(sums[2], _mm512_madd_epi16(_mm512_unpacklo_epi16(aHigh, bHigh), w));
                sums[3] = _mm512_add_epi32(sums[3], _mm512_madd_epi16(_mm512_unpackhi_epi16(aHigh, bHigh), w));
            }
            for (__m512i& sum : sums)
                sum = _mm512_maskz_srai_epi32(~__mmask16(0), _mm512_add_epi32(sum, half), WeightBits);
            // The packs undo the unpacking's order and saturate as clampToByte clamps.
            const __m512i bytes
                = _mm512_packus_epi16(_mm512_packs_epi32(sums[0], sums[1]), _mm512_packs_epi32(sums[2], sums[3]));
            _mm512_mask_storeu_epi8(target + x, columns, bytes);
        }
    }
}

// The vertical pass for this CPU.
auto verticalPassForCpu()
{
    if (__builtin_cpu_supports("avx512bw"))
        return &verticalPassAvx512;
    return &verticalPass;
}

// The input positions [first, last) that outputs [begin, end) read.
std::pair<int, int> inputSpan(const Taps& taps, int begin, int end)
{
    int first = taps.first[size_t(begin)], last = first;
    for (int o = begin; o < end; ++o) {
        first = std::min(first, taps.first[size_t(o)]);
        last = std::max(last, taps.first[size_t(o)] + taps.count[size_t(o)]);
    }
    return { first, last };
}

template <int Bands>
void resample(const Resampler::Plane& source, int newWidth, int newHeight, const QRect& window, uint8_t* out)
{
    const std::shared_ptr<const Taps> horizontalTaps = tapsFor(source.width, newWidth);
    const std::shared_ptr<const Taps> verticalTaps = tapsFor(source.height, newHeight);
    const Taps& horizontal = *horizontalTaps;
    const Taps& vertical = *verticalTaps;
    const auto horizontalPassHere = horizontalPassForCpu<Bands>();
    const auto verticalPassHere = verticalPassForCpu();
    const int left = window.left(), right = window.right() + 1;
    const int top = window.top(), bottom = window.bottom() + 1;
    const OutputRows target { out, size_t(window.width()) * Bands };
    const auto [firstColumn, lastColumn] = inputSpan(horizontal, left, right);
    // The vertical pass is the cheap, vectorised one: give it the larger image.
    if (newHeight < source.height) {
        const size_t rowBytes = size_t(lastColumn - firstColumn) * Bands;
        const Buffer between(size_t(bottom - top) * rowBytes);
        const Rows in { source.data + size_t(firstColumn) * Bands, size_t(source.stride) };
        parallelRows(bottom - top, [&](int first, int last) {
            verticalPassHere(in, 0, rowBytes, { between.data + size_t(first) * rowBytes, rowBytes }, top + first,
                top + last, vertical);
        });
        parallelRows(bottom - top, [&](int first, int last) {
            horizontalPassHere({ between.data, rowBytes }, firstColumn, first, last, target, left, right, horizontal);
        });
    } else {
        const auto [firstRow, lastRow] = inputSpan(vertical, top, bottom);
        const size_t rowBytes = size_t(right - left) * Bands;
        const Buffer between(size_t(lastRow - firstRow) * rowBytes);
        const Rows in { source.data + size_t(firstRow) * size_t(source.stride), size_t(source.stride) };
        parallelRows(lastRow - firstRow, [&](int first, int last) {
            horizontalPassHere(in, 0, first, last, { between.data, rowBytes }, left, right, horizontal);
        });
        parallelRows(bottom - top, [&](int first, int last) {
            verticalPassHere({ between.data, rowBytes }, firstRow, rowBytes,
                { target.data + size_t(first) * target.stride, target.stride }, top + first, top + last, vertical);
        });
    }
}

} // namespace

namespace Resampler {

QByteArray scale(const Plane& source, int newWidth, int newHeight, const QRect& window)
{
    if (!source.data || source.width <= 0 || source.height <= 0 || newWidth <= 0 || newHeight <= 0
        || (source.bands != 1 && source.bands != 4) || source.stride < qsizetype(source.width) * source.bands
        || window.isEmpty() || !QRect(0, 0, newWidth, newHeight).contains(window))
        return {};
    QByteArray result(qsizetype(window.width()) * window.height() * source.bands, Qt::Uninitialized);
    adviseHugePages(result.data(), size_t(result.size()));
    auto* out = reinterpret_cast<uint8_t*>(result.data());
    if (source.bands == 4)
        resample<4>(source, newWidth, newHeight, window, out);
    else
        resample<1>(source, newWidth, newHeight, window, out);
    return result;
}

QByteArray scale(const QByteArray& source, int width, int height, int bands, int newWidth, int newHeight)
{
    if (width <= 0 || height <= 0 || source.size() < qsizetype(width) * height * bands)
        return {};
    const Plane plane { reinterpret_cast<const uchar*>(source.constData()), width, height, bands,
        qsizetype(width) * bands };
    return scale(plane, newWidth, newHeight, QRect(0, 0, newWidth, newHeight));
}

} // namespace Resampler
