// One erase pass: crop around the painted box, scale to the network's size,
// run it, scale the answer back and blend it in under the soft mask.

#include "erase/Inpainter.h"

#include "image/HugePages.h"
#include "image/MaskRows.h"
#include "image/ParallelRows.h"
#include "image/Resampler.h"
#include "network/Lama.h"

#include <QCoreApplication>
#include <QRect>

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>

namespace {

// The crop is this much larger than the painted box, so the network sees
// enough of the surroundings.
constexpr double CropFactor = 1.8;
// Scaled mask values above this take part in the network mask.
constexpr uchar MaskThreshold = 10;
// The network fills this many working pixels beyond the stroke on every side.
constexpr int DilationRadius = 3;
// Gain on the soft mask in the blend: values of 170 and more replace fully.
constexpr float BlendGain = 1.5f;

struct Box {
    qint64 minX, maxX, minY, maxY;
};

struct Crop {
    qint64 x0, y0, width, height;
};

// Whether a row holds any painted byte; reads whole words, as most rows of a
// large photo are blank.
bool rowHasPaint(const uchar* row, qint64 width)
{
    quint64 any = 0;
    qint64 x = 0;
    for (; x + 8 <= width; x += 8) {
        quint64 word;
        std::memcpy(&word, row + x, sizeof word);
        any |= word;
    }
    for (; x < width; ++x)
        any |= row[x];
    return any != 0;
}

// The smallest box holding every painted byte of rows [first, last); maxX
// is -1 when they hold none.
Box paintedBoxOfRows(const uchar* bytes, qint64 width, qint64 height, qint64 first, qint64 last)
{
    Box box { width, -1, height, -1 };
    for (qint64 y = first; y < last; ++y) {
        const uchar* row = bytes + y * width;
        if (!rowHasPaint(row, width))
            continue;
        const auto [left, right] = paintedSpan(row, width);
        box.minX = std::min(box.minX, left);
        box.maxX = std::max(box.maxX, right);
        box.minY = std::min(box.minY, y);
        box.maxY = y;
    }
    return box;
}

// The smallest box holding every painted byte, or none when nothing is painted.
std::optional<Box> paintedBox(const QByteArray& mask, qint64 width, qint64 height)
{
    Box box { width, -1, height, -1 };
    std::mutex mutex;
    const auto* bytes = reinterpret_cast<const uchar*>(mask.constData());
    parallelRows(int(height), [&](int first, int last) {
        const Box part = paintedBoxOfRows(bytes, width, height, first, last);
        if (part.maxX < 0)
            return;
        std::lock_guard lock(mutex);
        box.minX = std::min(box.minX, part.minX);
        box.maxX = std::max(box.maxX, part.maxX);
        box.minY = std::min(box.minY, part.minY);
        box.maxY = std::max(box.maxY, part.maxY);
    });
    if (box.maxX < 0)
        return std::nullopt;
    return box;
}

// A crop of at least 512 pixels a side, centred on the box, inside the photo.
Crop cropAround(const Box& box, qint64 width, qint64 height)
{
    const qint64 boxWidth = box.maxX - box.minX + 1;
    const qint64 boxHeight = box.maxY - box.minY + 1;
    const qint64 side
        = std::max(qint64(double(std::max(boxWidth, boxHeight)) * CropFactor), qint64(Inpainter::workingSize));
    Crop crop { 0, 0, std::min(side, width), std::min(side, height) };
    crop.x0 = std::max(std::min((box.minX + box.maxX) / 2 - crop.width / 2, width - crop.width), qint64(0));
    crop.y0 = std::max(std::min((box.minY + box.maxY) / 2 - crop.height / 2, height - crop.height), qint64(0));
    return crop;
}

// Copies the crop's rows out of a plane of `channels` bytes per pixel.
QByteArray cut(const QByteArray& plane, qint64 width, const Crop& crop, int channels)
{
    QByteArray out(qsizetype(crop.width * crop.height * channels), Qt::Uninitialized);
    adviseHugePages(out.data(), size_t(out.size()));
    const qint64 rowBytes = crop.width * channels;
    for (qint64 r = 0; r < crop.height; ++r)
        std::memcpy(out.data() + r * rowBytes, plane.constData() + ((crop.y0 + r) * width + crop.x0) * channels,
            size_t(rowBytes));
    return out;
}

// The crop of a plane of `channels` bytes per pixel, in place.
Resampler::Plane planeOf(const QByteArray& plane, qint64 width, const Crop& crop, int channels)
{
    const auto* bytes = reinterpret_cast<const uchar*>(plane.constData());
    return { bytes + (crop.y0 * width + crop.x0) * channels, int(crop.width), int(crop.height), channels,
        qsizetype(width * channels) };
}

QByteArray scaled(const Resampler::Plane& source, int newWidth, int newHeight, const QRect& window)
{
    QByteArray result = Resampler::scale(source, newWidth, newHeight, window);
    if (result.isEmpty())
        throw LamaError { QCoreApplication::translate("Kestro", "Couldn't scale the picture.") };
    return result;
}

QByteArray networkMask(QByteArray mask)
{
    for (char& byte : mask)
        byte = uchar(byte) > MaskThreshold ? char(255) : char(0);
    return Inpainter::dilate(mask, Inpainter::workingSize, Inpainter::workingSize, DilationRadius);
}

bool isWorkingSize(const Crop& crop)
{
    return crop.width == Inpainter::workingSize && crop.height == Inpainter::workingSize;
}

// The network's picture and mask for a crop, scaled to the working size
// where it differs.
struct NetworkInput {
    QByteArray picture;
    QByteArray mask;
};

NetworkInput networkInput(const PixelImage& image, const QByteArray& mask, const Crop& crop)
{
    if (isWorkingSize(crop))
        return { cut(image.data, image.width, crop, 4), networkMask(cut(mask, image.width, crop, 1)) };
    const int n = Inpainter::workingSize;
    const QRect whole(0, 0, n, n);
    return { scaled(planeOf(image.data, image.width, crop, 4), n, n, whole),
        networkMask(scaled(planeOf(mask, image.width, crop, 1), n, n, whole)) };
}

// A private copy of the photo's bytes for the result.
QByteArray copyOf(const PixelImage& image)
{
    QByteArray copy(image.data.size(), Qt::Uninitialized);
    adviseHugePages(copy.data(), size_t(copy.size()));
    // The threads copy (and fault in) their own slices side by side, sharing
    // the workers with the scaling that runs beside the copy.
    const qsizetype rowBytes = qsizetype(image.width) * 4;
    parallelRows(int(image.height), [&](int first, int last) {
        std::memcpy(copy.data() + first * rowBytes, image.data.constData() + first * rowBytes,
            size_t((last - first) * rowBytes));
    });
    return copy;
}

// The blend weight of every soft-mask value: the gained value, smoothed.
const std::array<float, 256>& blendWeights()
{
    static const std::array<float, 256> weights = [] {
        std::array<float, 256> table {};
        for (int m = 0; m < 256; ++m) {
            const float t = std::min(float(m) / 255.0f * BlendGain, 1.0f);
            table[size_t(m)] = t * t * (3.0f - 2.0f * t);
        }
        return table;
    }();
    return weights;
}

// Blends `count` pixels of a row: the photo's bytes `row`, the soft mask and
// the network's answer, by the weights of the mask values.
void blendPixels(uchar* row, const uchar* mask, const uchar* source, qint64 count, const float* weightOf)
{
    for (qint64 c = 0; c < count; ++c) {
        if (mask[c] == 0)
            continue;
        const float w = weightOf[mask[c]];
        for (int channel = 0; channel < 3; ++channel) {
            uchar& target = row[c * 4 + channel];
            const float v = (1.0f - w) * float(target) + w * float(source[c * 4 + channel]) + 0.5f;
            target = uchar(std::clamp(v, 0.0f, 255.0f));
        }
    }
}

// blendPixels with AVX2, eight pixels at a time: the same float operations
// in the same order (AVX2 alone fuses no multiply-add), so the same bytes.
// An unpainted pixel's weight is 0, which gives its own value back.
__attribute__((target("avx2"))) void blendPixelsAvx2(
    uchar* row, const uchar* mask, const uchar* source, qint64 count, const float* weightOf)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 top = _mm256_set1_ps(255.0f);
    const __m256i lowByte = _mm256_set1_epi32(0xff);
    const __m256i alpha = _mm256_set1_epi32(int(0xff000000u));
    qint64 c = 0;
    for (; c + 8 <= count; c += 8) {
        quint64 painted;
        std::memcpy(&painted, mask + c, sizeof painted);
        if (painted == 0)
            continue;
        const __m256i values = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + c)));
        const __m256 w = _mm256_i32gather_ps(weightOf, values, 4);
        const __m256 keep = _mm256_sub_ps(one, w);
        const __m256i photo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c * 4));
        const __m256i answer = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + c * 4));
        __m256i result = _mm256_and_si256(photo, alpha);
        for (int channel = 0; channel < 3; ++channel) {
            const __m256 t = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(photo, 8 * channel), lowByte));
            const __m256 a = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(answer, 8 * channel), lowByte));
            const __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(keep, t), _mm256_mul_ps(w, a)), half);
            const __m256i level = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, zero), top));
            result = _mm256_or_si256(result, _mm256_slli_epi32(level, 8 * channel));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + c * 4), result);
    }
    blendPixels(row + c * 4, mask + c, source + c * 4, count - c, weightOf);
}

