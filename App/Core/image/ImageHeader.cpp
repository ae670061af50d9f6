// Decode-cost estimates from a file's first bytes, so that a header bomb is
// refused before any decoder allocates for it.

#include "image/ImageHeader.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace ImageHeader {
namespace {

quint32 bigEndian32(const QByteArray& bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) << 24 | quint32(uchar(bytes[at + 1])) << 16 | quint32(uchar(bytes[at + 2])) << 8
        | quint32(uchar(bytes[at + 3]));
}

quint32 bigEndian16(const QByteArray& bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) << 8 | quint32(uchar(bytes[at + 1]));
}

quint32 littleEndian16(const QByteArray& bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8;
}

// Deflate cannot expand data by more than about 1032 to 1.
constexpr qint64 deflateRatio = 1032;

Cost png(const QByteArray& head, qint64 fileSize)
{
    if (head.size() < 29 || head.mid(12, 4) != "IHDR")
        return {};
    const qint64 width = bigEndian32(head, 16);
    const qint64 height = bigEndian32(head, 20);
    const int depth = uchar(head[24]);
    const int colourType = uchar(head[25]);
    const bool interlaced = uchar(head[28]) != 0;
    int channels = 0;
    switch (colourType) {
    case 0: // grey
    case 3: // palette
        channels = 1;
        break;
    case 2:
        channels = 3;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return {};
    }
    // Every row is stored with its filter byte.
    const qint64 raw = height * (1 + (width * channels * depth + 7) / 8);
    Cost cost;
    cost.tooShort = fileSize < raw / deflateRatio;
    // An interlaced image is read whole, expanded to 8 or 16 bits a sample
    // and to RGB(A) for a palette.
    if (interlaced)
        cost.decoderMemory = width * height * std::max(channels, colourType == 3 ? 4 : 0) * (depth > 8 ? 2 : 1);
    return cost;
}

