// The passes of an erase brought to a photo of any size, one after another,
// each through Inpainter on the result of the pass before.

#include "erase/EraseReplay.h"

#include "image/MaskRows.h"
#include "image/Resampler.h"

#include <QCoreApplication>
#include <QRect>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// Pixels beyond the paint that a filter tap still reaches, with a pixel of
// margin: Catmull-Rom reads two input pixels on each side when enlarging;
// Lanczos3 spans three output pixels when reducing, its taps spread over as
// many more input pixels as the factor.
constexpr qint64 FilterReach = 4;

// The output span [first, last] that input pixels [from, to] of `inSize`
// can reach at `outSize`, clipped to the output.
std::pair<qint64, qint64> reach(qint64 from, qint64 to, qint64 inSize, qint64 outSize)
{
    const double scale = double(outSize) / double(inSize);
    // In output pixels; at least the filter's own width when reducing.
    const double margin = double(FilterReach) * std::max(scale, 1.0);
    const auto first = qint64(std::floor(double(from) * scale - margin));
    // The right edge of pixel `to` is at to + 1.
    const auto last = qint64(std::ceil(double(to + 1) * scale + margin));
    return { std::max<qint64>(first, 0), std::min<qint64>(last, outSize - 1) };
}

// Where stored pixel (x, y) of a width × height grid lies once turned
// upright by an EXIF orientation.
QPoint turned(int orientation, qint64 x, qint64 y, qint64 width, qint64 height)
{
    switch (orientation) {
    case 2:
        return QPoint(int(width - 1 - x), int(y));
    case 3:
        return QPoint(int(width - 1 - x), int(height - 1 - y));
    case 4:
        return QPoint(int(x), int(height - 1 - y));
    case 5:
        return QPoint(int(y), int(x));
    case 6:
        return QPoint(int(height - 1 - y), int(x));
    case 7:
        return QPoint(int(height - 1 - y), int(width - 1 - x));
    case 8:
        return QPoint(int(y), int(width - 1 - x));
    default:
        return QPoint(int(x), int(y));
    }
}

