#pragma once

// What the decoder's tests share: a folder of files, the verdict of a decode,
// and the encoders of the files they make: TGA by hand, the rest through Qt.

#include "TestImages.h"
#include "image/ImageCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <variant>

using ImageCodec::DecodeError;

// The verdict of one decode: the photo's size, or the error.
inline std::string verdict(const ImageCodec::DecodeResult& result)
{
    if (const auto* photo = std::get_if<PixelImage>(&result))
        return std::to_string(photo->width) + " x " + std::to_string(photo->height);
    switch (std::get<DecodeError>(result)) {
    case DecodeError::NoSource:
        return "no source";
    case DecodeError::NoProperties:
        return "no properties";
    case DecodeError::Undecodable:
        return "undecodable";
    case DecodeError::TooManyPixels:
        return "too many pixels";
    case DecodeError::TooMuchMemory:
        return "too much memory";
    }
    return "?";
}

inline void putBigEndian(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(uchar(value >> (24 - 8 * i)));
}

inline quint32 bigEndianAt(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | uchar(bytes[at + i]);
    return value;
}

// The test pattern as a QImage, for Qt's writers.
inline QImage patternImage(int width, int height)
{
    const QByteArray pixels = TestImages::patternPixels(width, height);
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), width, height, width * 4, QImage::Format_RGBA8888)
        .copy();
}

inline QByteArray qtEncoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// An uncompressed version 2 TGA, rows top first: RGB, or RGBA when `alpha`.
inline QByteArray tga(const QImage& image, bool alpha)
{
    QByteArray bytes(18, '\0');
    bytes[2] = 2; // true colour, uncompressed
    bytes[12] = char(image.width() & 0xff);
    bytes[13] = char(image.width() >> 8);
    bytes[14] = char(image.height() & 0xff);
    bytes[15] = char(image.height() >> 8);
    bytes[16] = char(alpha ? 32 : 24);
    bytes[17] = char(0x20 | (alpha ? 8 : 0)); // top-left origin, alpha bits
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            bytes += char(qBlue(pixel));
            bytes += char(qGreen(pixel));
            bytes += char(qRed(pixel));
            if (alpha)
                bytes += char(qAlpha(pixel));
        }
    }
    // The version 2 footer: no extension or developer area.
    bytes += QByteArray(8, '\0');
    bytes += QByteArray("TRUEVISION-XFILE.\0", 18);
    return bytes;
}

// A run-length encoded version 2 TGA of `image`: true colour (type 10) with or
// without alpha, grey (type 11) or colour-mapped (type 9, the image's first
// 256 colours), rows top first or bottom first.
enum class TgaKind { Rgb, Rgba, Grey, Mapped };
inline QByteArray rleTga(const QImage& image, TgaKind kind, bool bottomFirst = false)
{
    QList<QRgb> palette;
    QByteArray header(18, '\0');
    header[2] = char(kind == TgaKind::Grey ? 11 : kind == TgaKind::Mapped ? 9 : 10);
    header[12] = char(image.width() & 0xff);
    header[13] = char(image.width() >> 8);
    header[14] = char(image.height() & 0xff);
    header[15] = char(image.height() >> 8);
    header[16] = char(kind == TgaKind::Rgba ? 32 : kind == TgaKind::Rgb ? 24 : 8);
    header[17] = char((bottomFirst ? 0 : 0x20) | (kind == TgaKind::Rgba ? 8 : 0));
    QList<QByteArray> pixels;
    for (int row = 0; row < image.height(); ++row) {
        const int y = bottomFirst ? image.height() - 1 - row : row;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            QByteArray value;
            if (kind == TgaKind::Grey) {
                value += char(qGray(pixel));
            } else if (kind == TgaKind::Mapped) {
                qsizetype index = palette.indexOf(pixel);
                if (index < 0) {
                    index = palette.size();
                    palette.append(pixel);
                }
                value += char(index);
            } else {
                value += char(qBlue(pixel));
                value += char(qGreen(pixel));
                value += char(qRed(pixel));
                if (kind == TgaKind::Rgba)
                    value += char(qAlpha(pixel));
            }
            pixels.append(value);
        }
    }
    QByteArray bytes = header;
    if (kind == TgaKind::Mapped) {
        EXPECT_LE(palette.size(), 256);
        bytes[1] = 1;
        bytes[5] = char(palette.size() & 0xff);
        bytes[6] = char(palette.size() >> 8);
        bytes[7] = 24;
        for (const QRgb colour : palette)
            for (const int channel : { qBlue(colour), qGreen(colour), qRed(colour) })
                bytes += char(channel);
    }
    // Runs of equal pixels as run packets, the rest as raw packets, at most 128 pixels each.
    for (qsizetype at = 0; at < pixels.size();) {
        qsizetype run = 1;
        while (at + run < pixels.size() && run < 128 && pixels[at + run] == pixels[at])
            ++run;
        if (run > 1) {
            bytes += char(0x80 | (run - 1));
            bytes += pixels[at];
            at += run;
            continue;
        }
        qsizetype raw = 1;
        while (at + raw < pixels.size() && raw < 128
            && (at + raw + 1 >= pixels.size() || pixels[at + raw] != pixels[at + raw + 1]))
            ++raw;
        bytes += char(raw - 1);
        for (qsizetype i = 0; i < raw; ++i)
            bytes += pixels[at + i];
        at += raw;
    }
    bytes += QByteArray(8, '\0');
    bytes += QByteArray("TRUEVISION-XFILE.\0", 18);
    return bytes;
}

class ImageCodecTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_files.filePath(name); }

    QTemporaryDir m_files;
};