bool isJpegFrameMarker(int marker)
{
    // SOF0–SOF15 but DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

Cost jpeg(const QByteArray& head, qint64 fileSize)
{
    qsizetype at = 2;
    while (at + 4 <= head.size()) {
        if (uchar(head[at]) != 0xFF)
            return {};
        const int marker = uchar(head[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const qsizetype length = bigEndian16(head, at + 2);
        if (!isJpegFrameMarker(marker)) {
            if (marker == 0xDA || length < 2)
                return {};
            at += 2 + length;
            continue;
        }
        if (at + 10 > head.size())
            return {};
        const qint64 height = bigEndian16(head, at + 5);
        const qint64 width = bigEndian16(head, at + 7);
        const int components = uchar(head[at + 9]);
        if (components < 1 || at + 10 + 3 * components > head.size())
            return {};
        int maxH = 1;
        int maxV = 1;
        for (int c = 0; c < components; ++c) {
            const int sampling = uchar(head[at + 10 + 3 * c + 1]);
            maxH = std::max(maxH, sampling >> 4);
            maxV = std::max(maxV, sampling & 15);
        }
        qint64 mostBlocks = 0;
        qint64 allBlocks = 0;
        for (int c = 0; c < components; ++c) {
            const int sampling = uchar(head[at + 10 + 3 * c + 1]);
            const qint64 columns = (width * std::max(1, sampling >> 4) / maxH + 7) / 8;
            const qint64 rows = (height * std::max(1, sampling & 15) / maxV + 7) / 8;
            mostBlocks = std::max(mostBlocks, columns * rows);
            allBlocks += columns * rows;
        }
        const bool arithmetic = marker >= 0xC9;
        const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        Cost cost;
        // With Huffman coding every block costs at least one bit: its DC
        // code is at least that long.
        cost.tooShort = !arithmetic && fileSize < mostBlocks / 8;
        // A progressive image keeps all its coefficients, 64 × 2 bytes a
        // block, until the last scan.
        if (progressive)
            cost.decoderMemory = allBlocks * 128;
        return cost;
    }
    return {};
}

Cost gif(const QByteArray& head)
{
    if (head.size() < 10)
        return {};
    const qint64 width = littleEndian16(head, 6);
    const qint64 height = littleEndian16(head, 8);
    // The decoder paints each frame onto an RGBA canvas of the declared
    // screen size and libvips keeps a second one for the frame it returns.
    Cost cost;
    cost.decoderMemory = width * height * 4 * 2;
    return cost;
}

qint64 littleEndian32(const QByteArray& bytes, qsizetype at)
{
    return qint64(quint32(littleEndian16(bytes, at)) | quint32(littleEndian16(bytes, at + 2)) << 16);
}

// Qt's BMP reader fills the rows that a short file lacks with black; an
// uncompressed one must hold all its rows.
Cost bmp(const QByteArray& head, qint64 fileSize)
{
    if (head.size() < 34)
        return {};
    const qint64 offset = littleEndian32(head, 10);
    const qint64 width = std::abs(qint32(littleEndian32(head, 18)));
    const qint64 height = std::abs(qint32(littleEndian32(head, 22)));
    const qint64 depth = littleEndian16(head, 28);
    const qint64 compression = littleEndian32(head, 30);
    Cost cost;
    if (compression == 0 || compression == 3) // none, bit fields
        cost.tooShort = fileSize < offset + height * ((width * depth + 31) / 32 * 4);
    else // run lengths: at most 255 pixels in two bytes
        cost.tooShort = fileSize < width * height / 255 * 2;
    return cost;
}

// The next number of a PNM header, past white space and comments.
std::optional<qint64> pnmNumber(const QByteArray& head, qsizetype& at)
{
    while (at < head.size()) {
        const char c = head[at];
        if (c == '#') {
            while (at < head.size() && head[at] != '\n')
                ++at;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++at;
        } else {
            break;
        }
    }
    qint64 value = 0;
    const qsizetype start = at;
    while (at < head.size() && head[at] >= '0' && head[at] <= '9' && at - start < 12)
        value = value * 10 + (head[at++] - '0');
    if (at == start)
        return std::nullopt;
    return value;
}

Cost pnm(const QByteArray& head, qint64 fileSize)
{
    const char kind = head[1];
    qsizetype at = 2;
    const std::optional<qint64> width = pnmNumber(head, at);
    const std::optional<qint64> height = pnmNumber(head, at);
    const std::optional<qint64> maximum = kind == '1' || kind == '4' ? std::optional<qint64>(1) : pnmNumber(head, at);
    if (!width || !height || !maximum)
        return {};
    const qint64 samples = kind == '3' || kind == '6' ? 3 : 1;
    qint64 needed = 0;
    if (kind == '4')
        needed = *height * ((*width + 7) / 8);
    else if (kind == '5' || kind == '6')
        needed = *width * *height * samples * (*maximum > 255 ? 2 : 1);
    else if (kind == '1') // a digit a pixel, white space optional
        needed = *width * *height;
    else // a digit and a separator a sample
        needed = *width * *height * samples * 2;
    Cost cost;
    cost.tooShort = fileSize < at + needed;
    return cost;
}

Cost tga(const QByteArray& head, qint64 fileSize, bool footer)
{
    if (head.size() < 18)
        return {};
    const int imageType = uchar(head[2]);
    const qint64 width = littleEndian16(head, 12);
    const qint64 height = littleEndian16(head, 14);
    const qint64 pixelBytes = (uchar(head[16]) + 7) / 8;
    // The identification field, the colour map and any version 2 footer
    // (26 bytes) come on top of the pixels.
    const qint64 mapBytes = qint64(littleEndian16(head, 5)) * ((uchar(head[7]) + 7) / 8);
    const qint64 frame = 18 + uchar(head[0]) + mapBytes + (footer ? 26 : 0);
    Cost cost;
    if (imageType >= 9) // run lengths: at most 128 pixels a packet
        cost.tooShort = fileSize < frame + width * height / 128 * (1 + pixelBytes);
    else
        cost.tooShort = fileSize < frame + width * height * pixelBytes;
    return cost;
}

} // namespace

Cost estimate(const QByteArray& head, qint64 fileSize)
{
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return png(head, fileSize);
    if (head.startsWith("\xff\xd8"))
        return jpeg(head, fileSize);
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return gif(head);
    if (head.startsWith("BM"))
        return bmp(head, fileSize);
    if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6')
        return pnm(head, fileSize);
    return {};
}

Cost estimateTga(const QByteArray& head, qint64 fileSize, bool footer)
{
    return tga(head, fileSize, footer);
}

namespace {

// The bytes of a device one at a time, read in large pieces; -1 at its end.
class ByteReader {
public:
    explicit ByteReader(QIODevice& device)
        : m_device(device)
    { }
    int next()
    {
        if (m_at == m_buffer.size()) {
            m_buffer = m_device.read(1 << 16);
            m_at = 0;
            if (m_buffer.isEmpty())
                return -1;
        }
        return uchar(m_buffer[m_at++]);
    }
    bool skip(qint64 count)
    {
        for (; count > 0; --count) {
            if (next() < 0)
                return false;
        }
        return true;
    }

private:
    QIODevice& m_device;
    QByteArray m_buffer;
    qsizetype m_at = 0;
};

// The bits of a GIF's image data, which comes in sub-blocks of at most 255
// bytes, least significant bit first.
class CodeReader {
public:
    explicit CodeReader(ByteReader& bytes)
        : m_bytes(bytes)
    { }
    // -1 once the data ends.
    int next(int bits)
    {
        while (m_count < bits) {
            if (m_left == 0) {
                const int length = m_bytes.next();
                if (length <= 0)
                    return -1;
                m_left = length;
            }
            const int byte = m_bytes.next();
            if (byte < 0)
                return -1;
            --m_left;
            m_bits |= quint32(byte) << m_count;
            m_count += 8;
        }
        const int code = int(m_bits & ((1u << bits) - 1));
        m_bits >>= bits;
        m_count -= bits;
        return code;
    }

private:
    ByteReader& m_bytes;
    int m_left = 0;
    quint32 m_bits = 0;
    int m_count = 0;
};

// How many pixels the LZW codes of one image give, counting up to `wanted`:
// a code stands for its prefix's string and one pixel more, so the lengths
// are all the table needs. -1 for a code the table does not hold yet.
qint64 lzwPixels(CodeReader& codes, int minimumCodeSize, qint64 wanted)
{
    constexpr int tableSize = 4096;
    std::array<quint16, tableSize> length {};
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    for (int code = 0; code < clear; ++code)
        length[code] = 1;
    int next = clear + 2;
    int codeSize = minimumCodeSize + 1;
    int previous = -1;
    qint64 pixels = 0;
    while (pixels < wanted) {
        const int code = codes.next(codeSize);
        if (code < 0 || code == end)
            break;
        if (code == clear) {
            next = clear + 2;
            codeSize = minimumCodeSize + 1;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code >= clear)
                return -1;
            pixels += 1;
        } else {
            if (code > next || (code == next && next >= tableSize))
                return -1;
            const int added = code == next ? length[previous] + 1 : length[code];
            pixels += added;
            if (next < tableSize)
                length[next++] = quint16(length[previous] + 1);
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        previous = code;
    }
    return pixels;
}

} // namespace

bool gifFrameIsShort(QIODevice& device)
{
    if (!device.seek(0))
        return false;
    ByteReader bytes(device);
    const auto result = [&](bool isShort) {
        device.seek(0);
        return isShort;
    };
    const auto read16 = [&]() -> qint64 {
        const int low = bytes.next();
        const int high = bytes.next();
        return low < 0 || high < 0 ? -1 : low | high << 8;
    };
    // Signature, screen size, flags, background, aspect; the global colour table.
    if (!bytes.skip(10))
        return result(true);
    const int flags = bytes.next();
    if (flags < 0 || !bytes.skip(2) || ((flags & 0x80) && !bytes.skip(3 * (qint64(2) << (flags & 7)))))
        return result(true);
    for (;;) {
        const int introducer = bytes.next();
        if (introducer == 0x21) { // an extension: its label, then sub-blocks
            if (bytes.next() < 0)
                return result(true);
            for (int length = bytes.next(); length != 0; length = bytes.next()) {
                if (length < 0 || !bytes.skip(length))
                    return result(true);
            }
            continue;
        }
        if (introducer != 0x2C) // the trailer or damage before any image: no frame at all
            return result(true);
        if (!bytes.skip(4))
            return result(true);
        const qint64 width = read16();
        const qint64 height = read16();
        const int imageFlags = bytes.next();
        if (width < 0 || height < 0 || imageFlags < 0
            || ((imageFlags & 0x80) && !bytes.skip(3 * (qint64(2) << (imageFlags & 7)))))
            return result(true);
        const int minimumCodeSize = bytes.next();
        if (minimumCodeSize < 1 || minimumCodeSize > 11)
            return result(true);
        CodeReader codes(bytes);
        const qint64 wanted = width * height;
        return result(lzwPixels(codes, minimumCodeSize, wanted) < wanted);
    }
}

} // namespace ImageHeader
