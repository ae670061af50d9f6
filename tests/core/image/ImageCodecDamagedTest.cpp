// Damaged and mutated files get one verdict on every open; valid files with harmless quirks open.

#include "ImageCodecFixture.h"

#include <QImageWriter>

#include <random>

namespace {

// Where a PNG chunk of `type` starts (its length field), or -1.
qsizetype pngChunk(const QByteArray& png, const char* type)
{
    // Chunks follow the 8-byte signature. Each has 12 bytes around its data: length, type and CRC,
    // four each. IHDR at 8 holds 13 bytes, so the next chunk starts at 8 + 12 + 13 = 33. The loop
    // ends when fewer than 12 bytes are left.
    for (qsizetype at = 8; at + 12 <= png.size(); at += 12 + qsizetype(bigEndianAt(png, at))) {
        if (png.mid(at + 4, 4) == type)
            return at;
    }
    return -1;
}

// Rewrites the CRC of the chunk at `at` to match its type and data.
void fixPngCrc(QByteArray& png, qsizetype at)
{
    const qsizetype length = qsizetype(bigEndianAt(png, at));
    // The CRC covers the type and the data but not the length field, and is stored right behind
    // the data. The chunk must lie wholly inside the file.
    putBigEndian(png, at + 8 + length, TestImages::crc32(png.mid(at + 4, 4 + length)));
}

// One IHDR byte changed (offset within the chunk's data), its CRC kept valid.
QByteArray withIhdrByte(QByteArray png, int offset, char value)
{
    // A chunk's data starts 8 bytes in, after its length and type. Within IHDR, offset 8 is the
    // bit depth and 9 the colour type. With the CRC made valid again, a refusal has to come from
    // the value itself.
    const qsizetype ihdr = pngChunk(png, "IHDR");
    png[ihdr + 8 + offset] = value;
    fixPngCrc(png, ihdr);
    return png;
}

// Drops every chunk of the type, since image data may be spread over several, and copies the
// others unchanged with their CRCs. Fewer than 12 bytes left over at the end are dropped too.
QByteArray withoutChunks(const QByteArray& png, const char* type)
{
    QByteArray out = png.left(8);
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype next = at + 12 + qsizetype(bigEndianAt(png, at));
        if (png.mid(at + 4, 4) != type)
            out += png.mid(at, next - at);
        at = next;
    }
    return out;
}

// The WebP cut to `share` of its length inside its last chunk (the image
// data), the chunk's and the file's sizes rewritten to match.
QByteArray webpCut(const QByteArray& webp, double share)
{
    QByteArray bytes = webp.left(qsizetype(webp.size() * share));
    // RIFF chunks are padded to an even length, so an odd cut loses one more byte: 1001 becomes
    // 1000.
    bytes.resize(bytes.size() & ~qsizetype(1));
    // Searched from the end because an extended file's VP8X header, which comes first, begins with
    // the same three letters. The share must be large enough to keep the image chunk's header.
    const qsizetype chunk = bytes.lastIndexOf("VP8");
    EXPECT_GT(chunk, 0);
    const auto putLittleEndian = [&](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(uchar(value >> (8 * i)));
    };
    // Neither size counts the 8 bytes up to and including itself. For a 1000-byte file with its
    // chunk at 12 they become 992 and 980. The container is then consistent, and just the
    // compressed image is too short.
    putLittleEndian(4, quint32(bytes.size() - 8));
    putLittleEndian(chunk + 4, quint32(bytes.size() - chunk - 8));
    return bytes;
}

// Where the JPEG frame header (SOF0 or SOF2) starts, or -1.
qsizetype jpegFrame(const QByteArray& jpeg)
{
    // Starts behind the two-byte start marker. A segment's length counts its own two bytes but not
    // the marker, hence the 2 added: a segment at 2 with length 16 is followed by one at 20.
    // Anything other than 0xff where a marker belongs ends the search.
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        if (uchar(jpeg[at]) != 0xff)
            return -1;
        const int marker = uchar(jpeg[at + 1]);
        if (marker == 0xc0 || marker == 0xc2)
            return at;
        at += 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
    }
    return -1;
}