bool turnsAQuarter(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// The orientation that undoes `orientation`: the two quarter turns swap.
int undoing(int orientation)
{
    if (orientation == 6)
        return 8;
    if (orientation == 8)
        return 6;
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// `mask` with every pixel moved as `orientation` moves it; only its box is touched.
EraseReplay::KeptMask turn(const EraseReplay::KeptMask& mask, int orientation)
{
    if (orientation <= 1 || orientation > 8)
        return mask;
    EraseReplay::KeptMask result = mask;
    if (turnsAQuarter(orientation))
        std::swap(result.width, result.height);
    if (mask.box.isEmpty() || mask.bytes.size() < qsizetype(mask.box.width()) * mask.box.height()) {
        result.box = QRect();
        result.bytes.clear();
        return result;
    }
    const QPoint a = turned(orientation, mask.box.left(), mask.box.top(), mask.width, mask.height);
    const QPoint b = turned(orientation, mask.box.right(), mask.box.bottom(), mask.width, mask.height);
    result.box = QRect(
        QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
    const int boxWidth = result.box.width();
    result.bytes = QByteArray(mask.bytes.size(), '\0');
    for (int r = 0; r < mask.box.height(); ++r) {
        const char* row = mask.bytes.constData() + qsizetype(r) * mask.box.width();
        for (int c = 0; c < mask.box.width(); ++c) {
            const QPoint to = turned(orientation, mask.box.left() + c, mask.box.top() + r, mask.width, mask.height)
                - result.box.topLeft();
            result.bytes[qsizetype(to.y()) * boxWidth + to.x()] = row[c];
        }
    }
    return result;
}

QString unscalableMask()
{
    return QCoreApplication::translate("Kestro", "Couldn't scale the mask to the photo.");
}

} // namespace

namespace EraseReplay {

KeptMask upright(const KeptMask& stored, int orientation)
{
    return turn(stored, orientation);
}

KeptMask stored(const KeptMask& upright, int orientation)
{
    return turn(upright, undoing(orientation));
}

Outcome run(const PixelImage& photo, int orientation, const QList<KeptMask>& passes, const LamaNetwork& network,
    const Watch& watch)
{
    std::vector<Pass> turned;
    turned.reserve(size_t(passes.size()));
    for (const KeptMask& pass : passes)
        turned.push_back(restore(upright(pass, orientation)));
    return run(photo, turned, network, watch);
}

KeptMask keep(const QByteArray& mask, qint64 width, qint64 height)
{
    KeptMask kept { width, height, QRect(), QByteArray(), QByteArray() };
    if (mask.size() < width * height)
        return kept;
    const std::optional<QRect> painted = Inpainter::paintedRect(mask, width, height);
    if (!painted)
        return kept;
    kept.box = *painted;
    kept.bytes.resize(qsizetype(painted->width()) * painted->height());
    for (int r = 0; r < painted->height(); ++r)
        std::memcpy(kept.bytes.data() + qsizetype(r) * painted->width(),
            mask.constData() + (qint64(painted->top()) + r) * width + painted->left(), size_t(painted->width()));
    return kept;
}

Pass restore(const KeptMask& kept)
{
    // Zero-filled because the loop below writes only the box; the rest must read as unpainted.
    Pass pass { QByteArray(qsizetype(kept.width * kept.height), '\0'), kept.width, kept.height };
    if (kept.box.isEmpty() || kept.bytes.size() < qsizetype(kept.box.width()) * kept.box.height())
        return pass;
    for (int r = 0; r < kept.box.height(); ++r)
        std::memcpy(pass.mask.data() + (qint64(kept.box.top()) + r) * kept.width + kept.box.left(),
            kept.bytes.constData() + qsizetype(r) * kept.box.width(), size_t(kept.box.width()));
    return pass;
}

QByteArray maskAt(const Pass& pass, qint64 width, qint64 height)
{
    if (pass.width == width && pass.height == height)
        return pass.mask;
    if (pass.width <= 0 || pass.height <= 0 || pass.mask.size() < pass.width * pass.height || width <= 0 || height <= 0
        || width > INT_MAX || height > INT_MAX)
        return {};
    // An all-zero mask of full size means no paint, while an empty array means failure; run()
    // relies on the difference.
    QByteArray scaled(qsizetype(width * height), '\0');
    const std::optional<QRect> painted = Inpainter::paintedRect(pass.mask, pass.width, pass.height);
    if (!painted)
        return scaled;
    const auto [left, right] = reach(painted->left(), painted->right(), pass.width, width);
    const auto [top, bottom] = reach(painted->top(), painted->bottom(), pass.height, height);
    // QRect built from two corners includes both, matching the inclusive ends from reach(): 192 to
    // 228 is 37 columns.
    const QRect window { QPoint(int(left), int(top)), QPoint(int(right), int(bottom)) };
    const Resampler::Plane source { reinterpret_cast<const uchar*>(pass.mask.constData()), int(pass.width),
        int(pass.height), 1, qsizetype(pass.width) };
    const QByteArray part = Resampler::scale(source, int(width), int(height), window);
    // The copy below reads exactly window-sized rows, so a result of another size, including an
    // empty one, counts as failure.
    if (part.size() != qsizetype(window.width()) * window.height())
        return {};
    for (int r = 0; r < window.height(); ++r)
        std::memcpy(scaled.data() + (qint64(window.top()) + r) * width + window.left(),
            part.constData() + qsizetype(r) * window.width(), size_t(window.width()));
    return scaled;
}

Outcome run(const PixelImage& photo, const std::vector<Pass>& passes, const LamaNetwork& network, const Watch& watch)
{
    PixelImage result = photo;
    const int count = int(passes.size());
    for (int index = 0; index < count; ++index) {
        if (watch.cancelled && watch.cancelled())
            return Cancelled {};
        if (watch.startingPass)
            watch.startingPass(index, count);
        const QByteArray mask = maskAt(passes[size_t(index)], result.width, result.height);
        if (mask.isEmpty() && result.width * result.height > 0)
            return unscalableMask();
        Inpainter::Outcome outcome = Inpainter::attempt(result, mask, network);
        if (auto* failure = std::get_if<QString>(&outcome))
            return std::move(*failure);
        result = std::get<PixelImage>(std::move(outcome));
    }
    return result;
}

std::variant<Inpainter::Prepared, QString> preparePass(PixelImage photo, int orientation, const KeptMask& pass)
{
    const qint64 width = photo.width;
    const qint64 height = photo.height;
    QByteArray mask = maskAt(restore(upright(pass, orientation)), width, height);
    if (mask.isEmpty() && width * height > 0)
        return unscalableMask();
    Inpainter::Prepared prepared;
    if (const std::optional<QString> failure
        = Inpainter::failureOf([&] { prepared = Inpainter::prepare(std::move(photo), std::move(mask)); }))
        return *failure;
    return prepared;
}

} // namespace EraseReplay
