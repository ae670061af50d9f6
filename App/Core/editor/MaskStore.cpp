// The brush mask and its display overlay: stamping soft round dabs along a
// stroke, removing paint, and keeping count of painted bytes so the store
// knows when paint is left. The box an erase crops around is found by
// Inpainter::paintedRect, not here.

#include "editor/MaskStore.h"

#include "image/MaskRows.h"
#include "image/PixelImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// The overlay colour of every mask byte, as four premultiplied bytes in memory
// order, so stamps and set() write a pixel with one table look-up.
const std::array<quint32, 256>& overlayTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> colours {};
        for (int g = 0; g < 256; ++g) {
            uchar rgba[4];
            MaskStore::overlayColour(uchar(g), rgba);
            std::memcpy(&colours[size_t(g)], rgba, 4);
        }
        return colours;
    }();
    return table;
}

// The soft disc's value at distance d: 255 inside the core, the falling
// smoothstep across the soft edge, 0 from the outer radius on.
int discValue(float d, float r, float inner, float soft)
{
    if (d <= inner)
        return 255;
    if (d >= r)
        return 0;
    const float t = (d - inner) / soft;
    return int((1.0f - t * t * (3.0f - 2.0f * t)) * 255.0f);
}

} // namespace

MaskStore::MaskStore(qint64 width, qint64 height)
    : m_width(width)
    , m_height(height)
    , m_blank(qsizetype(width * height), '\0')
    , m_gray(m_blank)
    , m_overlay(new uchar[size_t(width * height * 4)]())
    // The image frees the bytes with its last copy, so a copy that a view
    // still holds after the next import never points at freed memory.
    , m_overlayImage(
          m_overlay, int(width), int(height), int(width * 4), QImage::Format_RGBA8888_Premultiplied,
          [](void* bytes) { delete[] static_cast<uchar*>(bytes); }, m_overlay)
{
    m_overlayImage.setColorSpace(sRGB());
}

MaskStore::~MaskStore()
{
    // An empty store has no image to hand its bytes to.
    if (m_overlayImage.isNull())
        delete[] m_overlay;
}

void MaskStore::overlayColour(uchar g, uchar* rgba)
{
    const float a = float(g) * 0.6f;
    rgba[0] = uchar(int(a));
    rgba[1] = uchar(int(a * 0.15f));
    rgba[2] = uchar(int(a * 0.25f));
    rgba[3] = uchar(int(a));
}

bool MaskStore::set(const QByteArray& bytes)
{
    if (bytes.size() != m_width * m_height)
        return false;
    m_gray = bytes;
    const auto& table = overlayTable();
    const auto* gray = reinterpret_cast<const uchar*>(m_gray.constData());
    qint64 nonZero = 0;
    // Only the painted box needs clearing later, not the whole photo.
    QRect painted;
    for (qint64 y = 0; y < m_height; ++y) {
        const uchar* row = gray + y * m_width;
        uchar* overlay = m_overlay + y * m_width * 4;
        qint64 rowNonZero = 0;
        for (qint64 x = 0; x < m_width; ++x) {
            std::memcpy(overlay + x * 4, &table[row[x]], 4);
            rowNonZero += row[x] != 0;
        }
        if (rowNonZero == 0)
            continue;
        nonZero += rowNonZero;
        const auto [first, last] = paintedSpan(row, m_width);
        painted |= QRect(int(first), int(y), int(last - first + 1), 1);
    }
    m_nonZero = nonZero;
    m_hasPaint = nonZero > 0;
    m_written = painted;
    return true;
}

void MaskStore::clear()
{
    m_gray = m_blank;
    for (int y = m_written.top(); y <= m_written.bottom(); ++y)
        std::memset(m_overlay + (qint64(y) * m_width + m_written.left()) * 4, 0, size_t(m_written.width()) * 4);
    m_written = QRect();
    m_nonZero = 0;
    m_hasPaint = false;
}

QRect MaskStore::discBox(float cx, float cy, float r) const
{
    // Clamped before the conversion to int, so far-away points stay defined.
    const auto clampTo = [](float v, qint64 last) { return qint64(std::clamp(v, -1.0f, float(last + 1))); };
    const qint64 x0 = std::max<qint64>(0, clampTo(std::floor(cx - r), m_width));
    const qint64 x1 = std::min<qint64>(m_width - 1, clampTo(std::ceil(cx + r), m_width));
    const qint64 y0 = std::max<qint64>(0, clampTo(std::floor(cy - r), m_height));
    const qint64 y1 = std::min<qint64>(m_height - 1, clampTo(std::ceil(cy + r), m_height));
    if (x1 < x0 || y1 < y0)
        return {};
    return QRect(int(x0), int(y0), int(x1 - x0 + 1), int(y1 - y0 + 1));
}

QRect MaskStore::stamp(QPointF point, double radius, double feather)
{
    return paintDisc(point, radius, feather, /*removing=*/false);
}

QRect MaskStore::unstamp(QPointF point, double radius, double feather)
{
    return paintDisc(point, radius, feather, /*removing=*/true);
}

QRect MaskStore::paintDisc(QPointF point, double radius, double feather, bool removing)
{
    const float cx = float(point.x());
    const float cy = float(point.y());
    const float r = float(radius);
    const QRect box = discBox(cx, cy, r);
    if (box.isEmpty())
        return box;
    const float soft = float(std::max(radius * feather, 1.0));
    const float inner = r - soft;
    m_written |= box;

    const auto& table = overlayTable();
    // The bytes may be shared with an undo record: detach only when a byte
    // really changes, and then once for the whole stamp.
    const uchar* read = reinterpret_cast<const uchar*>(m_gray.constData());
    uchar* write = nullptr;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const float dy = float(y) + 0.5f - cy;
        // Outside the disc's chord of this row every value is 0, which
        // changes no byte either way; a pixel of margin keeps rounding out.
        if (std::fabs(dy) >= r)
            continue;
        const float half = std::sqrt(r * r - dy * dy);
        const int first = std::max(box.left(), int(std::floor(cx - half - 0.5f)) - 1);
        const int last = std::min(box.right(), int(std::ceil(cx + half - 0.5f)) + 1);
        for (int x = first; x <= last; ++x) {
            const float dx = float(x) + 0.5f - cx;
            const int a = discValue(std::sqrt(dy * dy + dx * dx), r, inner, soft);
            const qint64 i = qint64(y) * m_width + x;
            const int old = read[i];
            const int v = removing ? std::min(old, 255 - a) : std::max(old, a);
            if (v == old)
                continue;
            if (!write) {
                write = reinterpret_cast<uchar*>(m_gray.data());
                read = write;
            }
            write[i] = uchar(v);
            std::memcpy(m_overlay + i * 4, &table[size_t(v)], 4);
            m_nonZero += (v != 0) - (old != 0);
        }
    }
    // A stamp that reaches the mask counts as paint even when no byte rose;
    // removing paint reports what is left.
    m_hasPaint = removing ? m_nonZero > 0 : true;
    return box;
}