// The JPEG with its frame header claiming another size; the data stays.
QByteArray jpegClaiming(QByteArray jpeg, int width, int height)
{
    const qsizetype frame = jpegFrame(jpeg);
    EXPECT_GT(frame, 0);
    // Height and width come after the marker, the segment length and the one-byte precision, that
    // is 2 + 2 + 1 = 5 bytes in. Both are big-endian, height first: 2000 is written as 0x07, 0xd0.
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xff);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xff);
    return jpeg;
}

// `bytes` put in before the first marker of `type` (after the frame header's
// segments for 0xd9, the end of the image).
QByteArray insertedBefore(QByteArray jpeg, int marker, const QByteArray& bytes)
{
    // For the end of the image the position is simply two bytes before the end of the file, so the
    // JPEG must end with that marker. Other markers are searched for from the front.
    const qsizetype at = marker == 0xd9 ? jpeg.size() - 2 : jpeg.indexOf(QByteArray("\xff") + char(marker));
    EXPECT_GT(at, 0);
    return jpeg.insert(at, bytes);
}

// Damaged files get the same verdict on every open, with libvips' default
// worker threads: a decode error lost by one of them would let a file with
// missing rows through now and then.
TEST_F(ImageCodecTest, DamagedFilesAreRefusedEveryTime)
{
    const QByteArray png = TestImages::readAll(TestImages::writePattern(path("whole.png"), 1200, 900));
    const QByteArray jpeg = TestImages::readAll(TestImages::writePattern(path("whole.jpg"), 1200, 900));
    const QByteArray jxl = TestImages::readAll(TestImages::writePattern(path("whole.jxl"), 600, 400));
    const QByteArray gif = TestImages::readAll(TestImages::writePattern(path("whole.gif"), 23, 20));
    // One pixel wide, so claiming 21 rows instead of 20 leaves the data exactly one pixel short,
    // the smallest shortfall there is.
    const QByteArray column = TestImages::readAll(TestImages::writePattern(path("column.gif"), 1, 20));
    const QByteArray smallJpeg = TestImages::readAll(TestImages::writePattern(path("small.jpg"), 120, 80));
    const QByteArray webp = TestImages::readAll(TestImages::writePattern(path("whole.webp"), 600, 400));
    const qsizetype idat = pngChunk(png, "IDAT");
    ASSERT_GT(idat, 0);
    // The length of the first IDAT chunk. Its data runs from idat + 8 up to idat + 8 + idatLength,
    // where its CRC begins; the cases below aim at bytes on either side of that border.
    const qsizetype idatLength = qsizetype(bigEndianAt(png, idat));
    const auto cut = [](const QByteArray& bytes, double share) { return bytes.left(qsizetype(bytes.size() * share)); };
    // XOR with a value other than zero changes the byte whatever it was, so the damage is real in
    // every case.
    const auto flipped = [](QByteArray bytes, qsizetype at) {
        bytes[at] = char(bytes[at] ^ 0x5a);
        return bytes;
    };

    struct Case {
        const char* name;
        QByteArray bytes;
        // How far the decoder is expected to get before it refuses.
        DecodeError error;
    };
    // The expected error follows the place of the damage. A broken signature gives NoSource, a
    // header that can't be used NoProperties, and a good header with missing or wrong pixels
    // Undecodable. Cut WebP files count as NoProperties unless their sizes are made to match.
    // Among the claimed JPEG sizes, 97 rows is the subtle one: even in blocks of 16 rows it needs
    // seven where 80 rows fill five, so padding in the last block can't cover the gap.
    const Case cases[] = {
        { "PNG cut at 50 %", cut(png, 0.5), DecodeError::Undecodable },
        { "PNG cut at 80 %", cut(png, 0.8), DecodeError::Undecodable },
        { "PNG cut at 95 %", cut(png, 0.95), DecodeError::Undecodable },
        { "PNG cut at 99 %", cut(png, 0.99), DecodeError::Undecodable },
        { "PNG cut inside its last image data", png.left(idat + 8 + idatLength - 2), DecodeError::Undecodable },
        { "PNG with a byte of image data changed", flipped(png, idat + 8 + idatLength / 2), DecodeError::Undecodable },
        { "PNG with a late byte of image data changed, CRC made to match",
            [&] {
                // Lies 95 % into the data, so most rows have been decoded by then. The repaired
                // CRC hides the change, leaving it to the decompression to notice.
                QByteArray bytes = flipped(png, idat + 8 + idatLength * 95 / 100);
                fixPngCrc(bytes, idat);
                return bytes;
            }(),
            DecodeError::Undecodable },
        { "PNG whose image data CRC is wrong", flipped(png, idat + 8 + idatLength), DecodeError::Undecodable },
        { "PNG without image data", withoutChunks(png, "IDAT"), DecodeError::NoProperties },
        { "PNG whose header CRC is wrong", flipped(png, 8 + 8 + 13), DecodeError::NoProperties },
        { "PNG of colour type 1", withIhdrByte(png, 9, 1), DecodeError::NoProperties },
        { "PNG of colour type 9", withIhdrByte(png, 9, 9), DecodeError::NoProperties },
        { "PNG of bit depth 0", withIhdrByte(png, 8, 0), DecodeError::NoProperties },
        { "PNG of bit depth 3", withIhdrByte(png, 8, 3), DecodeError::NoProperties },
        { "PNG of bit depth 99", withIhdrByte(png, 8, 99), DecodeError::NoProperties },
        { "PNG signature with a changed byte", flipped(png, 1), DecodeError::NoSource },
        { "PNG signature with an added carriage return", QByteArray(png).insert(5, '\r'), DecodeError::NoSource },
        { "PNG signature with its line feed doubled", QByteArray(png).insert(6, '\n'), DecodeError::NoSource },
        { "JPEG cut at 50 %", cut(jpeg, 0.5), DecodeError::Undecodable },
        { "JPEG cut at 90 %", cut(jpeg, 0.9), DecodeError::Undecodable },
        { "JPEG cut at 99 %", cut(jpeg, 0.99), DecodeError::Undecodable },
        { "JPEG claiming 25 times its rows", jpegClaiming(smallJpeg, 120, 2000), DecodeError::Undecodable },
        { "JPEG claiming 136 times its columns", jpegClaiming(smallJpeg, 16385, 80), DecodeError::Undecodable },
        { "JPEG claiming 17 rows more", jpegClaiming(smallJpeg, 120, 97), DecodeError::Undecodable },
        { "WebP cut at 50 %", cut(webp, 0.5), DecodeError::NoProperties },
        { "WebP cut at 90 %", cut(webp, 0.9), DecodeError::NoProperties },
        { "WebP cut at 99 %", cut(webp, 0.99), DecodeError::NoProperties },
        { "WebP with bytes duplicated", QByteArray(webp).insert(webp.size() / 2, webp.mid(webp.size() / 2 - 20, 20)),
            DecodeError::NoProperties },
        { "WebP cut inside its image data, its sizes made to match", webpCut(webp, 0.7), DecodeError::Undecodable },
        { "WebP cut late in its image data, its sizes made to match", webpCut(webp, 0.97), DecodeError::Undecodable },
        { "BMP cut at 60 %", cut(qtEncoded(patternImage(300, 200), "bmp"), 0.6), DecodeError::Undecodable },
        { "BMP cut at 99 %", cut(qtEncoded(patternImage(300, 200), "bmp"), 0.99), DecodeError::Undecodable },
        { "PPM cut at 60 %", cut(qtEncoded(patternImage(300, 200), "ppm"), 0.6), DecodeError::Undecodable },
        { "PPM cut at 99 %", cut(qtEncoded(patternImage(300, 200), "ppm"), 0.99), DecodeError::Undecodable },
        { "ICO cut at 60 %", cut(qtEncoded(patternImage(64, 64), "ico"), 0.6), DecodeError::Undecodable },
        { "TGA without its last bytes", tga(patternImage(300, 200), false).remove(18 + 300 * 200, 3),
            DecodeError::Undecodable },
        { "GIF whose image data covers a sliver of its frame", TestImages::gifClaimingHeight(gif, 60970),
            DecodeError::Undecodable },
        { "run-length TGA without its last packets",
            [] {
                QByteArray bytes = rleTga(patternImage(300, 200), TgaKind::Rgb);
                // Takes the 200 bytes just before the 26-byte footer, so the file still ends like
                // a complete TGA and only the packets run out.
                return bytes.remove(bytes.size() - 26 - 200, 200);
            }(),
            DecodeError::Undecodable },
        { "colour-mapped TGA with an index just past its map",
            [] {
                // The 18-byte header. Two map entries of 24 bits take the 6 bytes added after it.
                QByteArray bytes(18, '\0');
                bytes[1] = 1; // a colour map
                bytes[2] = 1; // colour-mapped, uncompressed
                bytes[5] = 2; // of two entries
                bytes[7] = 24;
                bytes[12] = 3; // 3 x 1
                bytes[14] = 1;
                bytes[16] = 8;
                bytes[17] = 0x20;
                bytes += QByteArray("\x10\x20\x30\x40\x50\x60", 6);
                // Three one-byte pixels: 0 and 1 are valid in a map of two entries, and 2 is the
                // first index past it.
                bytes += QByteArray("\0\1\2", 3);
                // Two empty four-byte offsets and the 18-byte signature form a regular 26-byte
                // footer, so the index is the one thing wrong with the file.
                bytes += QByteArray(8, '\0');
                bytes += QByteArray("TRUEVISION-XFILE.\0", 18);
                return bytes;
            }(),
            DecodeError::Undecodable },
        { "GIF one pixel short of its frame", TestImages::gifClaimingHeight(column, 21), DecodeError::Undecodable },
        { "JPEG XL cut at 60 %", cut(jxl, 0.6), DecodeError::Undecodable },
        { "JPEG XL cut at 95 %", cut(jxl, 0.95), DecodeError::Undecodable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name has no extension, so it says nothing about the format.
        const QString file = TestImages::writeBytes(path("damaged"), c.bytes);
        // Repeated because an error lost between threads would show only now and then. Odd rounds
        // decode from memory and even ones from the file, ten each, and both ways must give the
        // same verdict.
        for (int open = 0; open < 20; ++open) {
            SCOPED_TRACE(open);
            const ImageCodec::DecodeResult result
                = open % 2 ? ImageCodec::decodeData(c.bytes) : ImageCodec::decodeFile(file);
            ASSERT_EQ(verdict(result), verdict(c.error)) << "open " << open;
        }
    }
}

// One-byte mutations anywhere in a photo: each gets one verdict, whatever the
// threads do, and a changed byte of PNG image data (which its CRC covers) is
// never accepted.
TEST_F(ImageCodecTest, MutatedFilesGetOneVerdict)
{
    struct Format {
        const char* name;
        QByteArray bytes;
    };
    const Format formats[] = {
        { "PNG", TestImages::readAll(TestImages::writePattern(path("whole.png"), 600, 400)) },
        { "JPEG", TestImages::readAll(TestImages::writePattern(path("whole.jpg"), 600, 400)) },
        { "WebP", TestImages::readAll(TestImages::writePattern(path("whole.webp"), 120, 80)) },
        { "GIF", TestImages::readAll(TestImages::writePattern(path("whole.gif"), 120, 80)) },
        { "run-length TGA", rleTga(patternImage(120, 80), TgaKind::Rgb) },
    };
    // The seed is fixed, so a failing mutation comes back on the next run with the same standard
    // library.
    std::mt19937 random(20261221);
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        const qsizetype idat = pngChunk(format.bytes, "IDAT");
        // Both bounds are inclusive, hence the size less one.
        std::uniform_int_distribution<qsizetype> position(0, format.bytes.size() - 1);
        for (int mutation = 0; mutation < 40; ++mutation) {
            const qsizetype at = position(random);
            QByteArray bytes = format.bytes;
            // The mask lies between 1 and 255, never 0, so the byte always differs from the
            // original.
            bytes[at] = char(uchar(bytes[at]) ^ uchar(1 + random() % 255));
            SCOPED_TRACE(at);
            // Sets the standard for the later opens. A changed byte may well be harmless, so
            // outside PNG image data any verdict will do as long as it stays the same.
            const std::string first = verdict(ImageCodec::decodeData(bytes));
            // Covers just the data of the first IDAT chunk: idat + 8 is inside, while the first
            // CRC byte behind the data is outside. The chunk's length, type and CRC fields are
            // left to the consistency check alone.
            if (idat > 0 && at >= idat + 8 && at < idat + 8 + qsizetype(bigEndianAt(format.bytes, idat))) {
                EXPECT_EQ(first, "undecodable");
            }
            // Starts at 1 because the first verdict was already one open, which makes five in all.
            for (int open = 1; open < 5; ++open)
                ASSERT_EQ(verdict(ImageCodec::decodeData(bytes)), first) << "open " << open;
        }
    }
}

