#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QtGlobal>

// The brush mask of the open photo, one byte per pixel (0 not painted, 255
// fully painted, between: the soft edge), with a premultiplied RGBA overlay
// kept in step for display. GUI thread only.
class MaskStore {
public:
    MaskStore(qint64 width, qint64 height);
    ~MaskStore();
    MaskStore(const MaskStore&) = delete;
    MaskStore& operator=(const MaskStore&) = delete;

    qint64 width() const { return m_width; }
    qint64 height() const { return m_height; }
    // A copy shares the bytes until the store next writes them.
    const QByteArray& gray() const { return m_gray; }
    bool hasPaint() const { return m_hasPaint; }
    // The overlay as an image over the bytes the store writes (no copy); a
    // copy of the image keeps them alive after the store is gone.
    const QImage& overlay() const { return m_overlayImage; }

    // Takes `bytes` as the mask; false, changing nothing, when they are not
    // width × height bytes.
    [[nodiscard]] bool set(const QByteArray& bytes);
    void clear();
    // Paints one soft disc; returns the pixel box it visited (empty when the
    // disc lies wholly outside the mask).
    QRect stamp(QPointF point, double radius, double feather);
    // Removes paint with the same soft disc: every byte is lowered to at most
    // 255 minus the disc's value, never raised.
    QRect unstamp(QPointF point, double radius, double feather);

    // The overlay colour of mask byte g, premultiplied R, G, B, A.
    static void overlayColour(uchar g, uchar* rgba);

private:
    QRect discBox(float cx, float cy, float r) const;
    QRect paintDisc(QPointF point, double radius, double feather, bool removing);

    qint64 m_width;
    qint64 m_height;
    // The bytes of every cleared mask, shared: zeroing a fresh 9 MiB mask
    // after an erase cost 5 ms before the result showed. The first stamp
    // after a clear copies them, as it would anyway: the stroke's undo
    // record shares the bytes it starts from.
    QByteArray m_blank;
    QByteArray m_gray;
    bool m_hasPaint = false;
    // Non-zero mask bytes, kept by every write so removing paint can tell
    // when the last of it is gone without scanning the mask.
    qint64 m_nonZero = 0;
    // Written in place by the store; owned by m_overlayImage and its copies.
    uchar* m_overlay;
    // Holds every overlay pixel that may be non-zero, so clearing after a
    // stroke touches the stroke's box and not the whole photo.
    QRect m_written;
    QImage m_overlayImage;
};