// Blends the network's answer for `area` (photo pixels, its rows packed in
// `output`) into the photo's bytes under the soft mask; alpha and unpainted
// pixels stay as they were.
void blend(QByteArray& photo, qint64 width, const QByteArray& softMask, const QRect& area, const QByteArray& output)
{
    uchar* pixels = reinterpret_cast<uchar*>(photo.data());
    const auto* weights = reinterpret_cast<const uchar*>(softMask.constData());
    const auto* answer = reinterpret_cast<const uchar*>(output.constData());
    const float* weightOf = blendWeights().data();
    const auto blendHere = __builtin_cpu_supports("avx2") ? &blendPixelsAvx2 : &blendPixels;
    parallelRows(area.height(), [&](int first, int last) {
        for (qint64 r = first; r < last; ++r) {
            const qint64 offset = (area.top() + r) * width + area.left();
            blendHere(pixels + offset * 4, weights + offset, answer + r * area.width() * 4, area.width(), weightOf);
        }
    });
}

// The crop around a painted box, at the network's size; the photo and the
// mask are kept for the blend.
Inpainter::Prepared prepareBox(PixelImage image, QByteArray mask, const Box& box)
{
    const Crop crop = cropAround(box, image.width, image.height);
    NetworkInput input = networkInput(image, mask, crop);
    const QRect painted(QPoint(int(box.minX), int(box.minY)), QPoint(int(box.maxX), int(box.maxY)));
    const QRect cropRect(int(crop.x0), int(crop.y0), int(crop.width), int(crop.height));
    return { std::move(image), std::move(mask), painted, cropRect, std::move(input.picture), std::move(input.mask) };
}

} // namespace

