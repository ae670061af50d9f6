#include "Inpainter.h"

#include "HugePages.h"
#include "Lama.h"
#include "ParallelRows.h"
#include "Resampler.h"

#include <QCoreApplication>
#include <QRect>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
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

// The smallest box holding every painted byte, or none when nothing is painted.
std::optional<Box> paintedBox(const QByteArray& mask, qint64 width, qint64 height)
{
    Box box { width, -1, height, -1 };
    const auto* bytes = reinterpret_cast<const uchar*>(mask.constData());
    for (qint64 y = 0; y < height; ++y) {
        const uchar* row = bytes + y * width;
        if (!rowHasPaint(row, width))
            continue;
        qint64 first = 0;
        while (row[first] == 0)
            ++first;
        qint64 last = width - 1;
        while (row[last] == 0)
            --last;
        box.minX = std::min(box.minX, first);
        box.maxX = std::max(box.maxX, last);
        box.minY = std::min(box.minY, y);
        box.maxY = y;
    }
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

// A private copy of the photo's bytes for the result.
QByteArray copyOf(const PixelImage& image)
{
    QByteArray copy(image.data.size(), Qt::Uninitialized);
    adviseHugePages(copy.data(), size_t(copy.size()));
    // A few threads copy (and fault in) their own slices side by side.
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

// Blends the network's answer for `area` (photo pixels, its rows packed in
// `output`) into the photo's bytes under the soft mask; alpha and unpainted
// pixels stay as they were.
void blend(QByteArray& photo, qint64 width, const QByteArray& softMask, const QRect& area, const QByteArray& output)
{
    uchar* pixels = reinterpret_cast<uchar*>(photo.data());
    const auto* weights = reinterpret_cast<const uchar*>(softMask.constData());
    const auto* answer = reinterpret_cast<const uchar*>(output.constData());
    const std::array<float, 256>& weightOf = blendWeights();
    parallelRows(area.height(), [&](int first, int last) {
        for (qint64 r = first; r < last; ++r) {
            const qint64 offset = (area.top() + r) * width + area.left();
            uchar* row = pixels + offset * 4;
            const uchar* mask = weights + offset;
            const uchar* source = answer + r * area.width() * 4;
            for (qint64 c = 0; c < area.width(); ++c) {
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
    });
}

} // namespace

namespace Inpainter {

PixelImage run(const PixelImage& image, const QByteArray& mask, const LamaNetwork& model)
{
    if (image.height == 0)
        return image;
    const std::optional<Box> box = paintedBox(mask, image.width, image.height);
    if (!box)
        return image;
    const Crop crop = cropAround(*box, image.width, image.height);
    // The result's copy of the photo is made while the network works.
    std::future<QByteArray> pixels = std::async(std::launch::async, [&image] { return copyOf(image); });

    // The answer is only used where the mask is painted, inside the box.
    const QRect cropRect(int(crop.x0), int(crop.y0), int(crop.width), int(crop.height));
    const QRect painted
        = QRect(QPoint(int(box->minX), int(box->minY)), QPoint(int(box->maxX), int(box->maxY))) & cropRect;
    const int n = Inpainter::workingSize;
    // The network's answer and the photo pixels it covers.
    QByteArray output;
    QRect area = painted;
    if (crop.width == n && crop.height == n) {
        const QByteArray input = cut(image.data, image.width, crop, 4);
        output = Lama::predict(model, input, networkMask(cut(mask, image.width, crop, 1)));
        area = cropRect;
    } else {
        const QRect whole(0, 0, n, n);
        const QByteArray input = scaled(planeOf(image.data, image.width, crop, 4), n, n, whole);
        const QByteArray inputMask = scaled(planeOf(mask, image.width, crop, 1), n, n, whole);
        const QByteArray answer = Lama::predict(model, input, networkMask(inputMask));
        const Resampler::Plane answerPlane { reinterpret_cast<const uchar*>(answer.constData()), n, n, 4, n * 4 };
        output = scaled(answerPlane, int(crop.width), int(crop.height), painted.translated(-cropRect.topLeft()));
    }
    QByteArray result = pixels.get();
    blend(result, image.width, mask, area, output);
    return PixelImage(image.width, image.height, result);
}

QByteArray dilate(const QByteArray& plane, int w, int h, int r)
{
    if (h == 0)
        return plane;
    const auto* in = reinterpret_cast<const uchar*>(plane.constData());
    QByteArray horizontal(qsizetype(w) * h, Qt::Uninitialized);
    auto* tmp = reinterpret_cast<uchar*>(horizontal.data());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uchar largest = 0;
            for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k)
                largest = std::max(largest, in[y * w + k]);
            tmp[y * w + x] = largest;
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
    try {
        return run(image, mask, model);
    } catch (const LamaError& error) {
        return error.message;
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace Inpainter