// Valid files whose decoders find something to remark on, or that carry
// bytes a strict reader might take for damage, open as they are.
TEST_F(ImageCodecTest, ValidFilesWithHarmlessQuirksOpen)
{
    const QString plain = TestImages::writePattern(path("plain.jpg"), 120, 80);
    const QByteArray jpeg = TestImages::readAll(plain);
    const QByteArray progressive = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.setOptimizedWrite(true);
        EXPECT_TRUE(writer.write(patternImage(120, 80)));
        return bytes;
    }();
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // JPEG allows extra 0xff bytes in front of a marker. The bytes put before the end marker need
    // an explicit length, since they begin with a zero that would end a C string. Chopping 26
    // bytes off a TGA removes its whole footer, so the format must be recognised without that
    // signature.
    const Case cases[] = {
        { "camera-style JPEG with EXIF and XMP",
            TestImages::readAll(TestImages::writePatternWithMetadata(
                path("camera.jpg"), 120, 80, 6, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>")) },
        { "progressive JPEG", progressive },
        { "JPEG of Qt's writer", qtEncoded(patternImage(120, 80), "jpeg") },
        { "JPEG with fill bytes before a marker", insertedBefore(jpeg, 0xda, QByteArray(5, '\xff')) },
        { "JPEG with extraneous bytes before its end", insertedBefore(jpeg, 0xd9, QByteArray("\0\x12\x34", 3)) },
        { "JPEG with bytes after its end", jpeg + QByteArray("trailing data of a camera's own", 31) },
        { "TGA without the version 2 footer", tga(patternImage(120, 80), false).chopped(26) },
        { "TGA with alpha without the version 2 footer", tga(patternImage(120, 80), true).chopped(26) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = TestImages::writeBytes(path("quirk"), c.bytes);
        for (int open = 0; open < 4; ++open) {
            const ImageCodec::DecodeResult result
                = open % 2 ? ImageCodec::decodeData(c.bytes) : ImageCodec::decodeFile(file);
            const std::string seen = verdict(result);
            // The camera-style file has orientation 6 and opens upright as 80 x 120; the others
            // keep 120 x 80.
            EXPECT_TRUE(seen == "120 x 80" || seen == "80 x 120") << seen << ", open " << open;
        }
    }
    // A footerless TGA decodes to the same pixels as one with the footer.
    const auto withFooter = ImageCodec::decodeData(tga(patternImage(120, 80), false));
    // The size alone wouldn't reveal rows in the wrong order or swapped colours, so the pixels
    // themselves are compared.
    const auto without = ImageCodec::decodeData(tga(patternImage(120, 80), false).chopped(26));
    ASSERT_TRUE(std::holds_alternative<PixelImage>(withFooter) && std::holds_alternative<PixelImage>(without));
    EXPECT_EQ(std::get<PixelImage>(without).data, std::get<PixelImage>(withFooter).data);
}

} // namespace