namespace Inpainter {

std::optional<QRect> paintedRect(const QByteArray& mask, qint64 width, qint64 height)
{
    const std::optional<Box> box = paintedBox(mask, width, height);
    if (!box)
        return std::nullopt;
    return QRect(QPoint(int(box->minX), int(box->minY)), QPoint(int(box->maxX), int(box->maxY)));
}

PixelImage run(const PixelImage& image, const QByteArray& mask, const LamaNetwork& model)
{
    if (image.height == 0)
        return image;
    const std::optional<Box> box = paintedBox(mask, image.width, image.height);
    if (!box)
        return image;
    // The result's copy of the photo is made beside the scaling and done
    // before the forward: beside the forward it held up the network's
    // threads, a forward on 15 cores then taking 30–40 ms longer.
    std::future<QByteArray> pixels = std::async(std::launch::async, [&image] { return copyOf(image); });
    Prepared prepared = prepareBox(image, mask, *box);
    prepared.image = PixelImage(image.width, image.height, pixels.get());
    const QByteArray output = predict(prepared, model);
    // From here on the forward's threads, still spinning, do the row work.
    const RowsOnOpenMpThreads onForwardThreads;
    return finish(std::move(prepared), output);
}

Prepared prepare(PixelImage image, QByteArray mask)
{
    const std::optional<Box> box = image.height == 0 ? std::nullopt : paintedBox(mask, image.width, image.height);
    if (!box)
        return Prepared { std::move(image), std::move(mask), {}, {}, {}, {} };
    return prepareBox(std::move(image), std::move(mask), *box);
}

QByteArray predict(const Prepared& prepared, const LamaNetwork& model)
{
    if (prepared.painted.isEmpty())
        return {};
    return Lama::predict(model, prepared.picture, prepared.networkMask);
}

PixelImage finish(Prepared prepared, const QByteArray& answer)
{
    if (prepared.painted.isEmpty())
        return std::move(prepared.image);
    PixelImage& image = prepared.image;
    const QRect& cropRect = prepared.crop;
    // Where the crop was scaled, the answer is scaled back only where the
    // mask is painted, inside the box.
    QRect area = cropRect;
    QByteArray output = answer;
    if (cropRect.size() != QSize(workingSize, workingSize)) {
        area = prepared.painted & cropRect;
        const int n = workingSize;
        const Resampler::Plane plane { reinterpret_cast<const uchar*>(answer.constData()), n, n, 4, n * 4 };
        output = scaled(plane, cropRect.width(), cropRect.height(), area.translated(-cropRect.topLeft()));
    }
    blend(image.data, image.width, prepared.mask, area, output);
    return std::move(image);
}

QByteArray dilate(const QByteArray& plane, int w, int h, int r)
{
    if (h == 0)
        return plane;
    const auto* in = reinterpret_cast<const uchar*>(plane.constData());
    QByteArray horizontal(qsizetype(w) * h, Qt::Uninitialized);
    auto* tmp = reinterpret_cast<uchar*>(horizontal.data());
    // Each row takes the largest of itself and its shifts by up to r, so the
    // loops run over whole rows (vectorised).
    for (int y = 0; y < h; ++y) {
        const uchar* source = in + qsizetype(y) * w;
        uchar* row = tmp + qsizetype(y) * w;
        std::memcpy(row, source, size_t(w));
        for (int d = 1; d <= std::min(r, w - 1); ++d) {
            for (int x = d; x < w; ++x)
                row[x] = std::max(row[x], source[x - d]);
            for (int x = 0; x + d < w; ++x)
                row[x] = std::max(row[x], source[x + d]);
        }
    }
    QByteArray result(qsizetype(w) * h, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(result.data());
    // Row by row, so the vertical pass reads memory in order.
    for (int y = 0; y < h; ++y) {
        uchar* row = out + qsizetype(y) * w;
        std::memset(row, 0, size_t(w));
        for (int k = std::max(0, y - r); k <= std::min(h - 1, y + r); ++k) {
            const uchar* source = tmp + qsizetype(k) * w;
            for (int x = 0; x < w; ++x)
                row[x] = std::max(row[x], source[x]);
        }
    }
    return result;
}

Outcome attempt(const PixelImage& image, const QByteArray& mask, const LamaNetwork& model)
{
    PixelImage result;
    if (std::optional<QString> failure = failureOf([&] { result = run(image, mask, model); }))
        return std::move(*failure);
    return result;
}

std::optional<QString> failureOf(const std::function<void()>& step)
{
    try {
        step();
        return std::nullopt;
    } catch (const LamaError& error) {
        return error.message;
    } catch (const std::exception& error) {
        // The C++ library words its errors (those of the system) in the locale's encoding.
        if (const QString text = QString::fromLocal8Bit(error.what()); !text.isEmpty())
            return text;
    } catch (...) { }
    return QCoreApplication::translate("Kestro", "An unknown error occurred.");
}

} // namespace Inpainter
