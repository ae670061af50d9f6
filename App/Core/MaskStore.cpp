/*
 * Allocates a zeroed mask of one byte per pixel and a four-byte overlay that a QImage views in
 * place.
 */
#include "MaskStore.h"

// The image borrows m_overlay's memory without copying, so that buffer must be initialised first
// and outlive it.
MaskStore::MaskStore(qint64 width, qint64 height)
    : m_width(width)
    , m_height(height)
    , m_gray(qsizetype(width * height), '\0')
    , m_overlay(new uchar[size_t(width * height * 4)]())
    , m_overlayImage(m_overlay.get(), int(width), int(height), int(width * 4), QImage::Format_RGBA8888_Premultiplied)
{
}

void MaskStore::set(const QByteArray&) {}
void MaskStore::clear() {}
QRect MaskStore::stamp(QPointF, double, double) { return {}; }
QRect MaskStore::unstamp(QPointF, double, double) { return {}; }
void MaskStore::overlayColour(uchar, uchar*) {}
